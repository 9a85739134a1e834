#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kits/analytics/AnalyticsAccount.h"

namespace kits::analytics {

class EventLine;

// Local stand-in for the vendor analytics kit. Each call appends one JSON line to
// HOME/Library/Analytics/events.jsonl with a single write() on a file opened for
// appending, and nothing is kept in memory, so a stopped host loses no event.
// Events before onStart() are written too. A string given as std::nullopt (nil from
// a script) is written as null. When the file cannot be opened the event is dropped
// and one line ("analytics: ...") says so. A link, a FIFO or a device at the file's name
// is set aside (one line) and a new file takes its place; after a cut last line the event
// starts on a line of its own. Main thread only; it never calls back.
class AnalyticsKit {
public:
    // The application's home; read at each event, so events follow a change.
    static void setHomeDirectory(const std::string& home);

    // Created at first use.
    static AnalyticsKit& sharedInstance();

    AnalyticsKit(const AnalyticsKit&) = delete;
    AnalyticsKit& operator=(const AnalyticsKit&) = delete;

    void onStart(const std::optional<std::string>& appId,
                 const std::optional<std::string>& channelId);

    // The same account object for the same id, owned by the kit and valid for the
    // whole process.
    AnalyticsAccount* setAccount(const std::optional<std::string>& accountId);

    void onChargeRequest(const std::optional<std::string>& orderId,
                         const std::optional<std::string>& iapId, double currencyAmount,
                         const std::optional<std::string>& currencyType,
                         double virtualCurrencyAmount,
                         const std::optional<std::string>& paymentType);
    void onChargeSuccess(const std::optional<std::string>& orderId);
    void onReward(double virtualCurrencyAmount, const std::optional<std::string>& reason);
    void onPurchase(const std::optional<std::string>& item, std::int32_t number, double price);
    void onUse(const std::optional<std::string>& item, std::int32_t number);
    void onMissionBegin(const std::optional<std::string>& mission);
    void onMissionCompleted(const std::optional<std::string>& mission);
    void onMissionFailed(const std::optional<std::string>& mission,
                         const std::optional<std::string>& cause);

private:
    friend class AnalyticsAccount;

    AnalyticsKit() = default;

    void append(const EventLine& event);

    std::map<std::optional<std::string>, std::unique_ptr<AnalyticsAccount>> accounts_;
};

}  // namespace kits::analytics
