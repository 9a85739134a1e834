#include "engine/Scheduler.h"

namespace cocos2d {

void Scheduler::performFunctionInCocosThread(const std::function<void()>& function) {
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back(function);
}

void Scheduler::update(float) {
    std::vector<std::function<void()>> functions;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        functions.swap(_functionsToPerform);
    }
    // Functions posted while these run wait for the next update.
    for (auto& function : functions) function();
}

}  // namespace cocos2d
