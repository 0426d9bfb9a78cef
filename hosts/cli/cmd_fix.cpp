// `orvella fix PHOTO [-o OUT] [--set NAME=VALUE]...`: the editor's pipeline
// without the editor, on the command-line host. The photo goes through the
// same hand-over as a picked one (the bridge carries the bytes, the working
// photo opens them upright), the same reduction, the same GPU processing and
// the same save worker (save-time resizing, writing through a temporary
// file, never over an existing file).
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <iterator>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bridge/native_entry.h"
#include "bridge/os_support.h"
#include "engine/config.h"
#include "engine/files.h"
#include "engine/log.h"
#include "gpu/full_size_render.h"
#include "gpu/process_image.h"
#include "gpu/shader_registry.h"
#include "engine/clock.h"
#include "hosts/cli/batch.h"
#include "hosts/cli/cli_host.h"
#include "hosts/cli/photo_steps.h"
#include "hosts/common/commands.h"
#include "hosts/common/save_flags.h"
#include "hosts/common/tool_options.h"
#include "model/catalogue.h"
#include "photo/working_photo.h"

namespace {

void usage(FILE* to) {
  std::fprintf(to,
               "usage: orvella fix [options] [--] PHOTO\n"
               "       orvella fix [options] -d OUTDIR [--] PHOTO...\n"
               "       options: [-o OUT] [--force] [--format jpeg|png] [--preset FILE] [--set NAME=VALUE]...\n"
               "                [--quality N] [--chroma 420|444] [--strip-location] [--strip-metadata]\n"
               "                [-v] [--log FILE]\n"
               "Opens PHOTO (JPEG or PNG; - reads it from standard input) as the editor does, applies\n"
               "the adjustments and saves the result at the photo's full resolution, with the photo's\n"
               "metadata (EXIF, XMP, IPTC, colour profile) brought up to date. The saved path is\n"
               "printed on standard output.\n"
               "  -o OUT            write to OUT: .jpg, .jpeg or .png (lossless); - writes the photo\n"
               "                    to standard output (nothing else is printed there).\n"
               "                    An existing file is never replaced: a free name is picked next to\n"
               "                    it (OUT-1.jpg, OUT-2.jpg ...) and printed.\n"
               "                    OUT ending in / (or naming a folder) gets a date-and-time name such\n"
               "                    as 20200102_030405.jpg inside that folder; a name with nothing\n"
               "                    before its extension (DIR/.png) is refused. Missing folders are made.\n"
               "                    Without -o the photo goes to Kivent/ in your pictures folder.\n"
               "  --force           replace OUT when it exists (the old file stays until the new one\n"
               "                    is complete)\n"
               "  --format jpeg|png the format for -o - and for made names (default jpeg); a named\n"
               "                    OUT's extension decides its own\n"
               "  -d OUTDIR         many photos at once, in parallel: each is saved as OUTDIR/<its name>\n"
               "                    (IMG_0042.jpg -> OUTDIR/IMG_0042.jpg; a taken name gets -1, -2 ...,\n"
               "                    nothing is replaced). A photo that fails is reported and the others\n"
               "                    go on; progress and a summary go to stderr, the saved paths to\n"
               "                    stdout. Exit 0 when every photo was saved, 2 when only unusable\n"
               "                    photos failed, 1 when one could not be processed or saved.\n"
               "  --preset FILE     adjustments from a JSON file, e.g. {\"idExposure\": \"+20\"}; a --set\n"
               "                    after it overrides it.\n"
               "  --set NAME=VALUE  NAME is an adjustment, VALUE the number its slider label shows\n"
               "                    (+20, -35, 45). Adjustments:\n");
  for (const ItemHandle& h : kItemHandles) std::fprintf(to, "                      %s\n", h.name);
  std::fputs(kSaveFlagsUsage, to);
  std::fputs(kCommonOptionsUsage, to);
  std::fprintf(to,
               "PHOTO and OUT are relative to the working directory; only a regular file of at most\n"
               "the input.max_bytes setting (1 GiB) is read as PHOTO.\n");
  std::fputs(kExitCodesUsage, to);
}

// The editor's kind of name: the local date and time.
std::string generatedName(const std::string& format) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char buf[100];
  strftime(buf, sizeof buf, format == "png" ? "%Y%m%d_%H%M%S.png" : "%Y%m%d_%H%M%S.jpg", &local);
  return buf;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

double msBetween(int64_t a, int64_t b) { return double(b - a) / 1e6; }

struct FixRequest {
  std::string photo, out, outDir;
  std::vector<std::string> photos;
  Adjustments sets;
  SaveFlags saveFlags;
  CommonOptions common;
  bool force = false;
  std::string format;  // "", "jpeg" or "png"
};

bool readPresetOption(const std::string& path, Adjustments& into) {
  std::string why;
  if (readPreset(eng::files::userPath(path), into, why)) return true;
  std::fprintf(stderr, "orvella fix: --preset %s\n", why.c_str());
  return false;
}

// -1 to go on, otherwise the exit code.
int parseArguments(int argc, char** argv, FixRequest& request) {
  bool names = false;  // after --
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (names || a == "-" || a.empty() || a[0] != '-') {
      request.photos.push_back(a);
      continue;
    }
    if (a == "--") {
      names = true;
    } else if (int taken = parseSaveFlag("fix", argc, argv, i, request.saveFlags)) {
      if (taken < 0) return kExitUsage;
    } else if (int common = parseCommonOption("fix", argc, argv, i, request.common)) {
      if (common < 0) return kExitUsage;
    } else if (isHelpOption(a)) {
      usage(results());
      return kExitDone;
    } else if (a == "--force") {
      request.force = true;
    } else if ((a == "--format" && i + 1 < argc) || a.rfind("--format=", 0) == 0) {
      request.format = a == "--format" ? argv[++i] : a.substr(9);
      if (request.format == "jpg") request.format = "jpeg";
      if (request.format != "jpeg" && request.format != "png") {
        std::fprintf(stderr, "orvella fix: --format is jpeg or png, not '%s'\n", request.format.c_str());
        return kExitUsage;
      }
    } else if (a == "-o" && i + 1 < argc) {
      request.out = argv[++i];
    } else if (a == "--set" && i + 1 < argc) {
      std::string kv = argv[++i];
      size_t eq = kv.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "orvella fix: --set takes NAME=VALUE, not '%s'\n", kv.c_str());
        return 2;
      }
      request.sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (a == "-d" && i + 1 < argc) {
      request.outDir = argv[++i];
    } else if (a == "--preset" && i + 1 < argc) {
      if (!readPresetOption(argv[++i], request.sets)) return kExitUsage;
    } else {
      std::fprintf(stderr, "orvella fix: unexpected argument '%s'\n", a.c_str());
      usage(stderr);
      return kExitUsage;
    }
  }
  if (request.photos.empty()) {
    std::fprintf(stderr, "orvella fix: no PHOTO given\n");
    usage(stderr);
    return kExitUsage;
  }
  if (!batchRequestChecked(request.photos.size(), request.out, request.outDir)) return kExitUsage;
  if (!request.outDir.empty() && request.force) {
    std::fprintf(stderr, "orvella fix: -d never replaces a file; --force goes with -o\n");
    return kExitUsage;
  }
  request.photo = request.photos.front();
  return -1;
}

