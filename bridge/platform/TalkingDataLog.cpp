/*
 * Turns script calls into calls of the analytics kit: each method reads its numbered keys,
 * converts them, and calls the shared kit once. Values the kit takes as text go through object(),
 * which renders numbers with numberText and yields no value for other kinds. setAccount keeps the
 * account it gets back in s_account. That pointer is the only way setGameServer and setLevel reach
 * the kit, so those two do nothing until setAccount has run.
 */
#include "bridge/platform/TalkingDataLog.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "bridge/platform/MyPlatform.h"
#include "kits/analytics/AnalyticsKit.h"

using cocos2d::BridgeDictionary;
using cocos2d::BridgeObject;
using kits::analytics::AnalyticsKit;

// Replaced, not freed, by each setAccount; a null account from the kit makes setGameServer and
// setLevel do nothing again.
kits::analytics::AnalyticsAccount* TalkingDataLog::s_account = nullptr;

namespace {

constexpr const char* kAppId = "7C3B18D4F2A65E09B7D41C8E2F6A3B95";
constexpr const char* kCurrencyType = "CNY";

// A number object as its text: whole numbers without a point (so an account id of
// 12345 stays "12345"), others in the fewest digits that read back as the value held
// (9.99 held as a float gives "9.99", not its widened double).
std::string numberText(const BridgeObject& number) {
    const double value = number.doubleValue();
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The bound keeps the cast within long long: 1e20 is whole, but it goes on to to_chars and
    // comes out as "1e+20".
    if (value == std::trunc(value) && std::fabs(value) < 1e18)
        return std::to_string(static_cast<long long>(value));
    // The shortest form of a double takes at most 24 characters, so to_chars can't run out of room
    // and result.ptr marks the end of the text.
    char text[32];
    const auto result = number.numberType() == BridgeObject::NumberType::floatType
                            ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                            : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The kit takes its objects as text: a string as it is, a number (a boolean or a
// function's reference among them) as its text, anything else as no object.
std::optional<std::string> object(const BridgeDictionary& argument, const char* key) {
    // A key the dictionary lacks gives an object of none of these kinds, hence no value.
    const BridgeObject& value = argument.object(key);
    switch (value.kind()) {
        case BridgeObject::Kind::string:
        case BridgeObject::Kind::other: return value.text();
        case BridgeObject::Kind::number: return numberText(value);
        default: return std::nullopt;
    }
}

AnalyticsKit& kit() { return AnalyticsKit::sharedInstance(); }

}  // namespace

void TalkingDataLog::doInit() {
    kit().onStart(std::string(kAppId), MyPlatform::getPlatformName());
}

void TalkingDataLog::setAccount(const BridgeDictionary& argument) {
    // Each call replaces the kept account, so later setGameServer and setLevel calls go to the
    // latest one.
    s_account = kit().setAccount(object(argument, "1"));
}

void TalkingDataLog::setGameServer(const BridgeDictionary& argument) {
    if (s_account) s_account->setGameServer(object(argument, "1"));
}

void TalkingDataLog::setLevel(const BridgeDictionary& argument) {
    if (s_account) s_account->setLevel(argument.intValue("1"));
}

void TalkingDataLog::doChargeRequest(const BridgeDictionary& argument) {
    auto orderId = object(argument, "1");
    auto iapId = object(argument, "2");
    double currencyAmount = argument.doubleValue("3");
    double virtualCurrencyAmount = argument.doubleValue("4");
    auto paymentType = object(argument, "5");
    // In the kit's argument order, the fixed currency sits between the real and the virtual
    // amount.
    kit().onChargeRequest(orderId, iapId, currencyAmount, std::string(kCurrencyType), virtualCurrencyAmount,
                          paymentType);
}

void TalkingDataLog::onChargeSuccess(const BridgeDictionary& argument) {
    kit().onChargeSuccess(object(argument, "1"));
}

void TalkingDataLog::onReward(const BridgeDictionary& argument) {
    double amount = argument.doubleValue("1");
    kit().onReward(amount, object(argument, "2"));
}

void TalkingDataLog::onPurchase(const BridgeDictionary& argument) {
    auto item = object(argument, "1");
    int number = argument.intValue("2");
    double price = argument.doubleValue("3");
    kit().onPurchase(item, number, price);
}

void TalkingDataLog::onUse(const BridgeDictionary& argument) {
    auto item = object(argument, "1");
    kit().onUse(item, argument.intValue("2"));
}

void TalkingDataLog::onMissionBegin(const BridgeDictionary& argument) {
    kit().onMissionBegin(object(argument, "1"));
}

void TalkingDataLog::onMissionComplete(const BridgeDictionary& argument) {
    // The script's name and the kit's differ: onMissionComplete reports to onMissionCompleted.
    kit().onMissionCompleted(object(argument, "1"));
}

void TalkingDataLog::onMissionFailed(const BridgeDictionary& argument) {
    auto mission = object(argument, "1");
    kit().onMissionFailed(mission, object(argument, "2"));
}
