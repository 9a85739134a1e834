#pragma once

#include <vector>

namespace cocos2d {

class Ref;

// The one pool of the main loop; the director drains it at the end of every frame.
class AutoreleasePool {
public:
    static AutoreleasePool* getInstance();

    void addObject(Ref* object);
    void clear();

private:
    std::vector<Ref*> _objects;
};

}  // namespace cocos2d
