/*
 * Sends one blocking HTTP or HTTPS request through libcurl and returns the response body.
 * sendSynchronousRequest refuses other schemes and an offline device, initialises libcurl once per
 * process, then sets up an easy handle. appendBody collects the body into a string, and
 * abortOnStop, run as the transfer-progress callback, cancels the request when a stop is asked
 * for. The status and the announced length fill the optional response.
 */
#include "device/NSURLConnection.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "device/Reachability.h"
#include "libs/handle/UniqueHandle.h"
#include "libs/stoprequest/StopRequest.h"

namespace {

int releaseEasyHandle(CURL* curl) {
    curl_easy_cleanup(curl);
    return 0;
}
using EasyHandle = handle::UniqueHandle<CURL*, releaseEasyHandle>;

constexpr long kMaxRedirects = 16;

size_t appendBody(char* data, size_t size, size_t count, void* body) {
    // No exception may cross libcurl: a body that can't be kept fails the transfer.
    try {
        static_cast<std::string*>(body)->append(data, size * count);
        // If the append throws, the callback returns 0, fewer bytes than libcurl offered, and
        // libcurl then fails the transfer.
        return size * count;
    } catch (...) {
        return 0;
    }
}

// The request blocks the main thread: a stop request (SIGINT, SIGTERM) ends it at once.
int abortOnStop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return stoprequest::requested() ? 1 : 0; }

}  // namespace

std::optional<std::string> NSURLConnection::sendSynchronousRequest(const NSURLRequest& request,
                                                                   std::optional<NSHTTPURLResponse>* response) {
    std::string scheme = request.URL().scheme();
    if (scheme != "http" && scheme != "https") return std::nullopt;
    // The machine may have a network when the device has none: the request must not reach it.
    if (Reachability::network() == Reachability::Network::none) return std::nullopt;

    static std::once_flag once;
    // call_once makes curl_global_init run only once, however many requests follow.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
    EasyHandle curl(curl_easy_init());
    if (!curl) return std::nullopt;

    std::string body;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.URL().absoluteString().c_str());
    // The first URL and every redirect are both limited to http and https, so a Location header
    // can't switch to another protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    // With NOSIGNAL, libcurl neither installs signal handlers nor raises signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Seconds become milliseconds with a floor of 1, because libcurl reads 0 as no timeout. A
    // timeout of 0.0004 seconds therefore becomes 1 ms.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(request.timeoutInterval() * 1000)));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    // libcurl calls progress callbacks only when NOPROGRESS is off; otherwise abortOnStop would
    // never run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abortOnStop);
    const std::string& method = request.HTTPMethod();
    if (method == "HEAD")
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    // An HTTP error status still counts as success here. A transport failure, a timeout, an abort
    // on stop or a failed append returns nothing and leaves *response untouched.
    if (curl_easy_perform(c) != CURLE_OK) return std::nullopt;

    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 when the length is unknown, and any negative value is passed on as -1.
    if (response) response->emplace(status, length < 0 ? -1 : static_cast<int64_t>(length));
    return body;
}
