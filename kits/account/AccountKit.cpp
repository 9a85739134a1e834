/*
 * Simulates an account service on the console. Typed commands move a small screen state (none,
 * login screen, user centre) and the current and last user, and the store records each login.
 * Every answer to the game goes through post, which wraps the delegate call in a closure for the
 * main-thread poster. The shared kit is built at the first sharedInstance() call, from the home
 * folder set before it. Its last user is read from the store at construction, so a quick login can
 * carry over from an earlier run when the store keeps a file.
 */
#include "kits/account/AccountKit.h"

#include <cstdint>

#include "kits/account/AccountStore.h"
#include "kits/common/KitHome.h"
#include "libs/console/ConsoleLine.h"

namespace kits::account {

namespace {

// The limit counts bytes, not characters; shown() trims echoed words to the same length.
constexpr std::size_t kMaxNameBytes = 64;
constexpr const char* kCommands = "commands: account login NAME, account logout";

// Built at first call, so setHomeDirectory and setMainThreadPoster write into the same objects
// that sharedInstance and post read later.
KitHome& home() {
    static KitHome home("AccountKit");
    return home;
}

AccountKit::Poster& poster() {
    static AccountKit::Poster post;
    return post;
}

void say(const std::string& text) { console::line("account", text); }

// Only bytes 0x21 to 0x7e pass. "bob" passes, "bo b" fails on the space, and a UTF-8 letter such
// as é fails because its bytes are 0x80 or above.
bool printableWithoutSpaces(const std::string& text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

bool validName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxNameBytes && printableWithoutSpaces(name);
}

// For echoing what the player typed without sending control bytes to the terminal.
std::string shown(const std::string& word) { return console::escaped(word.substr(0, kMaxNameBytes)); }

// What follows "logged in as NAME": whether the account is new, and whether the store kept
// the login (the player is logged in for this run either way).
std::string loginNote(const AccountStore::Login& login) {
    // A saved login always has isNew set, from the insert's change count. When unsaved, isNew is
    // empty if the follow-up lookup failed, true if the name is not stored (or there is no store),
    // and false if it is.
    if (login.saved) return *login.isNew ? " (new account)" : "";
    if (!login.isNew) return " (login not saved; the store can not tell whether the account is new)";
    return *login.isNew ? " (new account, login not saved)" : " (known account, login not saved)";
}

}  // namespace

void AccountKit::setMainThreadPoster(Poster post) {
    poster() = std::move(post);
}

void AccountKit::setHomeDirectory(const std::string& directory) {
    home().set(directory);
}

AccountKit& AccountKit::sharedInstance() {
    // The folder is read only at this first call; a later setHomeDirectory does not move the
    // shared kit.
    static AccountKit kit(home().folder());
    return kit;
}

AccountKit::AccountKit(const std::string& folder)
    : store_(std::make_unique<AccountStore>(folder, say)),
      delegate_(std::make_shared<AccountKitDelegate*>(nullptr)),
      lastUser_(store_->lastUser()) {}

AccountKit::~AccountKit() = default;

void AccountKit::setDelegate(AccountKitDelegate* delegate) {
    *delegate_ = delegate;
}

void AccountKit::setLoginOption(int option) {
    loginOption_ = option;
}

int AccountKit::loginOption() const {
    return loginOption_;
}

void AccountKit::loginWithLastUser() {
    // lastUser_ comes from the store at construction and is refreshed by each console login, so it
    // outlives a logout.
    if (!lastUser_) {
        showLoginScreen();
        return;
    }
    user_ = lastUser_;
    screen_ = Screen::none;
    say("quick login as " + *user_);
    post("quickLogCallBack:", &AccountKitDelegate::quickLogCallBack, newToken());
}

void AccountKit::logoutCurrentUser() {
    // Taken before user_ is reset, so the callback still gets the name.
    const std::string info = user_.value_or("");
    if (user_) say("logged out " + *user_);
    user_.reset();
    // Only the user centre needs a logged-in user; a login screen that is up stays up, so the
    // player can still log in.
    if (screen_ == Screen::userCentre) screen_ = Screen::none;
    post("logOutCallBack:", &AccountKitDelegate::logOutCallBack, info);
}

void AccountKit::showUserView() {
    if (user_)
        showUserCentreScreen();
    else
        showLoginScreen();
}

void AccountKit::showUserCenter() {
    showUserView();
}

bool AccountKit::handleConsoleCommand(const std::vector<std::string>& words) {
    if (words.empty()) {
        say(kCommands);
        return false;
    }
    const std::string& command = words[0];
    if (command == "login") {
        // A login is accepted only while the login screen is up, so the game must first call
        // loginWithLastUser (with no last user) or showUserView.
        if (screen_ != Screen::login) {
            say("the login screen is not shown (it shows when the game asks for a login)");
            return false;
        }
        if (words.size() != 2 || !validName(words[1])) {
            say("a name is 1 to 64 printable ASCII characters without spaces "
                "(type: account login NAME)");
            return false;
        }
        const std::string& name = words[1];
        const AccountStore::Login login = store_->recordLogin(name);
        // The in-memory last user changes even when the store could not save it, so a quick login
        // still works for the rest of this run.
        lastUser_ = name;
        user_ = name;
        screen_ = Screen::none;
        say("logged in as " + name + loginNote(login));
        post("loginCallBack:", &AccountKitDelegate::loginCallBack, newToken());
        return true;
    }
    if (command == "logout") {
        if (words.size() != 1) {
            say("logout takes no arguments (type: account logout)");
            return false;
        }
        if (!user_) {
            say("nobody is logged in");
            return false;
        }
        logoutCurrentUser();
        return true;
    }
    say("unknown command 'account " + shown(command) + "' (" + kCommands + ")");
    return false;
}

void AccountKit::showLoginScreen() {
    screen_ = Screen::login;
    say("login screen (type: account login NAME)");
}

void AccountKit::showUserCentreScreen() {
    screen_ = Screen::userCentre;
    say("user centre of " + *user_ + " (type: account logout)");
}

void AccountKit::post(const char* selector, Callback callback, std::string argument) {
    // The closure holds the delegate slot weakly. Once the kit is destroyed, lock() fails; once
    // setDelegate(nullptr) has run, the slot is null. Either way the call is dropped instead of
    // reaching a delegate that is gone.
    std::function<void()> deliver = [slot = std::weak_ptr<AccountKitDelegate*>(delegate_),
                                     selector, callback, argument = std::move(argument)] {
        const auto held = slot.lock();
        if (!held || !*held) return;
        AccountKitDelegate* delegate = *held;
        // The selector check lets a delegate leave any of the three callbacks unimplemented.
        if (delegate->respondsTo(selector)) (delegate->*callback)(argument);
    };
    if (poster())
        poster()(std::move(deliver));
    else
        unposted_.push_back(std::move(deliver));
}

// Four 32-bit draws of eight hex digits each, lowest nibble first, give 32 characters; a draw of
// 0x1234abcd adds "dcba4321".
std::string AccountKit::newToken() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    token.reserve(32);
    for (int part = 0; part < 4; ++part) {
        std::uint32_t bits = random_();
        for (int digit = 0; digit < 8; ++digit, bits >>= 4) token += kDigits[bits & 0xf];
    }
    return token;
}

}  // namespace kits::account
