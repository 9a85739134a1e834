/*
 * Keeps keyboard listeners retained and sorted by priority, and passes each keyboard event to them
 * in turn until one stops propagation.
 */
#include "engine/EventDispatcher.h"

#include <algorithm>

#include "engine/Event.h"
#include "engine/EventListenerKeyboard.h"

namespace cocos2d {

EventDispatcher::~EventDispatcher() {
    for (auto& entry : _listeners) entry.listener->release();
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListenerKeyboard* listener, int fixedPriority) {
    if (!listener) return;
    listener->retain();
    // upper_bound puts a new listener after those of equal priority, so ties hear in the order
    // they were added: 0 and 5, plus a new 5, give 0, 5, new 5.
    auto at = std::upper_bound(_listeners.begin(), _listeners.end(), fixedPriority,
                               [](int priority, const Entry& e) { return priority < e.priority; });
    _listeners.insert(at, Entry{listener, fixedPriority});
}

void EventDispatcher::dispatchEvent(Event* event) {
    // Null and non-keyboard events are dropped.
    if (!event || event->getType() != Event::Type::KEYBOARD) return;
    auto* key = static_cast<EventKeyboard*>(event);
    // A copy, so a listener added during dispatch hears the next event.
    std::vector<Entry> listeners = _listeners;
    for (auto& entry : listeners) {
        // A press goes to onKeyPressed and anything else to onKeyReleased; an empty callback is
        // skipped, but the stop flag is still checked.
        auto& callback = key->isPressed() ? entry.listener->onKeyPressed : entry.listener->onKeyReleased;
        if (callback) callback(key->getKeyCode(), event);
        if (event->isStopped()) break;
    }
}

}  // namespace cocos2d
