/*
 * The new listener goes into the autorelease pool, which releases it at the next drain unless it
 * is retained.
 */
#include "engine/EventListenerKeyboard.h"

namespace cocos2d {

EventListenerKeyboard* EventListenerKeyboard::create() {
    auto* listener = new EventListenerKeyboard();
    listener->autorelease();
    return listener;
}

}  // namespace cocos2d
