/*
 * A request whose method and timeout can be set after it is made; it writes the _method and
 * _timeoutInterval it inherits from NSURLRequest.
 */
#pragma once

#include <string>

#include "device/NSURLRequest.h"

class NSMutableURLRequest : public NSURLRequest {
public:
    static NSMutableURLRequest requestWithURL(NSURL url) { return NSMutableURLRequest(std::move(url)); }

    void setHTTPMethod(std::string method) { _method = std::move(method); }
    void setTimeoutInterval(double seconds) { _timeoutInterval = seconds; }

private:
    explicit NSMutableURLRequest(NSURL url) : NSURLRequest(std::move(url)) {}
};
