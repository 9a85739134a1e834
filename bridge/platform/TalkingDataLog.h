#pragma once

#include "engine/lua/BridgeDictionary.h"

namespace kits::analytics {
class AnalyticsAccount;
}

// The scripts' way to the analytics kit: class methods only. Each event method takes
// the bridge's one argument with its values under the keys "1" to "5", reads them in
// that order and makes one call of the kit. A missing key reads as no value, 0 or 0.0,
// and the call is made all the same. Main thread only.
class TalkingDataLog {
public:
    TalkingDataLog() = delete;

    // Starts the analytics kit with the application id and the channel's name.
    static void doInit();

    // "1" account id. The account stands for the later setGameServer and setLevel.
    static void setAccount(const cocos2d::BridgeDictionary& argument);
    // "1" game server; nothing is reported before the first setAccount.
    static void setGameServer(const cocos2d::BridgeDictionary& argument);
    // "1" level (integer); nothing is reported before the first setAccount.
    static void setLevel(const cocos2d::BridgeDictionary& argument);
    // "1" order id, "2" product id, "3" real-currency amount (decimal), "4" virtual-
    // currency amount (decimal), "5" charge type; the currency is always "CNY".
    static void doChargeRequest(const cocos2d::BridgeDictionary& argument);
    // "1" order id.
    static void onChargeSuccess(const cocos2d::BridgeDictionary& argument);
    // "1" virtual-currency amount (decimal), "2" reason.
    static void onReward(const cocos2d::BridgeDictionary& argument);
    // "1" item, "2" number (integer), "3" price in virtual currency (decimal).
    static void onPurchase(const cocos2d::BridgeDictionary& argument);
    // "1" item, "2" number (integer).
    static void onUse(const cocos2d::BridgeDictionary& argument);
    // "1" mission.
    static void onMissionBegin(const cocos2d::BridgeDictionary& argument);
    static void onMissionComplete(const cocos2d::BridgeDictionary& argument);
    // "1" mission, "2" cause.
    static void onMissionFailed(const cocos2d::BridgeDictionary& argument);

private:
    // The account of the latest setAccount; none before the first. Owned by the kit.
    static kits::analytics::AnalyticsAccount* s_account;
};
