// orvella resize IN OUT --long-side N [--filter NAME]: the filtered resizing
// the editor applies on opening a photo, as a command. The photo is turned
// upright by its EXIF orientation first; the written file keeps the photo's
// metadata brought up to date (orientation 1, the new size).
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/image.h"
#include "hosts/common/commands.h"
#include "hosts/common/save_flags.h"
#include "image/exif.h"
#include "image/open_upright.h"
#include "image/photo_metadata.h"
#include "image/resampler.h"
#include "image/resize.h"

namespace {

void resizeUsage(FILE* to) {
  std::fprintf(to,
               "usage: orvella resize IN OUT --long-side N [--filter NAME] [--quality N] [--chroma 420|444]\n"
               "                        [--strip-location] [--strip-metadata]\n"
               "\n"
               "Turns IN upright by its EXIF orientation, scales it so that its longer\n"
               "side is N pixels (1 to 65535) and writes OUT: PNG when OUT ends in .png,\n"
               "JPEG (without alpha) for .jpg or .jpeg, with IN's metadata. The default\n"
               "filter is lanczos3; the filters are:\n ");
  for (int i = 0; i < Resampler::get_filter_num(); ++i) std::fprintf(to, " %s", Resampler::get_filter_name(i));
  std::fprintf(to,
               "\n%s"
               "IN and OUT are relative to the working directory. Only a regular file of at\n"
               "most the input.max_bytes setting (1 GiB) is read as IN, and an output of more\n"
               "pixels than a photo may have (image.max_pixels, 100000000) is refused before\n"
               "any work.\n"
               "Exit codes: 0 written; 1 OUT cannot be written; 2 bad usage, or IN missing,\n"
               "not a regular file, too large or not a photo, or the output too large.\n",
               kSaveFlagsUsage);
}

bool knownFilter(const std::string& name) {
  for (int i = 0; i < Resampler::get_filter_num(); ++i) {
    if (name == Resampler::get_filter_name(i)) return true;
  }
  return false;
}

bool endsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// The size resample() gives: the longer side becomes `longSide`, the other
// is scaled in single precision and truncated, and at least 1.
void outputSize(int w, int h, int longSide, long long& ow, long long& oh) {
  if (w > h) {
    ow = longSide;
    oh = (long long)(float(h) * (float(longSide) / float(w)));
  } else {
    oh = longSide;
    ow = (long long)(float(w) * (float(longSide) / float(h)));
  }
  if (ow < 1) ow = 1;
  if (oh < 1) oh = 1;
}

int usageError(const char* fmt, const char* what) {
  std::fprintf(stderr, "orvella resize: ");
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, "\n");
  resizeUsage(stderr);
  return 2;
}

}  // namespace

int cmdResize(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string filter = "lanczos3";
  long longSide = 0;
  bool haveLongSide = false;
  SaveFlags saveFlags;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (int taken = parseSaveFlag("resize", argc, argv, i, saveFlags)) {
      if (taken < 0) return 2;
      continue;
    }
    if (a == "--help" || a == "-h") {
      resizeUsage(stdout);
      return 0;
    }
    std::string value;
    bool isLong = a == "--long-side" || a.rfind("--long-side=", 0) == 0;
    bool isFilter = a == "--filter" || a.rfind("--filter=", 0) == 0;
    if (isLong || isFilter) {
      size_t eq = a.find('=');
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return usageError("%s needs a value", a.c_str());
      }
      if (isLong) {
        char* end = nullptr;
        errno = 0;
        longSide = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || errno || longSide < 1 || longSide > Resampler::MAX_DIMENSION)
          return usageError("--long-side wants a whole number from 1 to 65535, not '%s'", value.c_str());
        haveLongSide = true;
      } else {
        if (!knownFilter(value)) return usageError("unknown filter '%s'", value.c_str());
        filter = value;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option %s", a.c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return usageError("%s", "expects IN and OUT");
  if (!haveLongSide) return usageError("%s", "--long-side N is required");
  const std::string& in = positional[0];
  const std::string& out = positional[1];
  if (!savableExtension(out)) return usageError("%s must end in .jpg, .jpeg or .png", out.c_str());

  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> bytes;
  if (!readInputFile("resize", in, bytes)) return kExitUsage;
  // The output is refused before anything of its size (or the input's) is
  // allocated: its pixel count follows from the header alone, since turning
  // the photo upright only swaps the sides.
  int hw = 0, hh = 0;
  eng::ImageFormat format;
  if (eng::codec::readHeader(bytes.data(), bytes.size(), hw, hh, format) && hw > 0 && hh > 0) {
    long long ow = 0, oh = 0;
    outputSize(hw, hh, int(longSide), ow, oh);
    const long long maxPixels = eng::config::getInt("image.max_pixels", 100000000);
    if (ow * oh > maxPixels) {
      std::fprintf(stderr,
                   "orvella resize: %s at --long-side %ld would be %lldx%lld, %lld pixels, more than the %lld a "
                   "photo may have (setting image.max_pixels)\n",
                   in.c_str(), longSide, ow, oh, ow * oh, maxPixels);
      return kExitUsage;
    }
  }
  // The encoded file goes as soon as it has been read, before the turned
  // copy is made.
  UprightPhoto photo = openUpright(bytes.data(), bytes.size(), [&bytes](const UprightPhoto&) {
    bytes = std::vector<uint8_t>();
  });
  if (!photo.decoded()) {
    std::fprintf(stderr, "orvella resize: %s is not a JPEG or PNG photo that can be decoded\n", in.c_str());
    return kExitUsage;
  }
  const int w = photo.width(), h = photo.height();
  if (w > Resampler::MAX_DIMENSION || h > Resampler::MAX_DIMENSION) {
    std::fprintf(stderr, "orvella resize: %s is %dx%d; sides above %d pixels cannot be resampled\n", in.c_str(), w, h,
                 Resampler::MAX_DIMENSION);
    return kExitUsage;
  }

  const std::unique_ptr<eng::Image> image(resample(photo.image.release(), int(longSide), filter.c_str()));
  const bool png = endsWithPng(out);
  eng::codec::EncodeOptions options;
  options.quality = saveFlags.quality;
  options.chroma444 = saveFlags.chroma444();
  addSavedMetadata(photo.metadata, {image->width(), image->height(), saveFlags.stripLocation, saveFlags.stripMetadata},
                   png, options);
  const bool written = image->saveToFile(out, !png, options);
  const int ow = image->width(), oh = image->height();
  if (!written) {
    std::fprintf(stderr, "orvella resize: cannot write %s\n", out.c_str());
    return kExitFailed;
  }
  const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  std::printf("%s %dx%d -> %s %dx%d (%s, %ld ms)\n", in.c_str(), w, h, out.c_str(), ow, oh, filter.c_str(), ms);
  return 0;
}
