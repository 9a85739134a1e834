// The update run: the worker that downloads and unpacks, and the unpacking itself.
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "device/NSFileManager.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "engine/UserDefault.h"
#include "libs/handle/UniqueDescriptor.h"
#include "libs/handle/UniqueHandle.h"
#include "update/AssetsManager.h"
#include "update/AssetsManagerDelegateProtocol.h"
#include "update/AssetsManagerLog.h"
#include "update/OpenFile.h"
#include "update/ZipPackage.h"

namespace cocos2d {
namespace extension {

namespace {

// The current entry of the archive.
using OpenZipEntry = handle::UniqueHandle<unzFile, unzCloseCurrentFile>;

constexpr size_t kNameBufferSize = 512;
constexpr size_t kChunkSize = 8192;

void appendLog(const std::string& text) { appendAssetsManagerLog(text.c_str()); }

// An entry may only land inside the storage path: no absolute name, no ".." level, and a
// file entry's last level names a file.
bool isSafeEntryName(const std::string& name) {
    if (name[0] == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(start, slash - start, "..") == 0) return false;
        start = slash + 1;
    }
    const size_t last = name.rfind('/') + 1;
    return name.back() == '/' || name.compare(last, std::string::npos, ".") != 0;
}

bool isSameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The levels of `name` before `end`, "." and empty ones left out (the file system skips
// them too), each with where it ends in `name`.
std::vector<std::pair<std::string, size_t>> levelsOf(const std::string& name, size_t end) {
    std::vector<std::pair<std::string, size_t>> levels;
    for (size_t start = 0; start < end;) {
        const size_t slash = std::min(name.find('/', start), name.size());
        std::string level = name.substr(start, slash - start);
        start = slash + 1;
        if (!level.empty() && level != ".") levels.emplace_back(std::move(level), slash);
    }
    return levels;
}

enum class Missing { Create, Fail };

// Opens the folder `name` of the open folder `parent`, for the levels below it; `*created`
// tells whether it is new. A link, a file or anything else that stands there gives way to a
// new folder (a link is removed, never followed), unless it is the package being read.
handle::UniqueDescriptor openFolder(int parent, const char* name, Missing missing, const struct stat& package,
                                    bool* created) {
    *created = false;
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return handle::UniqueDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (isSameFile(st, package) || ::unlinkat(parent, name, 0) != 0) return handle::UniqueDescriptor();
    } else if (errno != ENOENT || missing == Missing::Fail) {
        return handle::UniqueDescriptor();
    }
    if (::mkdirat(parent, name, 0777) != 0) return handle::UniqueDescriptor();
    *created = true;
    handle::UniqueDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // explicit bits instead of clearing the process-wide mask, which other threads use
    if (folder) ::fchmod(folder.get(), 0777);
    return folder;
}

// Opens the folder that holds the last level of the entry `name`, the one that starts at
// `leafAt`, level by level from `storage`. A file entry makes the folders on its way, each
// logged; a directory entry makes only its own level, so one missing on its way fails it.
// None after logging the failure.
handle::UniqueDescriptor openParentFolder(int storage, const std::string& storagePath, const std::string& name,
                                          size_t leafAt, const struct stat& package) {
    const bool isDirectory = name.back() == '/';
    handle::UniqueDescriptor folder(::fcntl(storage, F_DUPFD_CLOEXEC, 0));
    std::string path = storagePath;
    for (const auto& [level, slash] : levelsOf(name, leafAt)) {
        if (!folder) break;
        path = storagePath + name.substr(0, slash);
        bool created = false;
        folder = openFolder(folder.get(), level.c_str(), isDirectory ? Missing::Fail : Missing::Create, package,
                            &created);
        if (created && folder) appendLog("create directory " + path);
    }
    if (!folder) appendLog("can not create directory " + (isDirectory ? storagePath + name : path));
    return folder;
}

// Creates the file `leaf` of `folder` for an entry's data. A folder that stands there goes
// with what it holds; a link, a FIFO or anything else that is no regular file is removed,
// never followed nor opened (a FIFO would hold the worker for good). None after logging the
// failure, also when `leaf` is the package itself.
OpenFile createDestination(int folder, const std::string& leaf, const struct stat& package, const std::string& name,
                           const std::string& destination) {
    struct stat inTheWay;
    if (::fstatat(folder, leaf.c_str(), &inTheWay, AT_SYMLINK_NOFOLLOW) == 0) {
        if (isSameFile(inTheWay, package)) {
            appendLog("unsafe entry name " + name);
            return OpenFile();
        }
        if (!S_ISREG(inTheWay.st_mode) && !NSFileManager::defaultManager().removeItemAt(folder, leaf.c_str())) {
            appendLog("can not open destination file " + destination);
            return OpenFile();
        }
    }
    // O_NOFOLLOW: a link put there since it was looked at is never written through
    OpenFile file = openFileOnDescriptor(
        ::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666), "wb");
    if (!file) appendLog("can not open destination file " + destination);
    return file;
}

// What the package itself has laid out so far, by path below the storage path ("." and
// empty levels left out). What stands in an entry's way gives way only when an earlier
// version left it: a package that needs one path as a file and as a folder contradicts
// itself, and unpacking it would drop one of its own entries.
struct Layout {
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> folders;
};

// Takes the entry `name` into `layout`; false after logging the failure when it contradicts
// an earlier entry.
bool fitsLayout(Layout& layout, const std::string& storagePath, const std::string& name) {
    const bool isDirectory = name.back() == '/';
    std::vector<std::string> levels;  // each the path up to and including a level
    for (const auto& [level, end] : levelsOf(name, name.size()))
        levels.push_back(levels.empty() ? level : levels.back() + "/" + level);
    for (size_t i = 0; i < levels.size(); ++i) {
        const bool isFile = !isDirectory && i + 1 == levels.size();
        if (isFile ? layout.folders.count(levels[i]) > 0 : layout.files.count(levels[i]) > 0) {
            appendLog(isFile ? "can not open destination file " + storagePath + name
                             : "can not create directory " + storagePath + levels[i]);
            return false;
        }
    }
    for (size_t i = 0; i < levels.size(); ++i)
        (!isDirectory && i + 1 == levels.size() ? layout.files : layout.folders).insert(levels[i]);
    return true;
}

// Copies the open entry of `size` bytes into `file`; false after logging the failure.
bool copyEntry(unzFile zip, const char* name, const unz_file_info64& info, ZPOS64_T size, OpenFile file,
               const std::string& destination) {
    // minizip checks the checksum only of an entry whose size it knows
    const bool verifyChecksum = size != info.uncompressed_size;
    char buffer[kChunkSize];
    ZPOS64_T copied = 0;
    uLong checksum = crc32(0L, Z_NULL, 0);
    for (;;) {
        const int count = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (count < 0) {
            appendLog("can not read zip file " + std::string(name) + ", error code is " + std::to_string(count));
            return false;
        }
        if (count == 0) {
            // minizip checks the checksum only of an entry read to its full size: data that
            // ends early is damage it would let through
            const int damage = copied != size                                ? UNZ_BADZIPFILE
                               : verifyChecksum && checksum != info.crc ? UNZ_CRCERROR
                                                                          : UNZ_OK;
            if (damage == UNZ_OK) break;
            appendLog("can not read zip file " + std::string(name) + ", error code is " + std::to_string(damage));
            return false;
        }
        copied += static_cast<ZPOS64_T>(count);
        if (verifyChecksum) checksum = crc32(checksum, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(count));
        if (std::fwrite(buffer, 1, static_cast<size_t>(count), file.get()) != static_cast<size_t>(count)) {
            file.close();
            appendLog("can not write destination file " + destination);
            return false;
        }
    }
    if (file.close() != 0) {
        appendLog("can not write destination file " + destination);
        return false;
    }
    return true;
}

// minizip can not open an archive without entries: its search for the end record never
// looks at the first byte of the file, where such an archive has it.
bool isArchiveWithoutEntries(const std::string& path) {
    unsigned char record[22];
    OpenFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    const size_t count = std::fread(record, 1, sizeof record, file.get());
    file.close();
    return count == sizeof record && std::memcmp(record, "PK\5\6", 4) == 0 && record[8] == 0 && record[9] == 0 &&
           record[10] == 0 && record[11] == 0;
}

}  // namespace

