#pragma once

namespace cocos2d {

class Event {
public:
    enum class Type { KEYBOARD };
    explicit Event(Type type) : _type(type) {}
    virtual ~Event() = default;

    Type getType() const { return _type; }
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }

private:
    Type _type;
    bool _isStopped = false;
};

class EventKeyboard : public Event {
public:
    // Keys are passed through by their integer value; which physical key has which value
    // is the platform's.
    enum class KeyCode : int {
        KEY_NONE = 0,
        KEY_BACKSPACE = 20,
    };

    EventKeyboard(KeyCode keyCode, bool isPressed) : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed) {}

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

}  // namespace cocos2d
