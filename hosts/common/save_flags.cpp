/*
 * Reads the options for saving photos one argument at a time and tells whether a path's extension
 * can be written. A command's argument loop calls parseSaveFlag with its own index; a result of 0
 * leaves index and flags untouched, so the caller can try the argument as something else.
 */
#include "hosts/common/save_flags.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

// The 92 and 95 here repeat SaveFlags::quality and chroma444(); change them together.
const char* const kSaveFlagsUsage =
    "  --quality N       JPEG quality from 1 to 100 (default 92)\n"
    "  --chroma 420|444  colour resolution: halved (420, the default below quality 95) or full\n"
    "                    (444, the default from quality 95 on)\n"
    "  --strip-location  leave the GPS data and the XMP location out of the saved photo\n"
    "  --strip-metadata  keep only the colour profile (the saved photo is upright anyway)\n";

int parseSaveFlag(const char* command, int argc, char** argv, int& i, SaveFlags& flags) {
  std::string a = argv[i];
  if (a == "--strip-location") {
    flags.stripLocation = true;
    return 1;
  }
  if (a == "--strip-metadata") {
    flags.stripMetadata = true;
    return 1;
  }
  // rfind at position 0 tests the prefix only, so "--quality=90" matches and "--qualityx" does
  // not.
  bool quality = a == "--quality" || a.rfind("--quality=", 0) == 0;
  bool chroma = a == "--chroma" || a.rfind("--chroma=", 0) == 0;
  if (!quality && !chroma) return 0;
  std::string value;
  size_t eq = a.find('=');
  if (eq != std::string::npos) {
    value = a.substr(eq + 1);
  } else if (i + 1 < argc) {
    // Moves the caller's index onto the value, so the loop's own step then passes it.
    value = argv[++i];
  } else {
    std::fprintf(stderr, "orvella %s: %s needs a value\n", command, a.c_str());
    return -1;
  }
  if (quality) {
    char* end = nullptr;
    long q = std::strtol(value.c_str(), &end, 10);
    // *end refuses trailing text such as "90x". An empty value needs its own test, as strtol stops
    // at its terminator too.
    if (value.empty() || *end || q < 1 || q > 100) {
      std::fprintf(stderr, "orvella %s: --quality wants a whole number from 1 to 100, not '%s'\n", command,
                   value.c_str());
      return -1;
    }
    flags.quality = int(q);
    return 1;
  }
  if (value != "420" && value != "444") {
    std::fprintf(stderr, "orvella %s: --chroma is 420 or 444, not '%s'\n", command, value.c_str());
    return -1;
  }
  flags.chroma = value;
  return 1;
}

bool savableExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "a.b/photo" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "jpg" || ext == "jpeg" || ext == "png";
}
