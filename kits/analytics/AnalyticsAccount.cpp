/*
 * Each setter builds one event line carrying the stored account id and hands it to the kit's
 * private append(), reached as a friend, so account events share the kit's file and its failure
 * messages.
 */
#include "kits/analytics/AnalyticsAccount.h"

#include "kits/analytics/AnalyticsKit.h"
#include "kits/analytics/EventLine.h"

namespace kits::analytics {

AnalyticsAccount::AnalyticsAccount(AnalyticsKit& kit, std::optional<std::string> accountId)
    : kit_(kit), accountId_(std::move(accountId)) {}

void AnalyticsAccount::setGameServer(const std::optional<std::string>& gameServer) {
    kit_.append(EventLine("setGameServer").add("accountId", accountId_).add("gameServer", gameServer));
}

void AnalyticsAccount::setLevel(std::int32_t level) {
    kit_.append(EventLine("setLevel").add("accountId", accountId_).add("level", level));
}

}  // namespace kits::analytics
