#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "engine/Node.h"
#include "update/TransferHandle.h"

namespace cocos2d {
namespace extension {

class AssetsManagerDelegateProtocol;

// Downloads a new package (a zip file) when the version file names a new version,
// unpacks it into the storage path and puts that path in front of the search paths.
class AssetsManager : public Node {
public:
    enum class ErrorCode {
        CREATE_FILE = 0,
        NETWORK = 1,
        NO_NEW_VERSION = 2,
        UNCOMPRESS = 3,
        HTTP_ERROR = 4,
    };

    // A missing string counts as empty.
    AssetsManager(const char* packageUrl = nullptr, const char* versionFileUrl = nullptr,
                  const char* storagePath = nullptr);
    ~AssetsManager() override;

    static AssetsManager* create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                 std::function<void(int)> errorCallback, std::function<void(int)> progressCallback,
                                 std::function<void()> successCallback);

    virtual bool checkUpdate();
    virtual void update();

    const char* getPackageUrl() const;
    void setPackageUrl(const char* packageUrl);
    const char* getStoragePath() const;
    void setStoragePath(const char* storagePath);
    const char* getVersionFileUrl() const;
    void setVersionFileUrl(const char* versionFileUrl);

    std::string getVersion();
    void deleteVersion();

    void setDelegate(AssetsManagerDelegateProtocol* delegate);
    AssetsManagerDelegateProtocol* getDelegate() const { return _delegate; }

    void setConnectionTimeout(unsigned int timeout);
    unsigned int getConnectionTimeout();

    std::string keyOfVersion() const;
    std::string keyOfDownloadedVersion() const;

    // A copy of the process-wide update log.
    std::string getAssetsManagerLog();

    void setSearchPath();

    bool downLoad();
    bool uncompress();
    bool createDirectory(const char* path);
    void downloadAndUncompress();

    friend int assetsManagerProgressFunc(void* ptr, double totalToDownload, double nowDownloaded,
                                         double totalToUpLoad, double nowUpLoaded);

protected:
    void checkStoragePath();

private:
    // Downloaded into the storage path, unpacked from there.
    static constexpr const char* kTemporaryPackageName = "cocos2dx-update-temp-package.zip";

    // The version check itself; `checkUpdate` refuses it during a run, `update` calls it.
    bool runVersionCheck();
    // True (with a console line) when a run is in progress.
    bool refusedWhileRunning(const char* operation);
    // The options that the version check and the package download both set, progress
    // function and data included.
    using ProgressFunc = int (*)(void*, double, double, double, double);
    static void setSharedTransferOptions(CURL* curl, ProgressFunc progress, void* progressData);
    // Whether the finished transfer was answered with 200; `status` gets
    // "<query result>/<response code>" for the log either way.
    static bool answeredOk(CURL* curl, std::string* status);
    static void putInFrontOfSearchPaths(const std::string& path);
    // Before an unpacking: clears the current-version record (and sets the downloaded-version
    // record after a download) on the main thread, and waits for it; false when the store
    // could not be written.
    bool recordUnpackingStart(bool downloaded);
    // Posts to the main thread. A reference is held until the function ran when
    // `holdReference` is set (main thread only); the worker relies on the run's own reference.
    void post(std::function<void()> action, bool holdReference);
    void postError(ErrorCode errorCode, bool holdReference);

    std::string _storagePath;
    std::string _version;
    std::string _packageUrl;
    std::string _versionFileUrl;
    std::string _downloadedVersion;
    // Made by the version check, kept open for the download that follows it.
    TransferHandle _curl;
    unsigned int _connectionTimeout = 0;
    AssetsManagerDelegateProtocol* _delegate = nullptr;
    std::atomic<bool> _isDownloading{false};
    bool _shouldDeleteDelegateWhenExit = false;
    // The delegate that `create` made; deleted with the manager, even after `setDelegate`
    // replaced it, while a delegate installed through `setDelegate` is never deleted here.
    AssetsManagerDelegateProtocol* _ownedDelegate = nullptr;
};

// libcurl callbacks of the two transfers. No exception leaves them: a failure reaches
// libcurl as a short count or a non-zero result, which fails the transfer.
size_t versionWriteFunc(void* ptr, size_t size, size_t nmemb, void* userdata);
size_t packageWriteFunc(void* ptr, size_t size, size_t nmemb, void* userdata);
int assetsManagerProgressFunc(void* ptr, double totalToDownload, double nowDownloaded, double totalToUpLoad,
                              double nowUpLoaded);

}  // namespace extension
}  // namespace cocos2d
