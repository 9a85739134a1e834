#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "engine/Ref.h"

namespace cocos2d {

class Scheduler : public Ref {
public:
    Scheduler() = default;

    // Callable from any thread: the function runs on the main thread during the next
    // update, after the functions posted before it.
    void performFunctionInCocosThread(const std::function<void()>& function);

    // One tick on the main thread: runs what was posted before the tick began.
    void update(float dt);

private:
    std::mutex _performMutex;
    std::vector<std::function<void()>> _functionsToPerform;
};

}  // namespace cocos2d
