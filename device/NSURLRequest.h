#pragma once

#include <string>

#include "device/NSURL.h"

// A request for a URL: "GET" with the default time-out of 60 seconds unless changed
// through NSMutableURLRequest.
class NSURLRequest {
public:
    static constexpr double kDefaultTimeoutInterval = 60.0;

    static NSURLRequest requestWithURL(NSURL url) { return NSURLRequest(std::move(url)); }

    const NSURL& URL() const { return _url; }
    const std::string& HTTPMethod() const { return _method; }
    // Seconds the whole request may take.
    double timeoutInterval() const { return _timeoutInterval; }

protected:
    explicit NSURLRequest(NSURL url) : _url(std::move(url)) {}

    NSURL _url;
    std::string _method = "GET";
    double _timeoutInterval = kDefaultTimeoutInterval;
};
