#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Whether a host can be reached, and over which network. A host is reachable when the
// device has a network and the host's name resolves through the system's resolver, so
// a machine without name service answers NotReachable, as a device without a route does.
class Reachability {
public:
    enum NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    // The device's network; set by the host's option and console. Main thread only.
    enum class Network { none, wifi, cellular };
    static void setNetwork(Network network);
    static Network network();
    // "none", "wifi" or "cellular"; nothing for any other text.
    static std::optional<Network> networkNamed(std::string_view name);

    // None for a name that can't be one (empty, or holding a zero byte).
    static std::unique_ptr<Reachability> reachabilityWithHostName(std::string hostName);

    // Asks anew on every call; blocks while the name resolves.
    NetworkStatus currentReachabilityStatus() const;

private:
    explicit Reachability(std::string hostName) : _hostName(std::move(hostName)) {}

    std::string _hostName;
};