// Where the photo goes: the save worker writes <base><folder>/<fileName>.
// An empty fileName is made from the time when the photo is saved. For
// standard output it writes into a private folder, and the file is copied
// out and removed; with --force it is moved over the name asked for.
struct Destination {
  std::string base, folder, fileName;
  std::string format;     // for made names
  bool toStdout = false;  // -o -
  bool force = false;     // replace `replaces` when it exists
  std::string replaces;   // the named OUT, for --force
};

std::string extensionOf(const std::string& format) { return format == "png" ? ".png" : ".jpg"; }

// Settled before any work; -1 to go on, otherwise the exit code.
int resolveDestination(const FixRequest& request, Destination& to) {
  std::string out = request.out;
  to.format = request.format;
  if (isStdStream(out)) {
    to.toStdout = true;
    to.base = privateTempDir();
    to.folder = "out";
    to.fileName = "photo" + extensionOf(request.format);
    if (to.base.empty()) {
      std::fprintf(stderr, "orvella fix: no temporary folder for -o -: %s\n", std::strerror(errno));
      return kExitFailed;
    }
    return -1;
  }
  if (out.empty()) {
    to.folder = "Kivent";  // the base is the user's pictures folder, looked up once the input is read
    return -1;
  }
  out = eng::files::userPath(out);
  std::string outDir, outName;
  if (out.back() == '/' || isDirectory(out)) {
    outDir = out;
    while (outDir.size() > 1 && outDir.back() == '/') outDir.pop_back();
    outName = generatedName(request.format);
  } else {
    size_t slash = out.rfind('/');
    outDir = out.substr(0, slash);
    outName = out.substr(slash + 1);
    size_t dot = outName.rfind('.');
    if (dot == 0 || outName == "." || outName == "..") {
      std::fprintf(stderr,
                   "orvella fix: -o %s has no name before its extension; name the file (photo%s) or end OUT "
                   "with / to have a name made\n",
                   out.c_str(), outName.c_str());
      return 2;
    }
  }
  if (!savableExtension(outName)) {
    std::fprintf(stderr, "orvella fix: %s must end in .jpg, .jpeg or .png\n", out.c_str());
    return 2;
  }
  std::string ext = outName.substr(outName.rfind('.') + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  const bool pngName = ext == "png";
  if (!request.format.empty() && (request.format == "png") != pngName) {
    std::fprintf(stderr, "orvella fix: --format %s does not match %s; leave --format out or rename OUT\n",
                 request.format.c_str(), out.c_str());
    return kExitUsage;
  }
  if (request.force) {
    to.force = true;
    to.replaces = outDir + "/" + outName;
  }
  size_t up = outDir.rfind('/');
  to.base = up == std::string::npos ? "" : outDir.substr(0, up + 1);
  to.folder = up == std::string::npos ? outDir : outDir.substr(up + 1);
  to.fileName = outName;
  return -1;
}

// What the bridge's callbacks report back; it outlives the host, whose stop
// may still run them.
struct Outcome {
  bool delivered = false, saved = false;
  eng::Image* photo = nullptr;
  long decodeMs = 0;
  std::string uri;
  int64_t t[7] = {};  // wall-clock marks: start, opened, reduced, uploaded, processed, read back, saved
};

// The decode takes two frames (the bytes arrive, then the decode frame);
// a save as long as the worker needs.
constexpr double kDecodeSeconds = 10 / 60.0;
constexpr double kSaveSeconds = 3600;

// Saves what `engine` makes of the working photo (WorkingPhoto::saveOnly:
// a photo drawn over itself is encoded while it is drawn). The exit code.
int saveResult(CliHost& host, ProcessImage& engine, const Destination& to, const SaveFlags& flags,
               Outcome& outcome) {
  std::string fileName = to.fileName.empty() ? generatedName(to.format) : to.fileName;
  useSaveFlags(flags);
  const bool handedOver =
      photo::working().saveOnly(engine, os.exifInfo.Orientation, fileName, to.folder, [&outcome](std::string uri) {
        outcome.saved = true;
        outcome.uri = uri;
      });
  outcome.t[5] = eng::clock::wallNanos();
  if (!handedOver) {
    ProcessImage::clean();
    std::fprintf(stderr, "orvella fix: the processed photo could not be read back\n");
    return kExitFailed;
  }
  host.waitUntil([&outcome] { return outcome.saved; }, kSaveSeconds);
  outcome.t[6] = eng::clock::wallNanos();
  ProcessImage::clean();
  if (outcome.uri.empty()) {
    std::fprintf(stderr, "orvella fix: the photo could not be saved (--log FILE keeps the engine's log)\n");
    return 1;
  }
  return 0;
}

// The saved photo where it was asked for: the path on the results, or the
// photo itself for -o -; with --force moved over the named file. The exit
// code.
int deliverSaved(const std::string& saved, const Destination& to) {
  if (to.toStdout) {
    if (copyToResults(saved)) return kExitDone;
    // A reader that stopped early (| head) needs no message.
    if (errno != EPIPE) std::fprintf(stderr, "orvella fix: the photo could not be written to standard output\n");
    return kExitFailed;
  }
  std::string placed = saved;
  if (to.force && saved != to.replaces) {
    std::string error;
    if (!placeFile(saved, to.replaces, true, placed, error)) {
      std::fprintf(stderr, "orvella fix: cannot replace %s: %s (the photo is in %s)\n", to.replaces.c_str(),
                   error.c_str(), saved.c_str());
      return kExitFailed;
    }
  }
  std::fprintf(results(), "%s\n", placed.c_str());
  return kExitDone;
}

void reportTimes(const Outcome& o, int openedW, int openedH) {
  std::fprintf(stderr,
               "opened %d x %d; decode and turn %ld ms, reduce %.0f ms, upload and shaders %.0f ms, "
               "process %.0f ms, read back %.0f ms, save %.0f ms, total %.0f ms\n",
               openedW, openedH, o.decodeMs, msBetween(o.t[1], o.t[2]), msBetween(o.t[2], o.t[3]),
               msBetween(o.t[3], o.t[4]), msBetween(o.t[4], o.t[5]), msBetween(o.t[5], o.t[6]),
               msBetween(o.t[0], o.t[6]));
}

// Every value the request sets is of an item that reads only its own pixel.
bool pointwiseLook(const FixRequest& request) {
  return std::all_of(request.sets.begin(), request.sets.end(),
                     [](const auto& set) { return ProcessImage::pointwiseItemNamed(set.first); });
}

// While the photo of a pointwise look is opened ahead (WorkingPhoto::
// openAhead), the engine that will draw its tiles is made on the stand-in
// and draws the look once over a small tile (FullSizeRender::prepare), so
// that the driver's code for the passes is made while the decoder works
// rather than at the first tile. `width` x `height` is the photo's size as its
// header gives it. true when it drew: prepareWorkingPhoto then takes that
// engine over (reuseEngine) instead of making another.
bool prepareTilesWhileDecoding(int width, int height, const Adjustments& adjustments) {
  // A photo within the working size is processed as its working copy.
  const int side = ProcessImage::workingSide();
  if (width <= side && height <= side) return false;
  ProcessImage* engine = ProcessImage::createForOneExecution(photo::WorkingPhoto::standIn());
  std::string error;  // reported when the values are set again
  return engine && applyAdjustments(adjustments, error) && engine->pointwiseOnly() &&
         FullSizeRender::prepare(*engine, width, height);
}

// The photo as the editor would work on it: delivered through the bridge,
// opened upright and given to an engine with its values, reduced and
// executed when the save reads a working copy (prepareWorkingPhoto); null
// (after a message) when any of it failed, with `exitCode` set.
ProcessImage* process(CliHost& host, std::vector<uint8_t>& bytes, const FixRequest& request, Outcome& o,
                      int& exitCode) {
  o.t[0] = eng::clock::wallNanos();
  os.captureImage([] {}, [&o](eng::Image* img, EXIFInfo, long ms) {
    o.delivered = true;
    o.photo = img;
    o.decodeMs = ms;
  });
  bool prepared = false;
  if (photo::WorkingPhoto& working = photo::working(); working.opensAhead()) {
    // The bytes went to the opening thread, and the bridge takes them over
    // from it: no copy of them is made.
    const std::vector<uint8_t>& opening = working.bytesOpenedAhead();
    int width = 0, height = 0;  // as the header says, for the tiles
    eng::ImageFormat format;
    if (pointwiseLook(request) && eng::codec::readHeader(opening.data(), opening.size(), width, height, format))
      prepared = prepareTilesWhileDecoding(width, height, request.sets);
    setPendingImageToLoad(working.takeBytesOpenedAhead());
  } else {
    setPendingImageToLoad(bytes);
    // The bridge holds its own copy now.
    bytes = std::vector<uint8_t>();
  }
  // A receiver left behind must not outlive this call.
  if (!host.waitUntil([&o] { return o.delivered; }, kDecodeSeconds)) os._onSelect = os.defaultOnSelect;
  exitCode = kExitUsage;
  if (!o.photo || !o.photo->hasPixels()) {
    std::fprintf(stderr, "orvella fix: %s is not a photo that can be opened (JPEG or PNG, within size limits)\n",
                 inputName(request.photo).c_str());
    return nullptr;
  }
  o.t[1] = eng::clock::wallNanos();
  FixMarks marks;
  std::string error;
  ProcessImage* engine = prepareWorkingPhoto(request.sets, marks, exitCode, error, prepared);
  o.t[2] = marks.reduced;
  o.t[3] = marks.uploaded;
  o.t[4] = marks.processed;
  if (!engine) std::fprintf(stderr, "orvella fix: %s\n", error.c_str());
  return engine;
}

}  // namespace

