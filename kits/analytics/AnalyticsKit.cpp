/*
 * Turns each public call into one EventLine and writes it through append(). append() reads the
 * folder from the shared KitHome at every call, so a later setHomeDirectory moves the events that
 * follow. It creates the folder only when the file is reported missing, and then retries once; the
 * outcome decides which console line, if any, is printed. The account map gives setAccount one
 * stable object per id, and the nullopt id counts as an id too.
 */
#include "kits/analytics/AnalyticsKit.h"

#include <filesystem>
#include <system_error>

#include "kits/analytics/EventLine.h"
#include "kits/common/KitHome.h"
#include "libs/console/ConsoleLine.h"
#include "libs/storefile/StoreFile.h"

namespace kits::analytics {

namespace {

// A function-local static is built at its first call, so a home set before any event lands in the
// same object that append() reads.
KitHome& home() {
    static KitHome home("Analytics");
    return home;
}

void say(const std::string& text) { console::line("analytics", text); }

}  // namespace

void AnalyticsKit::setHomeDirectory(const std::string& directory) {
    home().set(directory);
}

AnalyticsKit& AnalyticsKit::sharedInstance() {
    // Built on first call and kept for the process, so the account pointers handed out from
    // accounts_ stay valid.
    static AnalyticsKit kit;
    return kit;
}

void AnalyticsKit::onStart(const std::optional<std::string>& appId,
                           const std::optional<std::string>& channelId) {
    append(EventLine("onStart").add("appId", appId).add("channelId", channelId));
}

AnalyticsAccount* AnalyticsKit::setAccount(const std::optional<std::string>& accountId) {
    append(EventLine("setAccount").add("accountId", accountId));
    // operator[] inserts an empty pointer for a new id, and only then is the account made;
    // repeated calls with the same id, nullopt included as its own key, return one object.
    auto& account = accounts_[accountId];
    if (!account) account = std::make_unique<AnalyticsAccount>(*this, accountId);
    return account.get();
}

void AnalyticsKit::onChargeRequest(const std::optional<std::string>& orderId,
                                   const std::optional<std::string>& iapId,
                                   double currencyAmount,
                                   const std::optional<std::string>& currencyType,
                                   double virtualCurrencyAmount,
                                   const std::optional<std::string>& paymentType) {
    append(EventLine("onChargeRequest")
               .add("orderId", orderId)
               .add("iapId", iapId)
               .add("currencyAmount", currencyAmount)
               .add("currencyType", currencyType)
               .add("virtualCurrencyAmount", virtualCurrencyAmount)
               .add("paymentType", paymentType));
}

void AnalyticsKit::onChargeSuccess(const std::optional<std::string>& orderId) {
    append(EventLine("onChargeSuccess").add("orderId", orderId));
}

void AnalyticsKit::onReward(double virtualCurrencyAmount,
                            const std::optional<std::string>& reason) {
    append(EventLine("onReward")
               .add("virtualCurrencyAmount", virtualCurrencyAmount)
               .add("reason", reason));
}

void AnalyticsKit::onPurchase(const std::optional<std::string>& item, std::int32_t number,
                              double price) {
    append(EventLine("onPurchase").add("item", item).add("number", number).add("price", price));
}

void AnalyticsKit::onUse(const std::optional<std::string>& item, std::int32_t number) {
    append(EventLine("onUse").add("item", item).add("number", number));
}

void AnalyticsKit::onMissionBegin(const std::optional<std::string>& mission) {
    append(EventLine("onMissionBegin").add("mission", mission));
}

void AnalyticsKit::onMissionCompleted(const std::optional<std::string>& mission) {
    append(EventLine("onMissionCompleted").add("mission", mission));
}

void AnalyticsKit::onMissionFailed(const std::optional<std::string>& mission,
                                   const std::optional<std::string>& cause) {
    append(EventLine("onMissionFailed").add("mission", mission).add("cause", cause));
}

void AnalyticsKit::append(const EventLine& event) {
    const std::string line = event.text();
    const std::filesystem::path dir = home().folder();
    if (dir.empty()) {
        // text() always ends in a newline; substr drops it so the console line does not carry a
        // second break.
        say("no home directory set; event dropped: " + line.substr(0, line.size() - 1));
        return;
    }
    const std::string path = (dir / "events.jsonl").string();
    // A link, a FIFO or a device there is set aside; a cut last line stays, and the
    // event starts on a line of its own.
    storefile::Outcome appended = storefile::append(path, line, say);
    // Only a missing outcome is retried, after making the whole folder chain; the creation error
    // is ignored because the second append reports its own outcome.
    if (appended.state == storefile::State::missing) {
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        appended = storefile::append(path, line, say);
    }
    // ok and damaged get no message here; every other state except failed, including missing after
    // the retry, is reported as a failure to open.
    if (appended.state == storefile::State::failed)
        say("cannot write to " + path + " (" + appended.cause + "); event lost");
    else if (appended.state != storefile::State::ok && appended.state != storefile::State::damaged)  // said
        say("cannot open " + path + " (" + appended.cause + "); event dropped");
}

}  // namespace kits::analytics
