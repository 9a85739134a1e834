/*
 * A keyboard listener with one callback for presses and one for releases, either of which may be
 * left empty; it is made only through create.
 */
#pragma once

#include <functional>

#include "engine/Event.h"
#include "engine/Ref.h"

namespace cocos2d {

class EventListenerKeyboard : public Ref {
public:
    static EventListenerKeyboard* create();

    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

private:
    EventListenerKeyboard() = default;
};

}  // namespace cocos2d
