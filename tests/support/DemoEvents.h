#pragma once

// What the demo game reports to the analytics kit, as a test finds it in the home.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

// The demo's events in one run, each from its "event" field on (the time before it varies).
inline const std::vector<std::string> kDemoEvents = {
    R"("event":"onStart","appId":"7C3B18D4F2A65E09B7D41C8E2F6A3B95","channelId":"kuaiyong"})",
    R"("event":"setAccount","accountId":"demo-player"})",
    R"("event":"setLevel","accountId":"demo-player","level":3})",
    R"("event":"onMissionBegin","mission":"tutorial"})",
    R"("event":"onMissionCompleted","mission":"tutorial"})",
};

// The events in the analytics file under `home`, each from its "event" field on.
inline std::vector<std::string> analyticsEvents(const std::string& home) {
    std::vector<std::string> events;
    for (const auto& line : lines(readFile(home + "/Library/Analytics/events.jsonl")))
        events.push_back(line.substr(std::min(line.find("\"event\""), line.size())));
    return events;
}

}  // namespace testsupport
