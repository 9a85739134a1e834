/*
 * Checks a remote version file against a stored version record and, when the two differ, keeps the
 * open transfer handle for the package download that follows. The check runs on the calling thread
 * with a progress hook that only watches for a stop request. It collects the body into _version
 * under a size cap and reports every failure to the delegate through the main-thread scheduler.
 * Records live in UserDefault under keys built from a fixed prefix and a hash of the package URL,
 * so each package URL has its own current and downloaded version. The setters for the URLs, the
 * path and the timeout refuse while a run is in progress.
 */
#include "update/AssetsManager.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/Console.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Scheduler.h"
#include "engine/UserDefault.h"
#include "libs/stoprequest/StopRequest.h"
#include "update/AssetsManagerDelegateProtocol.h"
#include "update/AssetsManagerLog.h"
#include "update/DelegateProtocolImpl.h"

namespace cocos2d {
namespace extension {

namespace {

// MurmurHash2 with seed 0, the same on every platform, so the record keys never change.
int32_t murmurHash2(const std::string& text) {
    const uint32_t m = 0x5bd1e995;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    size_t length = text.size();
    // Seeded with the length. An empty string skips both the loop and the switch and goes only
    // through the final mixing.
    uint32_t h = static_cast<uint32_t>(length);
    while (length >= 4) {
        // Each block is assembled little-endian from single bytes rather than read as a uint32_t,
        // so the result does not depend on the host's byte order or on alignment.
        uint32_t k = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        length -= 4;
    }
    // The one to three leftover bytes fall through: a six-byte text runs the loop once, then case
    // 2 folds bytes 4 and 5 and multiplies; a leftover of 0 skips the switch.
    switch (length) {
        case 3: h ^= uint32_t(data[2]) << 16; [[fallthrough]];
        case 2: h ^= uint32_t(data[1]) << 8; [[fallthrough]];
        case 1: h ^= uint32_t(data[0]); h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    // The cast can give a negative value, so a key can read like "current-version-code-123" with
    // the minus sign right after the prefix.
    return static_cast<int32_t>(h);
}

std::string makeVersionKey(const char* prefix, const std::string& packageUrl) {
    // Only the package URL goes into the key, so changing it with setPackageUrl makes getVersion
    // and deleteVersion work on a different record.
    return prefix + std::to_string(murmurHash2(packageUrl));
}

std::string textOf(const char* text) { return text ? text : ""; }

// A version file is a short text: a longer body fails the transfer instead of growing
// the process and the records store without end.
constexpr size_t kVersionBodyLimit = 64 * 1024;

// The version check blocks the main thread: a stop request (SIGINT, SIGTERM) ends it.
int stopRequestedProgressFunc(void*, double, double, double, double) { return stoprequest::requested() ? 1 : 0; }

void initCurlOnce() {
    static std::once_flag once;
    // call_once runs the global init a single time per process, even when several managers start
    // checks from different threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace

AssetsManager::AssetsManager(const char* packageUrl, const char* versionFileUrl, const char* storagePath)
    : _storagePath(textOf(storagePath)), _packageUrl(textOf(packageUrl)), _versionFileUrl(textOf(versionFileUrl)) {
    // Each new manager empties the process-wide log, so the log holds only what happened since the
    // latest construction.
    clearAssetsManagerLog();
    checkStoragePath();
}

AssetsManager::~AssetsManager() {
    // Clears the user object first; the script delegate binding leaves the user object as the only
    // owner of the delegate it makes.
    setUserObject(nullptr);
    if (_shouldDeleteDelegateWhenExit) delete _ownedDelegate;
}

AssetsManager* AssetsManager::create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                     std::function<void(int)> errorCallback, std::function<void(int)> progressCallback,
                                     std::function<void()> successCallback) {
    auto* manager = new AssetsManager(packageUrl, versionFileUrl, storagePath);
    auto* delegate = new DelegateProtocolImpl(std::move(errorCallback), std::move(progressCallback),
                                              std::move(successCallback));
    manager->_delegate = delegate;
    manager->_ownedDelegate = delegate;
    manager->_shouldDeleteDelegateWhenExit = true;
    // Returned autoreleased, so the caller must retain it, or attach it to a node, to keep it
    // beyond the current frame.
    manager->autorelease();
    return manager;
}

bool AssetsManager::refusedWhileRunning(const char* operation) {
    if (!_isDownloading) return false;
    log("AssetsManager: %s refused while an update runs", operation);
    return true;
}

void AssetsManager::setSharedTransferOptions(CURL* curl, ProgressFunc progress, void* progressData) {
    // Progress reporting has to be switched on, or the progress function is never called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, progressData);
#pragma GCC diagnostic pop
    // No signals are used for timeouts, because the download runs on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A transfer that moves less than 1 byte per second for 5 seconds in a row is aborted, which
    // bounds a stalled check or download.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 5L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, assetsManagerHeaderFunc);
}

bool AssetsManager::answeredOk(CURL* curl, std::string* status) {
    long responseCode = 0;
    const CURLcode query = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode);
    *status = std::to_string(static_cast<int>(query)) + "/" + std::to_string(static_cast<int>(responseCode));
    return query == CURLE_OK && responseCode == 200;
}

void AssetsManager::post(std::function<void()> action, bool holdReference) {
    // The retain keeps the manager alive until the queued function has run, even if scripts drop
    // it in the meantime.
    if (holdReference) retain();
    Director::getInstance()->getScheduler()->performFunctionInCocosThread(
        [this, action = std::move(action), holdReference] {
            action();
            if (holdReference) release();
        });
}

void AssetsManager::postError(ErrorCode errorCode, bool holdReference) {
    post(
        [this, errorCode] {
            if (_delegate) _delegate->onError(errorCode);
        },
        holdReference);
}

const char* AssetsManager::getPackageUrl() const { return _packageUrl.c_str(); }

void AssetsManager::setPackageUrl(const char* packageUrl) {
    if (refusedWhileRunning("setPackageUrl")) return;
    _packageUrl = textOf(packageUrl);
}

const char* AssetsManager::getStoragePath() const { return _storagePath.c_str(); }

void AssetsManager::setStoragePath(const char* storagePath) {
    if (refusedWhileRunning("setStoragePath")) return;
    _storagePath = textOf(storagePath);
    checkStoragePath();
}

const char* AssetsManager::getVersionFileUrl() const { return _versionFileUrl.c_str(); }

void AssetsManager::setVersionFileUrl(const char* versionFileUrl) {
    if (refusedWhileRunning("setVersionFileUrl")) return;
    _versionFileUrl = textOf(versionFileUrl);
}

void AssetsManager::checkStoragePath() {
    // "res/upd" becomes "res/upd/". An empty path stays empty, so the package is then written
    // under its bare name.
    if (!_storagePath.empty() && _storagePath.back() != '/') _storagePath += '/';
}

std::string AssetsManager::getVersion() {
    return UserDefault::getInstance()->getStringForKey(keyOfVersion().c_str());
}

// Writes an empty string rather than removing the record. After this, getVersion returns empty,
// and a version file with an empty body counts as not new.
void AssetsManager::deleteVersion() { UserDefault::getInstance()->setStringForKey(keyOfVersion().c_str(), ""); }

void AssetsManager::setDelegate(AssetsManagerDelegateProtocol* delegate) { _delegate = delegate; }

void AssetsManager::setConnectionTimeout(unsigned int timeout) {
    if (refusedWhileRunning("setConnectionTimeout")) return;
    _connectionTimeout = timeout;
}

unsigned int AssetsManager::getConnectionTimeout() { return _connectionTimeout; }

std::string AssetsManager::keyOfVersion() const { return makeVersionKey("current-version-code", _packageUrl); }

std::string AssetsManager::keyOfDownloadedVersion() const {
    return makeVersionKey("downloaded-version-code", _packageUrl);
}

std::string AssetsManager::getAssetsManagerLog() { return copyAssetsManagerLog(); }

void AssetsManager::setSearchPath() { putInFrontOfSearchPaths(_storagePath); }

void AssetsManager::putInFrontOfSearchPaths(const std::string& path) {
    // Copies the list, prepends the path and sets the list back. The path is inserted even if
    // already listed, so each call adds one more entry.
    std::vector<std::string> searchPaths = FileUtils::getInstance()->getSearchPaths();
    searchPaths.insert(searchPaths.begin(), path);
    FileUtils::getInstance()->setSearchPaths(searchPaths);
}

size_t versionWriteFunc(void* ptr, size_t size, size_t nmemb, void* userdata) {
    const size_t length = size * nmemb;
    auto* body = static_cast<std::string*>(userdata);
    // a count short of the length makes libcurl fail the transfer
    if (length > kVersionBodyLimit - body->size()) return 0;
    try {
        body->append(static_cast<const char*>(ptr), length);
    } catch (...) {
        return 0;  // no exception may unwind through libcurl
    }
    return length;
}

bool AssetsManager::checkUpdate() {
    if (refusedWhileRunning("checkUpdate")) return false;
    return runVersionCheck();
}

bool AssetsManager::runVersionCheck() {
    // A handle left open by a direct check that found a new version is not needed any more.
    _curl.close();
    // An empty URL ends the check without any delegate event.
    if (_versionFileUrl.empty()) return false;

    initCurlOnce();
    // Released on every path that returns false; kept for the download otherwise.
    TransferHandle curl(curl_easy_init());
    if (!curl) return false;
    // Cleared so that a body from an earlier check is not prefixed to this one.
    _version.clear();
    appendAssetsManagerLog(("geting version file " + _versionFileUrl).c_str());

    curl_easy_setopt(curl.get(), CURLOPT_URL, _versionFileUrl.c_str());
    // Peers are verified: the package holds the scripts that the game will run.
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, versionWriteFunc);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &_version);
    // Zero leaves libcurl's own connect timeout in place.
    if (_connectionTimeout != 0)
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(_connectionTimeout));
    // its progress function only looks for a stop request; the download sets its own
    setSharedTransferOptions(curl.get(), stopRequestedProgressFunc, nullptr);

    if (curl_easy_perform(curl.get()) != CURLE_OK) {
        // Posted with a held reference because this runs on the main thread; a failure of the body
        // size cap also ends up here.
        postError(ErrorCode::NETWORK, true);
        return false;
    }

    std::string status;
    if (!answeredOk(curl.get(), &status)) {
        postError(ErrorCode::HTTP_ERROR, true);
        appendAssetsManagerLog(("get version code http error code is " + status).c_str());
        return false;
    }

    // The whole body is compared with the stored record byte for byte, including any trailing
    // newline.
    if (_version == UserDefault::getInstance()->getStringForKey(keyOfVersion().c_str())) {
        postError(ErrorCode::NO_NEW_VERSION, true);
        // With no new version the storage path is still put first, so files unpacked earlier stay
        // in use.
        setSearchPath();
        return false;
    }
    // Ownership moves to _curl only on success; downLoad takes it from there.
    _curl = std::move(curl);
    return true;
}

}  // namespace extension
}  // namespace cocos2d
