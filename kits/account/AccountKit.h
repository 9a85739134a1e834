#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kits/account/AccountKitDelegate.h"

namespace kits::account {

class AccountStore;

// Local stand-in for the store channel's account kit. It has no screens: it writes
// one console line ("account: ...") for each screen it would show, and the host's
// console plays the player ("account login NAME", "account logout").
//
// Main thread only. Answers never arrive inside the call that caused them: they are
// handed to the main-thread poster and reach the delegate at a later frame, as a real
// service's answer would.
class AccountKit {
public:
    using Poster = std::function<void(std::function<void()>)>;

    // The host passes a function that runs its argument on the main thread at the next
    // frame. Without one, callbacks are kept in the kit and never run.
    static void setMainThreadPoster(Poster post);

    // The application's home. Read once, when the shared instance is created, so call
    // it before the first sharedInstance(). Without it accounts are kept in memory.
    static void setHomeDirectory(const std::string& home);

    // Created at first use, keeping its accounts in HOME/Library/AccountKit.
    static AccountKit& sharedInstance();

    // A kit of its own, keeping its accounts in `folder` (in memory when it is empty).
    // Callbacks it posted that have not run when it is destroyed are dropped.
    explicit AccountKit(const std::string& folder);
    ~AccountKit();
    AccountKit(const AccountKit&) = delete;
    AccountKit& operator=(const AccountKit&) = delete;

    // Not owned. Looked up when a callback runs, so clear it (nullptr) before the
    // delegate is destroyed; callbacks still pending then are dropped.
    void setDelegate(AccountKitDelegate* delegate);

    // Kept for the game; it changes nothing here.
    void setLoginOption(int option);
    int loginOption() const;

    // With a last user: a quick login (quickLogCallBack with a new token). Without one:
    // shows the login screen and waits for the player.
    void loginWithLastUser();

    // Logs the current user out; posts logOutCallBack with the name of the user who was
    // logged in (empty when nobody was: the service answers anyway). The last user is
    // kept, so a later loginWithLastUser() logs in again quickly.
    void logoutCurrentUser();

    // The user centre when logged in, otherwise the login screen. Both do the same here.
    void showUserView();
    void showUserCenter();

    // `words` is what followed "account" on a console line. Returns true when the
    // command was carried out; otherwise one line says why.
    bool handleConsoleCommand(const std::vector<std::string>& words);

private:
    enum class Screen { none, login, userCentre };
    using Callback = void (AccountKitDelegate::*)(const std::string&);

    void showLoginScreen();
    void showUserCentreScreen();
    void post(const char* selector, Callback callback, std::string argument);
    std::string newToken();

    std::unique_ptr<AccountStore> store_;
    // Posted callbacks hold it weakly, so they are dropped once the kit is gone.
    std::shared_ptr<AccountKitDelegate*> delegate_;
    std::vector<std::function<void()>> unposted_;
    std::optional<std::string> user_;
    std::optional<std::string> lastUser_;
    Screen screen_ = Screen::none;
    int loginOption_ = 0;
    std::random_device random_;
};

}  // namespace kits::account
