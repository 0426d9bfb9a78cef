// File access for the engine and the core: the asset search path (read-only
// application files), whole-file reads, the writable data directory and
// atomic writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace eng::files {

// Asset search path, searched in order. The default is the "assets" folder
// next to the executable's ../ (the build tree) and ORVELLA_ASSETS if set.
void setSearchPaths(const std::vector<std::string>& paths);
void addSearchPath(const std::string& path);
const std::vector<std::string>& searchPaths();

// Absolute path of an asset or file: absolute paths are returned as they are;
// relative ones are looked up along the search path. Empty when not found.
std::string fullPath(const std::string& name);
bool exists(const std::string& nameOrPath);

// Whole-file reads. A missing file gives empty content and one log line.
std::string readText(const std::string& nameOrPath);
std::vector<uint8_t> readBytes(const std::string& nameOrPath);

// Writable directory for settings, analytics and the remote-config document;
// ends with "/" and exists after the first call.
std::string dataDir();

// Writes the bytes to a temporary file in the same folder, flushes it and
// renames it over `path`, so a crash or a full disk never leaves half a file.
bool writeAtomic(const std::string& path, const void* data, size_t length);
inline bool writeAtomic(const std::string& path, const std::string& text) {
  return writeAtomic(path, text.data(), text.size());
}

}  // namespace eng::files
