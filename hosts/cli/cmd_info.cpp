// orvella info PHOTO: the EXIF record of a photo as JSON, with the parse
// result code, and its decoded size before and after the EXIF orientation.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/image.h"
#include "hosts/common/commands.h"
#include "hosts/common/tool_options.h"
#include "image/exif.h"
#include "image/open_upright.h"
#include "image/photo_metadata.h"

namespace {

// The caller picks the stream: help that was asked for goes to results(), while a usage error
// sends the same text to stderr and keeps standard output for the JSON.
void infoUsage(FILE* to) {
  std::fprintf(to,
               "usage: orvella info [-v] [--log FILE] [--] PHOTO\n"
               "\n"
               "Prints the photo's EXIF record as JSON (a PNG's from its eXIf chunk):\n"
               "every field, the parse result\n"
               "(0 parsed, 1982 not a JPEG, 1983 no EXIF, 1984 unknown byte order,\n"
               "1985 corrupt), and the decoded size before and after the EXIF\n"
               "orientation is applied, and whether it has an ICC colour profile and its\n"
               "description. PHOTO is relative to the working directory (- reads\n"
               "standard input); only a regular file of at most the input.max_bytes\n"
               "setting (1 GiB) is read.\n");
  std::fputs(kCommonOptionsUsage, to);
  std::fputs(kExitCodesUsage, to);
}

std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      // The escape is six characters and a terminator, which fits the eight bytes.
      char tmp[8];
      std::snprintf(tmp, sizeof tmp, "\\u%04x", c);
      out += tmp;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string sizeJson(int width, int height, int channels) {
  return "{\"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) +
         ", \"channels\": " + std::to_string(channels) + "}";
}

// The EXIF object is indented one more level inside the outer object.
std::string indent(const std::string& json) {
  std::string out;
  for (char c : json) {
    out += c;
    // The first line gets no indent, because it follows the "exif" key on the same line.
    if (c == '\n') out += "  ";
  }
  return out;
}

}  // namespace

int cmdInfo(int argc, char** argv) {
  std::vector<std::string> args;
  CommonOptions common;
  bool names = false;  // after --
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // After -- each argument is a photo name, even one that starts with a dash or a second --. A
    // lone - is a name too, for standard input.
    if (names || a == "-" || a.empty() || a[0] != '-') {
      args.push_back(a);
    } else if (a == "--") {
      names = true;
    } else if (isHelpOption(a)) {
      infoUsage(results());
      return kExitDone;
    } else if (int taken = parseCommonOption("info", argc, argv, i, common)) {
      if (taken < 0) return kExitUsage;
    } else {
      std::fprintf(stderr, "orvella info: unknown option %s\n", a.c_str());
      infoUsage(stderr);
      return kExitUsage;
    }
  }
  if (args.size() != 1) {
    std::fprintf(stderr, args.empty() ? "orvella info: no photo given\n" : "orvella info: expects one photo\n");
    infoUsage(stderr);
    return kExitUsage;
  }
  if (!routeLog("info", common)) return kExitUsage;
  const std::string& path = args[0];
  std::vector<uint8_t> bytes;
  if (!readInputFile("info", path, bytes)) return kExitUsage;

  const UprightPhoto photo = openUpright(bytes.data(), bytes.size());
  if (!photo.decoded()) {
    std::fprintf(stderr, "orvella info: %s is not a JPEG or PNG photo that can be decoded\n", inputName(path).c_str());
    return 2;
  }
  const std::vector<uint8_t> icc = photo.metadata.iccProfile();
  const std::string iccJson = "{\"present\": " + std::string(icc.empty() ? "false" : "true") +
                              ", \"description\": " + jsonText(iccDescription(icc)) + "}";
  // The stored size is the one before turning, the other is read from the turned image. A
  // 4000x3000 photo with orientation 6 gives 4000x3000 here and 3000x4000 below.
  const std::string decoded = sizeJson(photo.storedWidth, photo.storedHeight, photo.storedChannels);
  const std::string oriented = sizeJson(photo.width(), photo.height(), photo.image->channels());

  // The temporary strings behind these c_str() calls live until the whole fprintf call has ended.
  std::fprintf(results(), "{\n  \"file\": %s,\n  \"bytes\": %zu,\n  \"exif\": %s,\n  \"icc\": %s,\n  \"decoded\": %s,\n"
              "  \"oriented\": %s\n}\n",
              jsonText(path).c_str(), bytes.size(), indent(exifToJson(photo.exif, photo.exifCode)).c_str(), iccJson.c_str(),
              decoded.c_str(), oriented.c_str());
  return 0;
}
