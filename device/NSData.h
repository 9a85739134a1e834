#pragma once

#include <string>

// Bytes, written to files.
class NSData {
public:
    explicit NSData(std::string bytes) : _bytes(std::move(bytes)) {}

    const std::string& bytes() const { return _bytes; }

    // Atomically: into a temporary file beside it, synced, then renamed over the path, so a
    // crash leaves either the old file or the new one. False when it could not be written,
    // with errno saying why.
    bool writeToFile(const std::string& path, bool atomically) const;

private:
    std::string _bytes;
};
