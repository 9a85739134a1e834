#pragma once

#include "engine/Ref.h"

namespace cocos2d {

class Node : public Ref {
public:
    static Node* create();
    ~Node() override;

    // Retains the new object and releases the one held before.
    void setUserObject(Ref* userObject);
    Ref* getUserObject() const { return _userObject; }

    virtual void update(float delta) {}

protected:
    Node() = default;

private:
    Ref* _userObject = nullptr;
};

}  // namespace cocos2d
