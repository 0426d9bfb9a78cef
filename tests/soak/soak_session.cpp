#include "tests/soak/soak_session.h"

#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bridge/os_support.h"
#include "engine/gl.h"
#include "engine/image.h"
#include "hosts/headless/editor_driver.h"
#include "hosts/headless/headless_host.h"
#include "tests/support/gl_test.h"

namespace soak {
namespace {

// A gradient with a bright block at the top-left, so a rotation shows.
std::vector<uint8_t> pixels(int w, int h, int channels, int seed) {
  std::vector<uint8_t> px(size_t(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * channels];
      bool block = x < w / 5 && y < h / 5;
      p[0] = block ? 250 : uint8_t(40 + 160 * x / w);
      p[1] = block ? 240 : uint8_t(60 + 120 * y / h);
      p[2] = uint8_t(90 + ((x / 16 + y / 16 + seed) % 2) * 40);
      if (channels == 4) p[3] = uint8_t(128 + (x + y) % 128);
    }
  return px;
}

// A JPEG with an EXIF block carrying `orientation`.
std::vector<uint8_t> withOrientation(const std::vector<uint8_t>& jpeg, int orientation) {
  std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 1,
                               0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0};
  size_t len = app1.size() + 2;
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len & 0xFF)};
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

Photo makePhoto(const std::string& dir, int n) {
  struct Kind {
    const char* name;
    int w, h, orientation;
  };
  static const Kind kinds[10] = {
      {"jpeg", 640, 480, 0},      {"sideways", 600, 400, 6},  {"png", 300, 200, 0},
      {"rgba-png", 256, 256, 0},  {"broken", 0, 0, 0},        {"jpeg", 2400, 1600, 0},
      {"truncated", 800, 600, 0}, {"jpeg", 17, 9, 0},         {"sideways", 800, 600, 8},
      {"empty", 0, 0, 0}};
  const Kind& k = kinds[n % 10];
  Photo p;
  p.kind = k.name;
  p.path = dir + "photo" + std::to_string(n) + (p.kind.find("png") != std::string::npos ? ".png" : ".jpg");
  std::vector<uint8_t> bytes;
  if (p.kind == "broken") {
    bytes = {0xFF, 0xD8, 0xFF, 0xC0, 0, 3};  // a JPEG that ends in its first segment
  } else if (p.kind == "empty") {
    bytes.clear();
  } else if (p.kind == "png" || p.kind == "rgba-png") {
    int ch = p.kind == "png" ? 3 : 4;
    eng::codec::encodePng(pixels(k.w, k.h, ch, n).data(), k.w, k.h, ch, bytes);
  } else {
    eng::codec::encodeJpeg(pixels(k.w, k.h, 3, n).data(), k.w, k.h, 3, 90, bytes);
    if (k.orientation) bytes = withOrientation(bytes, k.orientation);
    // Half a file: what decoded is kept, the rest is grey, the size is whole.
    if (p.kind == "truncated") bytes.resize(bytes.size() / 2);
  }
  writeFile(p.path, bytes);
  p.decodable = k.w > 0;
  bool turned = k.orientation >= 5;
  p.uprightWidth = turned ? k.h : k.w;
  p.uprightHeight = turned ? k.w : k.h;
  return p;
}

long residentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// malloc's count covers its main arena only; run() keeps every thread there,
// so the count is the whole heap and does not depend on which arena a busy
// machine's threads happened to get.
long heapInUseKiB() {
  struct mallinfo2 m = mallinfo2();
  return long((m.uordblks + m.hblkhd) / 1024);
}

// The driver's rasterizer threads keep scene memory in the heap, and how
// much depends on how they were scheduled when they outnumber the free
// cores: with the default (one per processor) the trough moved between
// 140.5, 144.5 and 146.7 MiB from cycle to cycle, and failed the heap check
// in 4 of 9 runs beside other work; with four threads on 13 cores, or two
// on two, it was the same to a tenth of a MiB in every cycle. Before the
// context exists, and only when the caller has not chosen.
void fewerDriverThreads() {
  if (std::getenv("LP_NUM_THREADS")) return;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  int usable = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 1;
  setenv("LP_NUM_THREADS", std::to_string(std::max(1, std::min(4, usable))).c_str(), 1);
}

