#pragma once

#include <cstdint>

// The response to an HTTP request, as far as its head tells.
class NSHTTPURLResponse {
public:
    NSHTTPURLResponse(long statusCode, int64_t expectedContentLength)
        : _statusCode(statusCode), _expectedContentLength(expectedContentLength) {}

    long statusCode() const { return _statusCode; }
    // The length that the response announces; -1 when it gives none.
    int64_t expectedContentLength() const { return _expectedContentLength; }

private:
    long _statusCode;
    int64_t _expectedContentLength;
};
