/*
 * Passes delete-backward to the attached input and does nothing when no input has the keyboard.
 */
#include "engine/IMEDispatcher.h"

namespace cocos2d {

IMEDispatcher* IMEDispatcher::sharedDispatcher() {
    static IMEDispatcher dispatcher;
    return &dispatcher;
}

void IMEDispatcher::dispatchDeleteBackward() {
    if (_delegateWithIme) _delegateWithIme->deleteBackward();
}

}  // namespace cocos2d
