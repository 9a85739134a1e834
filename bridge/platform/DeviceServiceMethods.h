#pragma once

// Makes the device services of MyPlatform and MyPlatformBase reachable through the
// class-method bridge.
void registerDeviceServiceMethods();
