// `orvella fix PHOTO [-o OUT] [--set NAME=VALUE]...`: the editor's pipeline
// without the editor. The photo goes through the same hand-over as a picked
// one (decode, EXIF, upright turn), the same reduction, the same GPU
// processing and the same save worker (save-time resizing, writing through a
// temporary file, never over an existing file).
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/native_entry.h"
#include "bridge/os_support.h"
#include "engine/clock.h"
#include "engine/config.h"
#include "engine/device.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/view.h"
#include "gpu/process_image.h"
#include "hosts/common/commands.h"
#include "hosts/common/host_backend.h"
#include "model/catalogue.h"

namespace {

struct Handle {
  const char* name;
  FixItems::Item** item;
};

const Handle kHandles[] = {
    {"idFillLight", &idFillLight},       {"idShadows", &idShadows},
    {"idHighlights", &idHighlights},     {"idExposure", &idExposure},
    {"idGamma", &idGamma},               {"idBrightness", &idBrightness},
    {"idContrast", &idContrast},         {"idVibrance", &idVibrance},
    {"idSoftness", &idSoftness},         {"idSaturation", &idSaturation},
    {"idTemperature", &idTemperature},   {"idTint", &idTint},
    {"idCyanRed", &idCyanRed},           {"idMagentaGreen", &idMagentaGreen},
    {"idYellowBlue", &idYellowBlue},     {"idHue", &idHue},
    {"idRemoveBlur", &idRemoveBlur},     {"idDetails", &idDetails},
    {"idFocus", &idFocus},               {"idRemoveBlurNoise", &idRemoveBlurNoise},
    {"idFixMotionBlur", &idFixMotionBlur}, {"idFixMotionAngle", &idFixMotionAngle},
    {"idFixMotionLength", &idFixMotionLength}, {"idFixBlur", &idFixBlur},
    {"idFixBlurRadius", &idFixBlurRadius}, {"idAddBlur", &idAddBlur},
    {"idAddBlurRadius", &idAddBlurRadius}, {"idAddMotionBlur", &idAddMotionBlur},
    {"idAddMotionAngle", &idAddMotionAngle}, {"idAddMotionLength", &idAddMotionLength},
    {"idFixNoise", &idFixNoise},         {"idFixColorNoise", &idFixColorNoise},
    {"idFixDetailsNoise", &idFixDetailsNoise}, {"idFixNoiseRadius", &idFixNoiseRadius},
    {"idAddNoise", &idAddNoise},         {"idAddColorNoise", &idAddColorNoise},
};

void usage(FILE* to) {
  std::fprintf(to,
               "usage: orvella fix PHOTO [-o OUT] [--set NAME=VALUE]...\n"
               "Opens PHOTO (JPEG or PNG) as the editor does, applies the adjustments and saves the\n"
               "result at the photo's full resolution.\n"
               "  -o OUT            write to OUT (its extension chooses the format; .png is lossless);\n"
               "                    an existing file is never replaced: a free name is picked next to it.\n"
               "                    Without -o the photo goes to Kivent/ in your pictures folder.\n"
               "  --set NAME=VALUE  NAME is an adjustment, VALUE the number its slider label shows\n"
               "                    (+20, -35, 45). Adjustments:\n");
  for (const Handle& h : kHandles) std::fprintf(to, "                      %s\n", h.name);
}

// Saves go where the caller wants them; nothing else is asked of this host.
class FixBackend : public HostBackend {
 public:
  std::string dir;
  std::string saved;
  void selectImage() override {}
  void shareImage(const std::string&) override {}
  void gotoURL(const std::string&) override {}
  void restartActivity() override {}
  std::string languageCode() override { return "en"; }
  std::string regionCode() override { return ""; }
  std::string pathToSaveImage() override { return dir; }
  std::string saveImageToGallery(const std::string& path) override {
    saved = path;
    return "file://" + path;
  }
};

// The labels an item's slider can show, as "a..b" ranges.
std::string reachableLabels(FixItems::Item* item) {
  float keep = item->value;
  std::set<int> labels;
  for (int k = 0; k <= int(item->snapSteps); ++k) {
    item->value = item->doSnap(float(k) / item->snapSteps);
    labels.insert(item->displayValueInt());
  }
  item->value = keep;
  std::string out;
  auto fmt = [&](int v) { return item->isAngle ? std::to_string(v) : (v >= 0 ? "+" : "") + std::to_string(v); };
  for (auto it = labels.begin(); it != labels.end();) {
    int first = *it, last = first;
    auto next = std::next(it);
    while (next != labels.end() && *next == last + 1) last = *next++;
    if (!out.empty()) out += ", ";
    out += first == last ? fmt(first) : fmt(first) + ".." + fmt(last);
    it = next;
  }
  return out;
}

// Sets the item to the slider position whose label reads `label`.
bool setByLabel(FixItems::Item* item, int label) {
  for (int k = 0; k <= int(item->snapSteps); ++k) {
    float v = item->doSnap(float(k) / item->snapSteps);
    float keep = item->value;
    item->value = v;
    if (item->displayValueInt() == label) return true;
    item->value = keep;
  }
  return false;
}

bool parseLabel(std::string text, int& out) {
  const std::string degree = "\xC2\xB0";
  if (text.size() > degree.size() && text.compare(text.size() - degree.size(), degree.size(), degree) == 0)
    text.resize(text.size() - degree.size());
  if (text.empty()) return false;
  size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9' || k - i > 6) return false;
  out = std::stoi(text);
  return true;
}

double msBetween(int64_t a, int64_t b) { return double(b - a) / 1e6; }

}  // namespace

