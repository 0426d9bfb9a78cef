// orvella resize IN OUT --long-side N [--filter NAME]: the filtered resizing
// the editor applies on opening a photo, as a command. The photo is turned
// upright by its EXIF orientation first; the written file keeps the photo's
// metadata brought up to date (orientation 1, the new size).
#include <unistd.h>

#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/files.h"
#include "engine/image.h"
#include "hosts/cli/batch.h"
#include "hosts/cli/photo_steps.h"
#include "hosts/common/commands.h"
#include "hosts/common/save_flags.h"
#include "hosts/common/tool_options.h"
#include "image/exif.h"
#include "image/open_upright.h"
#include "image/photo_metadata.h"
#include "image/resampler.h"
#include "image/resize.h"

namespace {

void resizeUsage(FILE* to) {
  std::fprintf(to,
               "usage: orvella resize [options] [--] IN OUT\n"
               "       orvella resize [options] -d OUTDIR [--] IN...\n"
               "       orvella resize [options] -o OUT [--] IN\n"
               "       options: --long-side N [--filter NAME] [--force] [--format jpeg|png]\n"
               "                [--quality N] [--chroma 420|444] [--strip-location] [--strip-metadata]\n"
               "                [-v] [--log FILE]\n"
               "\n"
               "Turns IN upright by its EXIF orientation, scales it so that its longer\n"
               "side is N pixels (1 to 65535) and writes OUT: PNG when OUT ends in .png,\n"
               "JPEG (without alpha) for .jpg or .jpeg, with IN's metadata. The written\n"
               "path is printed on standard output. IN - reads standard input; OUT -\n"
               "writes the photo to standard output, as --format says (default jpeg).\n"
               "An existing OUT is never replaced: a free name is picked next to it\n"
               "(OUT-1.jpg ...), unless --force; missing folders of OUT are made.\n"
               "The default filter is lanczos3; the filters are:\n ");
  // The names come from the same table that knownFilter() searches, so a filter added to Resampler
  // appears in the help and is accepted without a change here.
  for (int i = 0; i < Resampler::get_filter_num(); ++i) std::fprintf(to, " %s", Resampler::get_filter_name(i));
  std::fprintf(to, "\n  -d OUTDIR         many photos at once, in parallel: each is written as\n"
                   "                    OUTDIR/<its name> (a taken name gets -1, -2 ..., nothing is\n"
                   "                    replaced); one that fails is reported and the others go on.");
  std::fprintf(to,
               "\n%s"
               "  -o OUT            OUT as an option\n"
               "  --force           replace OUT when it exists\n"
               "  --format jpeg|png the format of OUT - (a named OUT's extension decides its own)\n"
               "%s"
               "IN and OUT are relative to the working directory. Only a regular file of at\n"
               "most the input.max_bytes setting (1 GiB) is read as IN, and an output of more\n"
               "pixels than a photo may have (image.max_pixels, 100000000) is refused before\n"
               "any work.\n",
               kSaveFlagsUsage, kCommonOptionsUsage);
  std::fputs(kExitCodesUsage, to);
}

// The match is exact and case-sensitive. It is made while the options are parsed, because
// resized() hands the name to resample() without looking at it again.
bool knownFilter(const std::string& name) {
  for (int i = 0; i < Resampler::get_filter_num(); ++i) {
    if (name == Resampler::get_filter_name(i)) return true;
  }
  return false;
}

// Decides between PNG and JPEG for a named OUT, in any letter case: "a.PNG" counts as PNG, and
// whatever else comes in counts as JPEG. The cast to unsigned char is needed since std::tolower is
// undefined for negative values.
bool endsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// The size resample() gives: the longer side becomes `longSide`, the other
// is scaled in single precision and truncated, and at least 1.
void outputSize(int w, int h, int longSide, long long& ow, long long& oh) {
  // For 4000x3000 and a long side of 1000 the factor is 0.25, giving 1000x750; 3000x4000 takes the
  // other branch and gives 750x1000. A square photo also goes through the other branch.
  if (w > h) {
    ow = longSide;
    oh = (long long)(float(h) * (float(longSide) / float(w)));
  } else {
    oh = longSide;
    ow = (long long)(float(w) * (float(longSide) / float(h)));
  }
  // A very narrow photo can truncate to nothing: 10000x5 at a long side of 100 gives 0.05, so 0,
  // which is raised to 1.
  if (ow < 1) ow = 1;
  if (oh < 1) oh = 1;
}

// Writes the encoded photo through a hidden temporary next to `out`, then
// under `out` or a free name beside it (or over it with `force`); `placed`
// is where it went. False with `error` ("cannot write OUT: why").
bool writeFile(const eng::Image& image, const std::string& out, bool png, bool force,
               const eng::codec::EncodeOptions& options, std::string& placed, std::string& error) {
  const std::string target = eng::files::userPath(out);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so `dir` is empty and `name` is the
  // whole target.
  const size_t slash = target.rfind('/');
  const std::string dir = target.substr(0, slash + 1), name = target.substr(slash + 1);
  std::string why;
  if (!makeFolders(dir, why)) {
    error = "cannot write " + out + ": " + why;
    return false;
  }
  // The name a killed save's temporary has, so that the next save removes
  // it; each thread of a batch has its own.
  static std::atomic<int> serial{0};
  // The name is split at its last dot, so `out` must have an extension; substr would throw on
  // npos. For "photo.jpg" in process 4321 the first temporary is ".photo.part-4321-0.jpg". It lies
  // in OUT's own folder, hence on the same file system as the final file.
  const size_t dot = name.rfind('.');
  const std::string temp = dir + "." + name.substr(0, dot) + ".part-" + std::to_string(::getpid()) + "-" +
                           std::to_string(serial++) + name.substr(dot);
  if (!image.saveToFile(temp, !png, options)) {
    // A failed save can leave part of a file behind, so the temporary is removed here as well as
    // when placing it fails.
    std::remove(temp.c_str());
    error = "cannot write " + out;
    return false;
  }
  if (!placeFile(temp, target, force, placed, why)) {
    std::remove(temp.c_str());
    error = "cannot write " + out + ": " + why;
    return false;
  }
  return true;
}

// The photo `bytes` hold (emptied), upright and resampled, with `options`
// carrying its metadata for the written size. Null with `o.error` and
// `code` set.
std::unique_ptr<eng::Image> resized(std::vector<uint8_t>& bytes, const std::string& in, bool png,
                                    const ResizeSettings& settings, eng::codec::EncodeOptions& options,
                                    ResizeOutcome& o, int& code) {
  const long longSide = settings.longSide;
  const SaveFlags& saveFlags = settings.saveFlags;
  // The code starts as the failure value and becomes kExitDone just before the image is returned,
  // so the early returns below only have to fill `o.error`.
  code = kExitUsage;
  // The output is refused before anything of its size (or the input's) is
  // allocated: its pixel count follows from the header alone, since turning
  // the photo upright only swaps the sides.
  int hw = 0, hh = 0;
  eng::ImageFormat inFormat;
  // When the header cannot be read this check is skipped, and openUpright() below decides whether
  // the photo can be used.
  if (eng::codec::readHeader(bytes.data(), bytes.size(), hw, hh, inFormat) && hw > 0 && hh > 0) {
    long long ow = 0, oh = 0;
    outputSize(hw, hh, int(longSide), ow, oh);
    const long long maxPixels = eng::config::getInt("image.max_pixels", 100000000);
    // The product needs 64 bits: 65535 x 65535 is 4294836225, too much for a 32-bit integer. With
    // the default limit, a 4000x3000 photo at a long side of 12000 would be 12000x9000, or
    // 108000000 pixels, and is refused. A result exactly at the limit passes.
    if (ow * oh > maxPixels) {
      o.error = in + " at --long-side " + std::to_string(longSide) + " would be " + std::to_string(ow) + "x" +
                std::to_string(oh) + ", " + std::to_string(ow * oh) + " pixels, more than the " +
                std::to_string(maxPixels) + " a photo may have (setting image.max_pixels)";
      return nullptr;
    }
  }
  // The encoded file goes as soon as it has been read, before the turned
  // copy is made.
  UprightPhoto photo = openUpright(bytes.data(), bytes.size(), [&bytes](const UprightPhoto&) {
    // Assigning a new vector gives the memory back, where clear() would keep the capacity. The
    // callback empties the caller's own vector, so `bytes` must not be used again after
    // openUpright().
    bytes = std::vector<uint8_t>();
  });
  if (!photo.decoded()) {
    o.error = inputName(in) + " is not a JPEG or PNG photo that can be decoded";
    return nullptr;
  }
  // These are the sides after turning, so a verbose line or a batch report compares input and
  // output in the same orientation.
  o.inWidth = photo.width();
  o.inHeight = photo.height();
  // The check above limits only the output. A large input scaled down to a small photo passes it,
  // so the input sides are tested separately before resampling.
  if (o.inWidth > Resampler::MAX_DIMENSION || o.inHeight > Resampler::MAX_DIMENSION) {
    o.error = in + " is " + std::to_string(o.inWidth) + "x" + std::to_string(o.inHeight) + "; sides above " +
              std::to_string(Resampler::MAX_DIMENSION) + " pixels cannot be resampled";
    return nullptr;
  }
  // release() gives up the decoded image, so `photo.image` is null from here on and only the other
  // members of `photo`, such as its metadata, may still be used.
  std::unique_ptr<eng::Image> image(resample(photo.image.release(), int(longSide), settings.filter.c_str()));
  options.quality = saveFlags.quality;
  options.chroma444 = saveFlags.chroma444();
  // This has to follow the resampling, because the metadata records the size of the new image, not
  // that of IN.
  addSavedMetadata(photo.metadata, {image->width(), image->height(), saveFlags.stripLocation, saveFlags.stripMetadata},
                   png, options);
  o.outWidth = image->width();
  o.outHeight = image->height();
  code = kExitDone;
  return image;
}

// Writes the encoded photo where OUT says: through a hidden temporary next
// to it and then under OUT or a free name beside it (or over OUT with
// --force), or through a private folder to standard output. The exit code.
int writeOutput(const eng::Image& image, const std::string& out, bool png, bool force,
                const eng::codec::EncodeOptions& options) {
  if (isStdStream(out)) {
    const std::string dir = privateTempDir();
    const std::string temp = dir + (png ? "photo.png" : "photo.jpg");
    const bool written = !dir.empty() && image.saveToFile(temp, !png, options) && copyToResults(temp);
    // errno is copied at once, since the clean-up calls below may change it before it is compared
    // with EPIPE.
    const int why = errno;
    std::remove(temp.c_str());
    // rmdir removes only an empty folder, so the photo inside has to go first.
    if (!dir.empty()) ::rmdir(dir.c_str());
    if (written) return kExitDone;
    // EPIPE means the reader closed the pipe early, as `head` does. That ends without a message
    // but still returns kExitFailed.
    if (why != EPIPE) std::fprintf(stderr, "orvella resize: the photo could not be written to standard output\n");
    return kExitFailed;
  }
  std::string placed, error;
  if (!writeFile(image, out, png, force, options, placed, error)) {
    std::fprintf(stderr, "orvella resize: %s\n", error.c_str());
    return kExitFailed;
  }
  // Prints the path really used, which can differ from OUT: when out.jpg is taken and --force is
  // not given, it may be out-1.jpg. Scripts should read this line and not assume their own name.
  std::fprintf(results(), "%s\n", placed.c_str());
  return kExitDone;
}

// `fmt` must hold exactly one %s, which `what` fills. Fixed messages are passed as `what` with
// "%s" as the format, so a percent sign in them would be printed as it is.
int usageError(const char* fmt, const char* what) {
  std::fprintf(stderr, "orvella resize: ");
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, "\n");
  resizeUsage(stderr);
  return 2;
}

}  // namespace

