// The package download of an update run; runs on the run's worker thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "libs/storefile/StoreFile.h"
#include "update/AssetsManager.h"
#include "update/AssetsManagerDelegateProtocol.h"
#include "update/AssetsManagerLog.h"
#include "update/OpenFile.h"

namespace cocos2d {
namespace extension {

namespace {

// The last download percent computed by any manager in the process; never reset.
std::atomic<int> s_progressPercent{0};

// Truncated toward zero; 0/0 (size not known yet) gives 0, out of range gives the bound.
int percentOf(double nowDownloaded, double totalToDownload) {
    const double percent = nowDownloaded / totalToDownload * 100.0;
    if (std::isnan(percent)) return 0;
    if (percent >= 2147483647.0) return INT_MAX;
    if (percent <= -2147483648.0) return INT_MIN;
    return static_cast<int>(percent);
}

// The package file, never opened through a link at its name and never waiting on a FIFO
// there: what lies at the name that is not a regular file or a folder (put there by anyone
// but this run) is removed and a plain file made in its place, so the download never writes
// the file a link points to.
OpenFile openPackageFile(const std::string& path) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    storefile::Opened opened = storefile::open(path, flags, 0666);
    struct stat st;
    if (opened.state == storefile::State::damaged && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
        ::unlink(path.c_str()) == 0)
        opened = storefile::open(path, flags, 0666);
    return openFileOnDescriptor(opened.state == storefile::State::ok ? opened.fd.release() : -1, "wb");
}

}  // namespace

size_t packageWriteFunc(void* ptr, size_t size, size_t nmemb, void* userdata) {
    const size_t written = std::fwrite(ptr, size, nmemb, static_cast<FILE*>(userdata));
    try {
        appendAssetsManagerLog(("downloadPackege " + std::to_string(static_cast<int>(size * nmemb)) + "/" +
                                std::to_string(static_cast<int>(written)))
                                   .c_str());
    } catch (...) {
        return 0;  // no exception may unwind through libcurl: a short count fails the transfer
    }
    // fewer than received makes libcurl fail the transfer
    return written;
}

int assetsManagerProgressFunc(void* ptr, double totalToDownload, double nowDownloaded, double, double) {
    auto* manager = static_cast<AssetsManager*>(ptr);
    const int percent = percentOf(nowDownloaded, totalToDownload);
    if (percent == s_progressPercent.load()) return 0;
    s_progressPercent.store(percent);
    try {
        // Delivers the latest percent when it runs, so notifications that pile up between
        // two frames all carry the same value.
        manager->post(
            [manager] {
                if (manager->_delegate) manager->_delegate->onProgress(s_progressPercent.load());
            },
            false);
    } catch (...) {
        return 1;  // no exception may unwind through libcurl: a non-zero result aborts the transfer
    }
    return 0;
}

bool AssetsManager::downLoad() {
    const std::string packagePath = _storagePath + kTemporaryPackageName;
    OpenFile file = openPackageFile(packagePath);
    std::string status;
    bool ok = false;
    {
        // The check's handle, released on every path before the package file is closed.
        TransferHandle curl = std::move(_curl);
        if (!file) {
            postError(ErrorCode::CREATE_FILE, false);
            return false;
        }

        curl_easy_setopt(curl.get(), CURLOPT_URL, _packageUrl.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, packageWriteFunc);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file.get());
        setSharedTransferOptions(curl.get(), assetsManagerProgressFunc, this);

        if (curl_easy_perform(curl.get()) != CURLE_OK) {
            postError(ErrorCode::NETWORK, false);
            return false;
        }
        ok = answeredOk(curl.get(), &status);
    }

    if (ok) {
        const long stored = std::ftell(file.get());
        // The last buffered bytes reach the disk only now: a package cut short here would
        // be recorded as downloaded and fail every later unpacking.
        if (file.close() != 0) {
            postError(ErrorCode::CREATE_FILE, false);
            appendAssetsManagerLog(("can not write package file " + packagePath).c_str());
            return false;
        }
        appendAssetsManagerLog(("succeed downloading package " + _packageUrl + " " + std::to_string(static_cast<int>(stored))).c_str());
        return true;
    }

    postError(ErrorCode::HTTP_ERROR, false);
    appendAssetsManagerLog(("download package code http error code is " + status).c_str());
    return false;
}

}  // namespace extension
}  // namespace cocos2d
