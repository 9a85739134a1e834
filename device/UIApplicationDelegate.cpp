/*
 * Keeps a process-wide table from class names to factories, which instantiate looks up to make a
 * delegate.
 */
#include "device/UIApplicationDelegate.h"

namespace {

std::map<std::string, UIApplicationDelegate::Factory>& classes() {
    // Built on first use, so registrations made during other files' static initialisation find it
    // ready.
    static std::map<std::string, UIApplicationDelegate::Factory> s_classes;
    return s_classes;
}

}  // namespace

void UIApplicationDelegate::registerClass(const std::string& name, Factory factory) {
    // A second registration under the same name replaces the first.
    classes()[name] = std::move(factory);
}

std::unique_ptr<UIApplicationDelegate> UIApplicationDelegate::instantiate(const std::string& name) {
    auto it = classes().find(name);
    return it == classes().end() ? nullptr : it->second();
}