int cmdFix(int argc, char** argv) {
  std::string photo, out;
  std::vector<std::pair<std::string, std::string>> sets;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--set" && i + 1 < argc) {
      std::string kv = argv[++i];
      size_t eq = kv.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "orvella fix: --set takes NAME=VALUE, not '%s'\n", kv.c_str());
        return 2;
      }
      sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (!a.empty() && a[0] != '-' && photo.empty()) {
      photo = a;
    } else {
      std::fprintf(stderr, "orvella fix: unexpected argument '%s'\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }
  if (photo.empty()) {
    usage(stderr);
    return 2;
  }
  // Names are checked before any work is done.
  std::map<std::string, FixItems::Item**> byName;
  for (const Handle& h : kHandles) byName[h.name] = h.item;
  for (const auto& [name, value] : sets) {
    if (!byName.count(name)) {
      std::fprintf(stderr, "orvella fix: unknown adjustment '%s'. Valid names:\n", name.c_str());
      for (const Handle& h : kHandles) std::fprintf(stderr, "  %s\n", h.name);
      return 2;
    }
  }

  eng::config::load();
  std::vector<uint8_t> bytes = eng::files::readBytes(photo);
  if (bytes.empty()) {
    std::fprintf(stderr, "orvella fix: cannot read %s\n", photo.c_str());
    return 2;
  }

  FixBackend backend;
  if (out.empty()) {
    backend.dir = userPicturesDir();
  }
  registerHostMethods(&backend);

  auto surface = eng::createHeadlessSurface(64, 64);
  if (!surface || !surface->valid()) {
    std::fprintf(stderr, "orvella fix: no OpenGL ES 2.0 context could be created\n");
    return 1;
  }
  auto& stage = eng::Stage::instance();
  stage.setSurface(surface.get());
  auto view = std::make_unique<eng::View>("OrvellaCore");
  view->setFrameSize(64, 64);
  view->setDesignResolution(64, 64, eng::ResolutionPolicy::ShowAll);
  stage.setView(std::move(view));
  eng::device::refreshGlValues();

  int64_t t0 = eng::clock::wallNanos();
  bool delivered = false;
  eng::Image* image = nullptr;
  long decodeMs = 0;
  os.captureImage([] {}, [&](eng::Image* img, EXIFInfo, long ms) {
    delivered = true;
    image = img;
    decodeMs = ms;
  });
  setPendingImageToLoad(bytes);
  for (int i = 0; i < 10 && !delivered; ++i) stage.frame(1.0f / 60);
  if (!image || !image->hasPixels()) {
    std::fprintf(stderr, "orvella fix: %s is not a photo that can be opened (JPEG or PNG, within size limits)\n",
                 photo.c_str());
    return 1;
  }
  int openedW = image->width(), openedH = image->height();
  int64_t t1 = eng::clock::wallNanos();
  os.loadedImage = ProcessImage::resize(os.loadedImage, os.exifInfo.Orientation);
  int64_t t2 = eng::clock::wallNanos();
  // The values are set and executed right below.
  ProcessImage* engine = ProcessImage::create(os.loadedImage, false);
  int64_t t3 = eng::clock::wallNanos();

  for (const auto& [name, value] : sets) {
    FixItems::Item* item = *byName[name];
    int label = 0;
    if (!parseLabel(value, label) || !setByLabel(item, label)) {
      std::fprintf(stderr, "orvella fix: %s cannot be %s; its slider shows %s\n", name.c_str(), value.c_str(),
                   reachableLabels(item).c_str());
      return 2;
    }
  }
  engine->execute();
  int64_t t4 = eng::clock::wallNanos();
  eng::Image* result = engine->getImage();
  int64_t t5 = eng::clock::wallNanos();
  if (!result) {
    std::fprintf(stderr, "orvella fix: the processed photo could not be read back\n");
    return 1;
  }

  std::string fileName, folder;
  if (out.empty()) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char buf[100];
    strftime(buf, sizeof buf, "%Y%m%d_%H%M%S.jpg", &local);
    fileName = buf;
    folder = "Kivent";
  } else {
    // The worker writes to <save dir><folder>/<file>: split OUT to match.
    size_t slash = out.rfind('/');
    std::string dir = slash == std::string::npos ? "." : out.substr(0, slash);
    fileName = slash == std::string::npos ? out : out.substr(slash + 1);
    size_t up = dir.rfind('/');
    backend.dir = up == std::string::npos ? "" : dir.substr(0, up + 1);
    folder = up == std::string::npos ? dir : dir.substr(up + 1);
  }
  bool done = false;
  std::string uri;
  os.saveImage(result, fileName, folder, [&](std::string u) {
    done = true;
    uri = u;
  });
  while (!done) {
    stage.frame(1.0f / 60);
    struct timespec ts = {0, 2000000};
    nanosleep(&ts, nullptr);
  }
  int64_t t6 = eng::clock::wallNanos();
  ProcessImage::clean();
  if (uri.empty()) {
    std::fprintf(stderr, "orvella fix: the photo could not be saved (see the log above)\n");
    return 1;
  }
  std::printf("%s\n", backend.saved.c_str());
  std::printf("opened %d x %d; decode and turn %ld ms, reduce %.0f ms, upload and shaders %.0f ms, "
              "process %.0f ms, read back %.0f ms, save %.0f ms, total %.0f ms\n",
              openedW, openedH, decodeMs, msBetween(t1, t2), msBetween(t2, t3), msBetween(t3, t4),
              msBetween(t4, t5), msBetween(t5, t6), msBetween(t0, t6));
  return 0;
}
