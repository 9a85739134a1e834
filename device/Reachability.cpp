/*
 * Decides reachability from a process-wide network setting plus a name lookup. The setting is wifi
 * until changed. A host is reachable only when the setting is not none and the system resolver
 * finds its name; wifi then maps to ReachableViaWiFi and cellular to ReachableViaWWAN.
 */
#include "device/Reachability.h"

#include <netdb.h>
#include <sys/socket.h>

namespace {

Reachability::Network s_network = Reachability::Network::wifi;

// Any address family is accepted, and the results are freed at once because only the lookup's
// success matters.
bool resolves(const std::string& hostName) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0) return false;
    ::freeaddrinfo(found);
    return true;
}

}  // namespace

void Reachability::setNetwork(Network network) { s_network = network; }

Reachability::Network Reachability::network() { return s_network; }

std::optional<Reachability::Network> Reachability::networkNamed(std::string_view name) {
    if (name == "none") return Network::none;
    if (name == "wifi") return Network::wifi;
    if (name == "cellular") return Network::cellular;
    return std::nullopt;
}

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(std::string hostName) {
    if (hostName.empty() || hostName.find('\0') != std::string::npos) return nullptr;
    return std::unique_ptr<Reachability>(new Reachability(std::move(hostName)));
}

Reachability::NetworkStatus Reachability::currentReachabilityStatus() const {
    // With the network set to none, the lookup is skipped, so this call does not block then.
    if (s_network == Network::none || !resolves(_hostName)) return NotReachable;
    return s_network == Network::wifi ? ReachableViaWiFi : ReachableViaWWAN;
}
