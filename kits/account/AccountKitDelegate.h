#pragma once

#include <string>

namespace kits::account {

// Receives the account kit's answers. The methods are optional, as in the vendor's
// protocol: the kit calls one only when respondsTo() answers true for its selector
// ("loginCallBack:", "quickLogCallBack:", "logOutCallBack:").
class AccountKitDelegate {
public:
    virtual ~AccountKitDelegate() = default;

    virtual bool respondsTo(const std::string& selector) const = 0;

    virtual void loginCallBack(const std::string& token) {}
    virtual void quickLogCallBack(const std::string& token) {}
    virtual void logOutCallBack(const std::string& info) {}
};

}  // namespace kits::account
