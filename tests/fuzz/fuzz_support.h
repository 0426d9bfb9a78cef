// What the fuzz targets share: a private data directory for the process
// (removed at exit) and a quiet log, set up once before the first input.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/config.h"
#include "engine/log.h"

namespace fuzz {

inline const std::string& privateDataDir() {
  static const std::string dir = [] {
    // In memory when the system offers it: the targets that write files
    // would otherwise spend their time waiting for the disk.
    char shm[] = "/dev/shm/orv-fuzz-XXXXXX", tmp[] = "/tmp/orv-fuzz-XXXXXX";
    const char* made = mkdtemp(shm);
    if (!made) made = mkdtemp(tmp);
    std::string path = made ? std::string(made) + "/" : std::string("/tmp/");
    eng::config::set("data.dir", path);
    eng::setLogQuiet(true);
    return path;
  }();
  static const bool cleanup = [] {
    return atexit([] {
      std::error_code ec;
      if (dir != "/tmp/") std::filesystem::remove_all(dir, ec);
    }) == 0;
  }();
  (void)cleanup;
  return dir;
}

}  // namespace fuzz
