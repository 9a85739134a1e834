/*
 * Reference counting: each object gets a rising ID, retain and release change the count and delete
 * at zero, and autorelease leaves one release to the pool's next drain.
 */
#include "engine/Ref.h"

#include <cassert>

#include "engine/AutoreleasePool.h"
#include "engine/ScriptEngineManager.h"

namespace cocos2d {

namespace {
unsigned int s_nextObjectID = 0;
}

// IDs start at 1, so 0 is never given out until the counter wraps.
Ref::Ref() : _ID(++s_nextObjectID) {}

Ref::~Ref() {
    // A script value that still names this object must stop naming it.
    if (_luaID != 0) {
        // Only objects given a script ID are unlinked from the script engine.
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptObjectByObject(this);
    }
}

void Ref::retain() {
    assert(_referenceCount > 0);
    ++_referenceCount;
}

void Ref::release() {
    assert(_referenceCount > 0);
    // After the last release the object is gone, and callers must not touch it.
    if (--_referenceCount == 0) delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::getInstance()->addObject(this);
    return this;
}

}  // namespace cocos2d