void AssetsManager::update() {
    if (_isDownloading) return;
    _isDownloading = true;
    if (_versionFileUrl.empty() || _packageUrl.empty() || !runVersionCheck()) {
        _isDownloading = false;
        return;
    }
    UserDefault* records = UserDefault::getInstance();
    _downloadedVersion = records->getStringForKey(keyOfDownloadedVersion().c_str());
    if (!_downloadedVersion.empty() && _downloadedVersion != _version) {
        // The download overwrites the kept package: it no longer holds that version.
        records->setStringForKey(keyOfDownloadedVersion().c_str(), "");
        records->flush();
    }

    // The run's own reference: the worker's last posted call gives it back.
    retain();
    // A worker that can't start leaves the manager as it was before the run.
    const auto abandonRun = [this] {
        _isDownloading = false;
        _curl.close();
        release();
    };
    try {
        std::thread(&AssetsManager::downloadAndUncompress, this).detach();
    } catch (const std::system_error& error) {
        abandonRun();
        // the caller learns what failed, with the platform's error number
        throw std::system_error(error.code(), "thread constructor failed");
    } catch (...) {
        abandonRun();  // no memory for the thread's state
        throw;
    }
}

void AssetsManager::downloadAndUncompress() {
    bool havePackage = true;
    if (_downloadedVersion == _version) {
        // this version's package is on disk already
        _curl.close();
    } else if (!downLoad()) {
        havePackage = false;  // the download has posted its error
    }

    if (havePackage) {
        // Whatever stops the unpacking part way (a failure, a kill, a quit) leaves files of
        // two versions: until the success call no version counts as installed, so that the
        // next run installs whichever version the server offers, whole.
        if (recordUnpackingStart(_downloadedVersion != _version) && uncompress()) {
            post(
                [this, versionKey = keyOfVersion(), downloadedKey = keyOfDownloadedVersion(), version = _version,
                 storagePath = _storagePath] {
                    UserDefault* records = UserDefault::getInstance();
                    records->setStringForKey(versionKey.c_str(), version);
                    records->setStringForKey(downloadedKey.c_str(), "");
                    records->flush();
                    putInFrontOfSearchPaths(storagePath);
                    std::remove((storagePath + kTemporaryPackageName).c_str());
                    if (_delegate) _delegate->onSuccess();
                },
                false);
        } else {
            // A package that does not unpack is fetched afresh by the next run instead of
            // failing again for as long as the server offers its version. The files already
            // written stay. Removed here, while no other run can write the file.
            std::remove((_storagePath + kTemporaryPackageName).c_str());
            post(
                [this, downloadedKey = keyOfDownloadedVersion()] {
                    UserDefault* records = UserDefault::getInstance();
                    records->setStringForKey(downloadedKey.c_str(), "");
                    records->flush();
                    if (_delegate) _delegate->onError(ErrorCode::UNCOMPRESS);
                },
                false);
        }
    }

    _isDownloading = false;
    // Last: the manager lives until every call of this run has run on the main thread.
    Director::getInstance()->getScheduler()->performFunctionInCocosThread([this] { release(); });
}