bool adjustmentNamesKnown(const Adjustments& adjustments) {
  for (const auto& adjustment : adjustments) {
    const std::string& name = adjustment.first;  // a lambda may not capture a structured binding
    if (std::any_of(std::begin(kItemHandles), std::end(kItemHandles),
                    [&](const ItemHandle& h) { return name == h.name; }))
      continue;
    std::fprintf(stderr, "orvella fix: unknown adjustment '%s'. Valid names:\n", name.c_str());
    for (const ItemHandle& h : kItemHandles) std::fprintf(stderr, "  %s\n", h.name);
    return false;
  }
  return true;
}

ProcessImage* prepareWorkingPhoto(const Adjustments& adjustments, FixMarks& marks, int& exitCode, std::string& error,
                                  bool reuseEngine) {
  photo::WorkingPhoto& photo = photo::working();
  // A batch's photos share one engine, whose registry loads once. Each
  // photo is executed once, so no cache is kept for a later execution.
  auto engineFor = [reuseEngine](const eng::Image* image, ProcessImage::AfterUpload afterUpload = nullptr) {
    // The first photo of a batch makes the engine that the others reuse.
    if (reuseEngine && ProcessImage::instance()) return ProcessImage::reuse(image, false, std::move(afterUpload));
    return ProcessImage::createForOneExecution(image, std::move(afterUpload));
  };
  exitCode = kExitUsage;
  // The values come first, on an engine of the stand-in: they decide whether
  // the save reads a working copy at all (a photo saved as opened or
  // rendered at its own size is neither reduced nor uploaded).
  ProcessImage* engine = engineFor(photo::WorkingPhoto::standIn());
  if (!applyAdjustments(adjustments, error)) return nullptr;
  if (photo.needsWorkingCopy(*engine)) {
    // The grain's picture is decoded before the working copy's targets
    // exist rather than beside them at its pass.
    if (engine->drawsGrain()) grainTexture();
    eng::Image* working = photo.reduce(os.exifInfo.Orientation);
    marks.reduced = eng::clock::wallNanos();
    // The values are set and executed right below: no execution at rest.
    // A new engine starts from the defaults, so they are set again.
    engine = engineFor(working, photo.releaseOnceUploaded(*engine));
    marks.uploaded = eng::clock::wallNanos();
    if (!applyAdjustments(adjustments, error)) return nullptr;
    if (photo.savesWorkingResult(*engine)) engine->execute();
  } else {
    marks.reduced = marks.uploaded = eng::clock::wallNanos();
  }
  marks.processed = eng::clock::wallNanos();
  return engine;
}

