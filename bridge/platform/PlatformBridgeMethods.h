#pragma once

// Makes the class methods of MyPlatform and TalkingDataLog reachable through the
// class-method bridge. Call once at start, before scripts run.
void registerPlatformBridgeMethods();
