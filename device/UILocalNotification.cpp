/*
 * Makes notifications through shared pointers.
 */
#include "device/UILocalNotification.h"

#include <new>

std::shared_ptr<UILocalNotification> UILocalNotification::create() {
    // A failed allocation gives an empty pointer, not an exception.
    return std::shared_ptr<UILocalNotification>(new (std::nothrow) UILocalNotification());
}
