/*
 * Device services for scripts. getNetState asks Reachability about a host and returns its status,
 * clamped to 0–2. getRemoteFileSize sends a synchronous HEAD request for the dictionary's "url"
 * and returns the expected length. openUrl percent-escapes the url and hands it to the
 * application. Both dictionary methods read the entry through urlText.
 */
#include "bridge/platform/MyPlatformBase.h"

#include <cstdint>
#include <optional>

#include "device/NSMutableURLRequest.h"
#include "device/NSString.h"
#include "device/NSURL.h"
#include "device/NSURLConnection.h"
#include "device/Reachability.h"
#include "device/UIApplication.h"

namespace {

// The "url" entry as text; none when it is missing or not a string.
std::optional<std::string> urlText(const cocos2d::BridgeDictionary& argument) {
    const cocos2d::BridgeObject& url = argument.object("url");
    if (url.kind() != cocos2d::BridgeObject::Kind::string) return std::nullopt;
    return url.text();
}

}  // namespace

int MyPlatformBase::getNetState() { return getNetState(kReachabilityHostName); }

int MyPlatformBase::getNetState(const std::string& hostName) {
    auto reachability = Reachability::reachabilityWithHostName(hostName);
    if (!reachability) return 0;
    unsigned status = reachability->currentReachabilityStatus();
    // Statuses above 2 are reported as 0. For example, 3 gives 0.
    return status <= 2 ? static_cast<int>(status) : 0;
}

int MyPlatformBase::getRemoteFileSize(const cocos2d::BridgeDictionary& argument) {
    std::optional<std::string> text = urlText(argument);
    std::optional<NSURL> url = text ? NSURL::URLWithString(*text) : std::nullopt;
    if (!url) return 0;
    NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(*url);
    request.setHTTPMethod("HEAD");
    std::optional<NSHTTPURLResponse> response;
    // The call blocks the calling thread until the HEAD request completes or fails.
    NSURLConnection::sendSynchronousRequest(request, &response);
    if (!response) return 0;
    // The length is cut to 32 bits. An unknown length of -1 stays -1, and 5,368,709,120 bytes
    // becomes 1,073,741,824.
    return static_cast<int32_t>(static_cast<uint32_t>(response->expectedContentLength()));
}

void MyPlatformBase::openUrl(const cocos2d::BridgeDictionary& argument) {
    std::optional<std::string> text = urlText(argument);
    std::optional<NSURL> url;
    if (text) {
        // Escaping comes before parsing, so spaces and other characters outside URLs become valid
        // %XX sequences.
        NSString escaped = NSString(*text).stringByAddingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
        url = NSURL::URLWithString(escaped.UTF8String());
    }
    // A url that is missing, or that fails to parse, is passed as nullptr.
    UIApplication::sharedApplication()->openURL(url ? &*url : nullptr);
}
