// What the fuzz targets share: a private data directory for the process and
// a quiet log, set up once before the first input.
#pragma once
#include <stdlib.h>

#include <string>

#include "engine/config.h"
#include "engine/log.h"

namespace fuzz {

inline const std::string& privateDataDir() {
  static const std::string dir = [] {
    char path[] = "/tmp/orv-fuzz-XXXXXX";
    std::string made = mkdtemp(path) ? std::string(path) + "/" : std::string("/tmp/");
    eng::config::set("data.dir", made);
    eng::setLogQuiet(true);
    return made;
  }();
  return dir;
}

}  // namespace fuzz