std::unique_ptr<eng::Image> processWorkingPhoto(const Adjustments& adjustments, FixMarks& marks, int& exitCode,
                                                std::string& error, bool reuseEngine) {
  ProcessImage* engine = prepareWorkingPhoto(adjustments, marks, exitCode, error, reuseEngine);
  if (!engine) return nullptr;
  std::unique_ptr<eng::Image> result = photo::working().resultToSaveOnly(*engine, os.exifInfo.Orientation);
  marks.readBack = eng::clock::wallNanos();
  exitCode = kExitFailed;
  if (!result) error = "the processed photo could not be read back";
  return result;
}

void useSaveFlags(const SaveFlags& f) {
  os.saveSettings = {f.quality, f.chroma444(), f.stripLocation, f.stripMetadata};
}

void saveProcessed(std::unique_ptr<eng::Image> result, const SaveFlags& f, const std::string& fileName,
                   const std::string& folder, osSupport::OnSave onSave) {
  useSaveFlags(f);
  photo::WorkingPhoto::save(std::move(result), fileName, folder, std::move(onSave));
}

int cmdFix(int argc, char** argv) {
  FixRequest request;
  Destination to;
  if (int rc = parseArguments(argc, argv, request); rc >= 0) return rc;
  if (!routeLog("fix", request.common)) return kExitUsage;
  if (!adjustmentNamesKnown(request.sets)) return kExitUsage;
  if (!request.outDir.empty()) return batchFix(request.photos, request.outDir, request.sets, request.saveFlags);
  if (int rc = resolveDestination(request, to); rc >= 0) return rc;
  // The private folder of -o - goes however the command ends.
  struct RemoveWhenDone {
    const Destination& to;
    ~RemoveWhenDone() {
      if (!to.toStdout) return;
      std::remove((to.base + to.folder + "/" + to.fileName).c_str());
      ::rmdir((to.base + to.folder).c_str());
      ::rmdir(to.base.c_str());
    }
  } removeWhenDone{to};

  eng::config::load();
  std::vector<uint8_t> bytes;
  if (!readInputFile("fix", request.photo, bytes)) return kExitUsage;
  // Decoded while the GL context starts; the delivery below takes it. The
  // picture of a look that is not pointwise is freed after its reduction,
  // and its memory goes back to the system then, though the decoding
  // thread allocated it (measured: resident memory falls by its size, and
  // the peak is that of a decode after the start).
  photo::working().openAhead(std::move(bytes));

  if (request.out.empty()) to.base = userPicturesDir();
  // The save makes its own folder; the ones above it are made here.
  if (std::string error; !to.toStdout && !to.base.empty() && !makeFolders(to.base, error)) {
    std::fprintf(stderr, "orvella fix: cannot make the folder for %s: %s\n", request.out.c_str(), error.c_str());
    return kExitFailed;
  }

  Outcome outcome;
  CliHost host;
  host.setSaveBase(to.base);
  if (!host.start()) {
    std::fprintf(stderr, "orvella fix: no OpenGL ES 2.0 context could be created\n");
    return 1;
  }
  int exitCode = 0;
  ProcessImage* engine = process(host, bytes, request, outcome, exitCode);
  if (!engine) return exitCode;
  const int openedW = os.openedWidth, openedH = os.openedHeight;
  if (int rc = saveResult(host, *engine, to, request.saveFlags, outcome)) return rc;
  if (request.common.verbose) reportTimes(outcome, openedW, openedH);
  return deliverSaved(host.savedPath(), to);
}
