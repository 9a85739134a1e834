/*
 * Resolves file names against search paths and then the root folder, taking a candidate only if
 * stat shows a regular file, and reads a found file whole. Folders are stored with a trailing
 * slash so that names can be appended directly.
 */
#include "engine/FileUtils.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace cocos2d {

namespace {

std::string withSlash(const std::string& dir) {
    // An empty folder stays empty, so names under it resolve against the working directory.
    if (dir.empty() || dir.back() == '/') return dir;
    return dir + "/";
}

}  // namespace

FileUtils* FileUtils::getInstance() {
    static FileUtils* instance = new FileUtils();  // lives until the process ends
    return instance;
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) { _defaultResRootPath = withSlash(path); }

void FileUtils::setWritablePath(const std::string& path) { _writablePath = withSlash(path); }

bool FileUtils::isFileExist(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return "";
    // An absolute name skips every search path.
    if (isAbsolutePath(filename)) return isFileExist(filename) ? filename : "";
    for (const std::string& searchPath : _searchPaths) {
        std::string dir = withSlash(searchPath);
        // With root "/game/" and search path "hd", the name "logo.png" is tried as
        // "/game/hd/logo.png".
        if (!isAbsolutePath(dir)) dir = _defaultResRootPath + dir;
        std::string candidate = dir + filename;
        if (isFileExist(candidate)) return candidate;
    }
    // If no search path holds the file, the root folder itself is tried last.
    std::string candidate = _defaultResRootPath + filename;
    return isFileExist(candidate) ? candidate : "";
}

bool FileUtils::getContents(const std::string& filename, std::string* contents) const {
    std::string path = fullPathForFilename(filename);
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Only a stream error fails; an empty file gives an empty string and true. On any failure
    // *contents is left as it was.
    if (in.bad()) return false;
    *contents = std::move(buffer).str();
    return true;
}

}  // namespace cocos2d
