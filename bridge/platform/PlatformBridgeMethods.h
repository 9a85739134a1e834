#pragma once

// Makes the class methods of MyPlatform, MyPlatformBase and TalkingDataLog reachable
// through the class-method bridge. Call once at start, before scripts run.
void registerPlatformBridgeMethods();
