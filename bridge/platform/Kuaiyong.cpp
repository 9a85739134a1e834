/*
 * Adapts the account kit to MyPlatform. create() allocates the single object and registers it as
 * the kit's delegate with login option 1. The do* methods forward requests to the kit. The kit's
 * callbacks return here and are passed on to MyPlatform's login and logout handlers.
 */
#include "bridge/platform/Kuaiyong.h"

#include "bridge/platform/MyPlatform.h"
#include "kits/account/AccountKit.h"

using kits::account::AccountKit;

namespace {

constexpr int kLoginOption = 1;

}  // namespace

// Allocated with new and never freed here, because the kit keeps the pointer.
Kuaiyong* Kuaiyong::create() { return (new Kuaiyong())->init(); }

Kuaiyong* Kuaiyong::init() {
    AccountKit& kit = AccountKit::sharedInstance();
    kit.setDelegate(this);
    kit.setLoginOption(kLoginOption);
    return this;
}

bool Kuaiyong::respondsTo(const std::string& selector) const {
    // Only these three selectors are reported, so userLoginOut is not among the answers named to
    // the kit.
    return selector == "loginCallBack:" || selector == "quickLogCallBack:" || selector == "logOutCallBack:";
}

void Kuaiyong::doLogin() { AccountKit::sharedInstance().loginWithLastUser(); }

void Kuaiyong::doLogout() {
    doLogOutUser();
    AccountKit::sharedInstance().setLoginOption(kLoginOption);
    AccountKit::sharedInstance().showUserView();
}

void Kuaiyong::doLogOutUser() { AccountKit::sharedInstance().logoutCurrentUser(); }

void Kuaiyong::showPlatform() { AccountKit::sharedInstance().showUserCenter(); }

// Both login answers pass platform id 0 and an empty name, with the token wrapped in an optional.
void Kuaiyong::loginCallBack(const std::string& token) { MyPlatform::onPlatformLogin(0, "", token); }

void Kuaiyong::quickLogCallBack(const std::string& token) { MyPlatform::onPlatformLogin(0, "", token); }

// The login option is set again before the scripts hear of the logout.
void Kuaiyong::logOutCallBack(const std::string&) {
    AccountKit::sharedInstance().setLoginOption(kLoginOption);
    MyPlatform::onPlatformLogout();
}

void Kuaiyong::userLoginOut(const std::string&) { MyPlatform::onPlatformLogout(); }
