#pragma once

#include <cstddef>
#include <vector>

#include "engine/Ref.h"

namespace cocos2d {

class Event;
class EventListenerKeyboard;

class EventDispatcher : public Ref {
public:
    EventDispatcher() = default;
    ~EventDispatcher() override;

    // Holds the listener (retained) until the dispatcher ends; lower priorities hear first.
    void addEventListenerWithFixedPriority(EventListenerKeyboard* listener, int fixedPriority);
    void dispatchEvent(Event* event);
    size_t getListenerCount() const { return _listeners.size(); }

private:
    struct Entry {
        EventListenerKeyboard* listener;
        int priority;
    };
    std::vector<Entry> _listeners;
};

}  // namespace cocos2d
