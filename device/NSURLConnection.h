#pragma once

#include <optional>
#include <string>

#include "device/NSHTTPURLResponse.h"
#include "device/NSURLRequest.h"

class NSURLConnection {
public:
    // Sends the request and waits for the answer, following redirects, at most for the
    // request's time-out. Returns the body, and fills in `response` when one has come
    // (whatever its status). A failed connection, a URL that is not http or https, a
    // time-out, or a device without a network (Reachability's setting) give no body and
    // leave `response` as it was; without a network nothing is sent.
    static std::optional<std::string> sendSynchronousRequest(const NSURLRequest& request,
                                                             std::optional<NSHTTPURLResponse>* response);
};
