#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kits::analytics {

class AnalyticsKit;

// A player account as the analytics kit knows it. Made and owned by
// AnalyticsKit::setAccount(); each setter writes one event carrying the account id.
class AnalyticsAccount {
public:
    AnalyticsAccount(AnalyticsKit& kit, std::optional<std::string> accountId);
    AnalyticsAccount(const AnalyticsAccount&) = delete;
    AnalyticsAccount& operator=(const AnalyticsAccount&) = delete;

    void setGameServer(const std::optional<std::string>& gameServer);
    void setLevel(std::int32_t level);

private:
    AnalyticsKit& kit_;
    const std::optional<std::string> accountId_;
};

}  // namespace kits::analytics
