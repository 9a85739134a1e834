#pragma once

#include <string>

#include "kits/account/AccountKitDelegate.h"

// The store channel's adapter: drives the account kit and hands its answers to
// MyPlatform. One instance, made by MyPlatform::initPlatform, never destroyed (the kit
// keeps a pointer to it).
class Kuaiyong : public kits::account::AccountKitDelegate {
public:
    // Registers itself as the kit's delegate and sets the login option.
    static Kuaiyong* create();

    bool respondsTo(const std::string& selector) const override;

    void doLogin();
    // The kit's logout, the login option, then the kit's user view, in that order.
    void doLogout();
    void doLogOutUser();
    void showPlatform();

    // The kit's answers.
    void loginCallBack(const std::string& token) override;
    void quickLogCallBack(const std::string& token) override;
    void logOutCallBack(const std::string& info) override;
    void userLoginOut(const std::string& info);

private:
    Kuaiyong() = default;
    Kuaiyong* init();
};