Run run(int count, bool progress) {
  Run result;
  mallopt(M_ARENA_MAX, 1);  // before any thread allocates: see heapInUseKiB()
  fewerDriverThreads();
  eng::test::useTestAssets();
  std::string photos = eng::test::freshDir("soak-photos");
  result.saveDir = eng::test::freshDir("soak-pictures");
  HostOptions options;
  options.width = 720;
  options.height = 1280;
  options.dpi = 320;
  options.dataDir = eng::test::freshDir("soak-data");
  options.saveDir = result.saveDir;
  options.language = "en";
  options.region = "US";
  auto host = std::make_unique<HeadlessHost>(options);
  if (!host->launch()) {
    result.error = "no GL context";
    return result;
  }
  EditorDriver driver(*host);
  if (!driver.waitForEditor(30)) {
    result.error = driver.lastError();
    return result;
  }
  result.launched = true;
  const int open = EditorDriver::buttonTag("open"), save = EditorDriver::buttonTag("save");
  for (int n = 0; n < count && result.error.empty(); ++n) {
    Step step;
    step.photo = makePhoto(photos, n);
    size_t savedBefore = host->galleryPaths().size();
    host->answerPickerWith(step.photo.path);
    auto fail = [&](const std::string& why) { result.error = "photo " + std::to_string(n) + " (" + step.photo.kind + "): " + why; };
    if (!driver.pressButton(open)) fail(driver.lastError());
    host->wait(0.6);
    if (result.error.empty() && step.photo.decodable) {
      // After a photo that failed to open the sliders stay hidden until a
      // set is chosen again, as a user would through the effects menu.
      bool moved = false;
      for (int slot = 0; slot < 7 && !moved; ++slot) moved = driver.dragSlider(slot, 30 + n % 50);
      if (!moved) {
        driver.pressButton(EditorDriver::buttonTag("effects"));
        host->wait(0.6);
        if (!driver.tapMenuSet("idVibrance")) fail(driver.lastError());
        host->wait(0.6);
        for (int slot = 0; slot < 7 && !moved; ++slot) moved = driver.dragSlider(slot, 30 + n % 50);
        if (!moved && result.error.empty()) fail("no slider to move");
      }
      host->wait(0.3);
      if (result.error.empty() && !driver.pressButton(save)) fail(driver.lastError());
      if (result.error.empty() && !driver.waitForSave(60)) fail(driver.lastError());
      if (result.error.empty() && host->galleryPaths().size() != savedBefore + 1) fail("no photo reached the gallery");
      if (result.error.empty()) {
        step.savedPath = host->galleryPaths().back();
        struct stat st {};
        if (stat(step.savedPath.c_str(), &st) == 0) {
          step.savedInode = long(st.st_ino);
          step.savedBytes = long(st.st_size);
        }
      }
      driver.tapDialogButton(1);  // not now
    } else if (result.error.empty()) {
      if (!driver.tapDialogButton(0)) fail("no failure dialog: " + driver.lastError());
    }
    host->wait(0.6);
    step.residentKiB = residentKiB();
    // The middle of a few readings a few frames apart: what a photo left
    // behind stays in all of them, a worker's passing buffer in one, and so
    // does a gap between the driver's freeing and taking again of a
    // frame's memory (3.7 MiB less in one reading of a few cycles in six,
    // which as the least reading made that cycle's figure).
    long readings[5];
    for (int reading = 0; reading < 5; ++reading) {
      if (reading > 0) host->wait(0.05);
      readings[reading] = heapInUseKiB();
    }
    std::sort(std::begin(readings), std::end(readings));
    step.heapKiB = readings[2];
    step.glObjects = liveGlObjects();
    if (progress)
      std::printf("%4d  %-10s %5dx%-5d  %8.1f MiB  %8.1f MiB  %5d GL objects  %s\n", n, step.photo.kind.c_str(),
                  step.photo.uprightWidth, step.photo.uprightHeight, step.residentKiB / 1024.0, step.heapKiB / 1024.0,
                  step.glObjects, step.savedPath.c_str());
    result.steps.push_back(step);
  }
  host->waitUntil([] { return os.activeSaves() == 0; }, 30);
  return result;
}

}  // namespace soak