bool AssetsManager::recordUnpackingStart(bool downloaded) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        bool written = false;
    };
    auto outcome = std::make_shared<Outcome>();
    // The call takes the run's values now: once the flag is clear a new run may change them.
    post(
        [outcome, versionKey = keyOfVersion(), downloadedKey = keyOfDownloadedVersion(), version = _version,
         downloaded] {
            UserDefault* records = UserDefault::getInstance();
            if (downloaded) records->setStringForKey(downloadedKey.c_str(), version);
            records->setStringForKey(versionKey.c_str(), "");
            const bool written = records->flush();
            std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->done = true;
            outcome->written = written;
            outcome->ran.notify_one();
        },
        false);
    // No file is unpacked before the store on disk names no version.
    std::unique_lock<std::mutex> lock(outcome->mutex);
    outcome->ran.wait(lock, [&] { return outcome->done; });
    return outcome->written;
}

bool AssetsManager::uncompress() {
    const std::string packagePath = _storagePath + kTemporaryPackageName;
    ZipPackage zip(packagePath);
    if (!zip && isArchiveWithoutEntries(packagePath)) {
        appendLog("start uncompressing");
        appendLog("end uncompressing");
        return true;
    }
    if (!zip) {
        appendLog("can not open downloaded zip file " + packagePath);
        return false;
    }
    // an entry written over the package would change it while it is read
    struct stat package {};
    ::stat(packagePath.c_str(), &package);
    unz_global_info globalInfo;
    if (unzGetGlobalInfo(zip.get(), &globalInfo) != UNZ_OK || !zip.countsEveryEntry(globalInfo.number_entry)) {
        appendLog("can not read file global info of " + packagePath);
        return false;
    }
    // Every level below is opened relative to the one above, without following a link.
    const handle::UniqueDescriptor storage(
        ::open(_storagePath.empty() ? "." : _storagePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!storage) {
        appendLog("can not create directory " + _storagePath);
        return false;
    }

    appendLog("start uncompressing");
    Layout layout;
    for (uLong i = 0; i < globalInfo.number_entry; ++i) {
        // the 64-bit information: a zip64 entry has its real sizes only there
        unz_file_info64 fileInfo;
        char nameBuffer[kNameBufferSize];
        std::optional<ZPOS64_T> size;
        if (unzGetCurrentFileInfo64(zip.get(), &fileInfo, nameBuffer, sizeof nameBuffer, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            !(size = zip.mendSizes(&fileInfo, nameBuffer, sizeof nameBuffer))) {
            appendLog("can not read file info");
            return false;
        }
        // A name that does not fit is not used cut short.
        if (fileInfo.size_filename >= kNameBufferSize) {
            appendLog("entry name too long in " + packagePath);
            return false;
        }
        if (fileInfo.size_filename == 0) {
            appendLog("empty entry name in " + packagePath);
            return false;
        }
        const std::string name(nameBuffer);
        const std::string destination = _storagePath + name;
        if (name.size() != fileInfo.size_filename || !isSafeEntryName(name)) {
            appendLog("unsafe entry name " + name);
            return false;
        }

        if (!fitsLayout(layout, _storagePath, name)) return false;

        // the last level: a directory entry's own folder, or a file entry's file
        const bool isDirectory = name.back() == '/';
        const size_t leafAt = name.rfind('/', name.size() - 1 - isDirectory) + 1;
        const std::string leaf = name.substr(leafAt, name.size() - leafAt - isDirectory);
        const handle::UniqueDescriptor parent = openParentFolder(storage.get(), _storagePath, name, leafAt, package);
        if (!parent) return false;

        // closed after a directory entry as after a file entry; the close tells a checksum mismatch
        OpenZipEntry entry;
        if (isDirectory) {
            bool created = false;
            if (!leaf.empty() && leaf != "." &&
                !openFolder(parent.get(), leaf.c_str(), Missing::Create, package, &created)) {
                appendLog("can not create directory " + destination);
                return false;
            }
            entry = OpenZipEntry(zip.get());
        } else {
            if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
                appendLog("can not open file " + name);
                return false;
            }
            entry = OpenZipEntry(zip.get());
            OpenFile file = createDestination(parent.get(), leaf, package, name, destination);
            if (!file || !copyEntry(zip.get(), nameBuffer, fileInfo, *size, std::move(file), destination))
                return false;
        }
        // The checksum is only known once the whole entry is read: a mismatch is damage.
        const int closed = entry.close();
        if (closed == UNZ_CRCERROR) {
            appendLog("can not read zip file " + name + ", error code is " + std::to_string(closed));
            return false;
        }

        if (i + 1 < globalInfo.number_entry && unzGoToNextFile(zip.get()) != UNZ_OK) {
            appendLog("can not read next file");
            return false;
        }
    }
    appendLog("end uncompressing");
    return true;
}

bool AssetsManager::createDirectory(const char* path) {
    if (::mkdir(path, 0777) == 0) {
        // explicit bits instead of clearing the process-wide mask, which other threads use
        ::chmod(path, 0777);
        return true;
    }
    if (errno != EEXIST) return false;
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace extension
}  // namespace cocos2d
