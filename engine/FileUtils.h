#pragma once

#include <string>
#include <vector>

namespace cocos2d {

// File look-up: the search paths in order, then the game folder.
class FileUtils {
public:
    static FileUtils* getInstance();

    // The game folder; relative search paths and names are taken from it.
    void setDefaultResourceRootPath(const std::string& path);
    const std::string& getDefaultResourceRootPath() const { return _defaultResRootPath; }

    // The application's Documents directory, ending in "/".
    void setWritablePath(const std::string& path);
    std::string getWritablePath() const { return _writablePath; }

    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }
    void setSearchPaths(const std::vector<std::string>& searchPaths) { _searchPaths = searchPaths; }

    // The full path of the first regular file found, or "" when there is none.
    std::string fullPathForFilename(const std::string& filename) const;
    bool isFileExist(const std::string& path) const;
    bool isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

    // Reads a file found through `fullPathForFilename`; false when none is found or readable.
    bool getContents(const std::string& filename, std::string* contents) const;

private:
    FileUtils() = default;

    std::string _defaultResRootPath;
    std::string _writablePath;
    std::vector<std::string> _searchPaths;
};

}  // namespace cocos2d
