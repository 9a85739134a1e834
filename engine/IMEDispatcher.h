#pragma once

namespace cocos2d {

// A text input that can take the keyboard.
class IMEDelegate {
public:
    virtual ~IMEDelegate() = default;
    virtual void deleteBackward() = 0;
};

class IMEDispatcher {
public:
    static IMEDispatcher* sharedDispatcher();

    // The delegate that has the keyboard; none detaches.
    void attachDelegateWithIME(IMEDelegate* delegate) { _delegateWithIme = delegate; }
    void detachDelegateWithIME(IMEDelegate* delegate) {
        if (_delegateWithIme == delegate) _delegateWithIme = nullptr;
    }
    IMEDelegate* getDelegateWithIME() const { return _delegateWithIme; }

    void dispatchDeleteBackward();

private:
    IMEDispatcher() = default;
    IMEDelegate* _delegateWithIme = nullptr;
};

}  // namespace cocos2d
