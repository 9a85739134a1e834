#pragma once

namespace cocos2d {

// Reference-counted engine object. Counts are touched on the main thread only.
class Ref {
public:
    virtual ~Ref();

    void retain();
    void release();
    // Hands one reference to the current autorelease pool, drained at the end of the frame.
    Ref* autorelease();
    unsigned int getReferenceCount() const { return _referenceCount; }

    // Identity and script slot used when the object is pushed to the scripts.
    unsigned int _ID;
    int _luaID = 0;

protected:
    Ref();

private:
    unsigned int _referenceCount = 1;
};

}  // namespace cocos2d
