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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/image.h"
#include "hosts/common/commands.h"
#include "hosts/common/save_flags.h"
#include "image/exif.h"
#include "image/orientation.h"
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
  // The names come from the same Resampler table that knownFilter searches, so the help lists just
  // what --filter accepts.
  for (int i = 0; i < Resampler::get_filter_num(); ++i) std::fprintf(to, " %s", Resampler::get_filter_name(i));
  std::fprintf(to, "\n%s", kSaveFlagsUsage);
  std::fprintf(to, "Exit code 2 on bad usage or an unreadable IN, 1 when OUT cannot be written.\n");
}

// The match is exact and case-sensitive: "Lanczos3" is refused although "lanczos3" is a filter.
bool knownFilter(const std::string& name) {
  for (int i = 0; i < Resampler::get_filter_num(); ++i) {
    if (name == Resampler::get_filter_name(i)) return true;
  }
  return false;
}

bool endsWithPng(const std::string& path) {
  // Without this check, size() - 4 would wrap around for a shorter path and substr would throw.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // The cast is needed because tolower is undefined for negative values, which bytes of a
  // non-ASCII name can be where char is signed. "A.PNG" gives ".png" here.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// `fmt` must hold exactly one %s, which `what` fills; fixed messages therefore pass "%s" as the
// format. Returns 2 so that callers can return the call itself.
int usageError(const char* fmt, const char* what) {
  std::fprintf(stderr, "orvella resize: ");
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, "\n");
  resizeUsage(stderr);
  return 2;
}

}  // namespace

// Arguments are checked completely before IN is opened, so a usage error costs no decoding. From
// then on `image` is an owning raw pointer: the turning and resampling steps each return the
// pointer to go on with, and every return after the decoding deletes it first.
int cmdResize(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string filter = "lanczos3";
  long longSide = 0;
  bool haveLongSide = false;
  SaveFlags saveFlags;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Zero means the argument is no save flag and is tried below; a negative result ends the
    // command with the usage code.
    if (int taken = parseSaveFlag("resize", argc, argv, i, saveFlags)) {
      if (taken < 0) return 2;
      continue;
    }
    if (a == "--help" || a == "-h") {
      resizeUsage(stdout);
      return 0;
    }
    std::string value;
    // Both spellings are taken. For "--long-side=800" the '=' is at index 11 and the value is
    // "800"; without '=' the next argument is consumed as the value, even if it starts with a
    // dash.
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
        // strtol sets errno on overflow but never clears it, so an older error would otherwise
        // reject a good number.
        errno = 0;
        longSide = std::strtol(value.c_str(), &end, 10);
        // An empty value needs its own test, since strtol then leaves *end at the terminator, as
        // after a full parse. "800px" fails on *end, which is 'p'.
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
  std::ifstream f(in, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "orvella resize: cannot read %s: %s\n", in.c_str(), std::strerror(errno));
    return 2;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto* image = new eng::Image;
  if (!image->initWithEncoded(bytes) || !image->hasPixels()) {
    delete image;
    std::fprintf(stderr, "orvella resize: %s is not a JPEG or PNG photo that can be decoded\n", in.c_str());
    return 2;
  }
  EXIFInfo exif;
  // Both readers need the encoded bytes, so they run before the buffer is released.
  readExifInfo(exif, bytes.data(), bytes.size());
  const PhotoMetadata metadata = readPhotoMetadata(bytes.data(), bytes.size());
  // Assigning a new vector gives the memory back before the turning and resampling; clear() would
  // keep the capacity.
  bytes = std::vector<uint8_t>();
  // Width and height are taken after this, so a 4000x3000 photo with orientation 6 counts as
  // 3000x4000.
  image = exifRotateImage(image, exif.Orientation);
  const int w = image->width(), h = image->height();
  if (w > Resampler::MAX_DIMENSION || h > Resampler::MAX_DIMENSION) {
    delete image;
    std::fprintf(stderr, "orvella resize: %s is %dx%d; sides above %d pixels cannot be resampled\n", in.c_str(), w, h,
                 Resampler::MAX_DIMENSION);
    return 2;
  }

  image = resample(image, int(longSide), filter.c_str());
  const bool png = endsWithPng(out);
  eng::codec::EncodeOptions options;
  options.quality = saveFlags.quality;
  options.chroma444 = saveFlags.chroma444();
  // Must follow the resampling, because the metadata records the final size.
  addSavedMetadata(metadata, {image->width(), image->height(), saveFlags.stripLocation, saveFlags.stripMetadata},
                   png, options);
  const bool written = image->saveToFile(out, !png, options);
  // Read before the delete, for the summary line.
  const int ow = image->width(), oh = image->height();
  delete image;
  if (!written) {
    std::fprintf(stderr, "orvella resize: cannot write %s\n", out.c_str());
    return 1;
  }
  const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  std::printf("%s %dx%d -> %s %dx%d (%s, %ld ms)\n", in.c_str(), w, h, out.c_str(), ow, oh, filter.c_str(), ms);
  return 0;
}
