#include "bridge/platform/TalkingDataLog.h"

#include "bridge/platform/MyPlatform.h"
#include "kits/analytics/AnalyticsKit.h"

namespace {

constexpr const char* kAppId = "7C3B18D4F2A65E09B7D41C8E2F6A3B95";

}  // namespace

void TalkingDataLog::doInit() {
    kits::analytics::AnalyticsKit::sharedInstance().onStart(std::string(kAppId), MyPlatform::getPlatformName());
}
