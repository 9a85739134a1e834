/*
 * The process's one device.
 */
#include "device/UIDevice.h"

// Made on the first call.
UIDevice* UIDevice::currentDevice() {
    static UIDevice s_device;
    return &s_device;
}
