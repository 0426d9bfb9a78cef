// File access for the engine and the core: the asset search path (read-only
// application files), whole-file reads, the writable data directory and
// atomic writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace eng::files {

// Asset search path, searched in order. The default, built on first use:
//   1. $ORVELLA_ASSETS, if set;
//   2. the source tree's assets/ the program was built from, if it still
//      exists (skipped when ORVELLA_IGNORE_BUILD_ASSETS is set and not "0");
//   3. EXEDIR/../assets, beside a program copied next to its assets;
//   4. EXEDIR/../share/orvella, the installed assets of PREFIX/bin/orvella.
// EXEDIR is the folder of /proc/self/exe, so symlinks to the program work.
void setSearchPaths(const std::vector<std::string>& paths);
void addSearchPath(const std::string& path);
const std::vector<std::string>& searchPaths();

// Absolute path of an asset or file: absolute paths are returned as they are;
// relative ones are looked up along the search path. Empty when not found.
// Only for names the program asks for itself ("onboard.jpg", "settings.txt"):
// a path a user or a script names goes through userPath() instead, so a
// photo in the working directory is never mistaken for a bundled one.
std::string fullPath(const std::string& name);
bool exists(const std::string& nameOrPath);

// Whole-file reads. A missing file gives empty content and one log line.
std::string readText(const std::string& nameOrPath);
std::vector<uint8_t> readBytes(const std::string& nameOrPath);

// A path a user or a script named, made absolute against the working
// directory (never looked up among the assets). Empty stays empty.
std::string userPath(const std::string& path);

// Reads a file a user named, whole. Only regular files are opened (a folder,
// a FIFO or a device is refused without blocking), and files larger than
// `maxBytes` are refused before anything is read. On failure `error` says
// why in words ("is a directory", "No such file or directory" ...).
bool readUserFile(const std::string& path, std::vector<uint8_t>& out, std::string& error, uint64_t maxBytes);
// The size limit for photos a user hands in: setting "input.max_bytes",
// default 1 GiB.
uint64_t maxInputBytes();

// Removes the hidden temporaries of interrupted writes in `dir`: names that
// start with "." + ... + `marker` + "<pid>-<n>" (".photo.part-123-0.jpg" for
// marker ".part-") or, with `prefix` given, `prefix` + `marker` + "<pid>-<n>"
// ("user_defaults.json.tmp123-0"), whose process is gone. A live process's
// temporary (this one's included) is in use and stays. Returns the count
// removed.
int removeStaleTemporaries(const std::string& dir, const std::string& marker, const std::string& prefix = "");

// Writable directory for settings, analytics and the remote-config document;
// absolute (a relative "data.dir" is taken from the working directory), ends
// with "/" and exists after the first call.
std::string dataDir();

// Writes the bytes to a temporary file in the same folder, flushes it and
// renames it over `path`, so a crash or a full disk never leaves half a file.
bool writeAtomic(const std::string& path, const void* data, size_t length);
inline bool writeAtomic(const std::string& path, const std::string& text) {
  return writeAtomic(path, text.data(), text.size());
}

}  // namespace eng::files
