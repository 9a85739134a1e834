/*
 * A node that holds a retained user object and releases it when it is replaced or the node is
 * destroyed.
 */
#include "engine/Node.h"

namespace cocos2d {

Node* Node::create() {
    Node* node = new Node();
    node->autorelease();
    return node;
}

Node::~Node() {
    if (_userObject) _userObject->release();
}

void Node::setUserObject(Ref* userObject) {
    // Retaining first keeps a second set of the same object from freeing it.
    if (userObject) userObject->retain();
    Ref* old = _userObject;
    _userObject = userObject;
    if (old) old->release();
}

}  // namespace cocos2d