// Parses the options, then either hands all the photos to batchResize() or takes one through
// readInputFile(), resized() and writeOutput(). The options and the name of OUT are checked before
// IN is read, so a mistyped command costs no decoding.
int cmdResize(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string filter = "lanczos3";
  long longSide = 0;
  bool haveLongSide = false;
  SaveFlags saveFlags;
  CommonOptions common;
  std::string out, format;
  std::string outDir;
  bool force = false, names = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A lone - is a file name here, meaning standard input or output, and after -- so is
    // everything else. That is how a photo called -x.jpg can be given.
    if (names || a == "-" || a.empty() || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      names = true;
      continue;
    }
    // Both shared parsers answer alike: zero means the option is not theirs and the next test gets
    // it, a negative value ends the command, and a positive one means it was taken.
    if (int taken = parseSaveFlag("resize", argc, argv, i, saveFlags)) {
      if (taken < 0) return 2;
      continue;
    }
    if (int taken = parseCommonOption("resize", argc, argv, i, common)) {
      if (taken < 0) return kExitUsage;
      continue;
    }
    if (isHelpOption(a)) {
      resizeUsage(results());
      return kExitDone;
    }
    if (a == "--force") {
      force = true;
      continue;
    }
    if (a == "-d" && i + 1 < argc) {
      outDir = argv[++i];
      continue;
    }
    if ((a == "-o" || a == "--format") && i + 1 < argc) {
      (a == "-o" ? out : format) = argv[++i];
      if (a == "--format" && format != "jpeg" && format != "png")
        return usageError("--format is jpeg or png, not '%s'", format.c_str());
      continue;
    }
    std::string value;
    bool isLong = a == "--long-side" || a.rfind("--long-side=", 0) == 0;
    bool isFilter = a == "--filter" || a.rfind("--filter=", 0) == 0;
    if (isLong || isFilter) {
      size_t eq = a.find('=');
      // Both spellings are accepted: "--filter=NAME" carries its value after the first equals
      // sign, and "--filter NAME" takes the next argument, whatever it starts with.
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return usageError("%s needs a value", a.c_str());
      }
      if (isLong) {
        char* end = nullptr;
        // strtol sets errno only when it fails, so an old value has to be cleared first. The test
        // below then refuses "12px" because `end` stops at the p, a number too large for a long
        // because of errno, and 0 or -5 by the range.
        errno = 0;
        longSide = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || errno || longSide < 1 || longSide > Resampler::MAX_DIMENSION)
          return usageError("--long-side wants a whole number from 1 to 65535, not '%s'", value.c_str());
        haveLongSide = true;
      } else {
        if (!knownFilter(value)) return usageError("unknown filter '%s'", value.c_str());
        filter = value;
      }
    } else {
      return usageError("unknown option %s", a.c_str());
    }
  }
  if (!outDir.empty()) {
    // With -d each positional argument is an IN, so an OUT given with -o has no place, and --force
    // is refused because a batch does not replace files.
    if (positional.empty() || !out.empty() || force) return usageError("%s", "-d OUTDIR takes IN... (no OUT, no --force)");
    if (!haveLongSide) return usageError("%s", "--long-side N is required");
    if (!routeLog("resize", common)) return kExitUsage;
    return batchResize(positional, outDir, ResizeSettings{longSide, filter, saveFlags});
  }
  // The last of two names is OUT only when -o was not given. With -o both names stay in the list,
  // and the count test below refuses them.
  if (out.empty() && positional.size() == 2) {
    out = positional.back();
    positional.pop_back();
  }
  if (positional.size() != 1 || out.empty()) return usageError("%s", "expects IN and OUT");
  if (!haveLongSide) return usageError("%s", "--long-side N is required");
  if (!routeLog("resize", common)) return kExitUsage;
  const std::string& in = positional[0];
  if (!isStdStream(out) && !savableExtension(out))
    return usageError("%s must end in .jpg, .jpeg or .png", out.c_str());
  // A named OUT decides by its extension and standard output by --format, where an empty format
  // means JPEG.
  const bool png = isStdStream(out) ? format == "png" : endsWithPng(out);
  // --format is allowed with a named OUT as long as the two agree: png with out.png passes, jpeg
  // with out.png is refused.
  if (!format.empty() && (format == "png") != png)
    return usageError("--format does not match %s; leave --format out or rename OUT", out.c_str());

  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> bytes;
  if (!readInputFile("resize", in, bytes)) return kExitUsage;
  eng::codec::EncodeOptions options;
  ResizeOutcome o;
  int code = 0;
  const std::unique_ptr<eng::Image> image = resized(bytes, in, png, {longSide, filter, saveFlags}, options, o, code);
  if (!image) {
    std::fprintf(stderr, "orvella resize: %s\n", o.error.c_str());
    return code;
  }
  const int w = o.inWidth, h = o.inHeight;
  // A result other than zero ends the command, so this relies on kExitDone being zero.
  if (int rc = writeOutput(*image, out, png, force, options)) return rc;
  const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  // This goes to stderr because standard output carries the written path or, with OUT -, the photo
  // itself.
  if (common.verbose)
    std::fprintf(stderr, "%s %dx%d -> %s %dx%d (%s, %ld ms)\n", inputName(in).c_str(), w, h, out.c_str(),
                 image->width(), image->height(), filter.c_str(), ms);
  return kExitDone;
}

// Does the same work as cmdResize() for one photo but prints nothing itself: the outcome goes into
// `o`, with `error` filled on failure and `written` and `ms` on success. OUT goes straight to
// writeFile(), so - does not stand for standard output here, and the name must have an extension.
int resizePhoto(const std::string& in, const std::string& out, const ResizeSettings& settings, ResizeOutcome& o) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> bytes;
  std::string why;
  if (!eng::files::readUserFile(in, bytes, why, eng::files::maxInputBytes())) {
    o.error = "cannot read " + in + ": " + why;
    return kExitUsage;
  }
  eng::codec::EncodeOptions options;
  int code = 0;
  const bool png = endsWithPng(out);
  const std::unique_ptr<eng::Image> image = resized(bytes, in, png, settings, options, o, code);
  // resized() has already set both `o.error` and the exit code.
  if (!image) return code;
  // `force` is fixed to false, so a taken name leads to a free one beside it, and `o.written`
  // tells which.
  if (!writeFile(*image, out, png, false, options, o.written, o.error)) return kExitFailed;
  // The time covers reading, decoding, resampling and writing, and is set only when the photo has
  // been written.
  o.ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return kExitDone;
}
