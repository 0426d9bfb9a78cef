// The editor as a user meets it, timed on the real clock: the whole
// application in one session, driven by touches on its real widgets.
//
//   Magick/*          what a user would run instead, side by side: ImageMagick
//                     `convert` on the same photo (open = decode, turn and
//                     reduce the 12 MP JPEG; the adjustments on the reduced
//                     2830 x 2122 copy, read from .mpc and written to null:,
//                     so "op_ms" is the operation alone, the command minus
//                     the baseline of reading and writing nothing)
//   OpenPhoto/*       picker delivers a 4000 x 3000 JPEG -> the frame that
//                     shows the processed result; "turned" carries EXIF
//                     orientation 6 and comes out 2122 x 2830
//   SliderRelease/*   thumb released -> the frame that shows the new result,
//                     per adjustment group at 2830 x 2122. "first" is the
//                     group's first run after the photo was opened (llvmpipe
//                     compiles a program at its first draw); "steady" the
//                     runs after it; "cache_build"/"mask_build" rebuild the
//                     detail layers / noise mask with warm programs;
//                     "first_after_reopen" opens the photo again first (an
//                     open builds every program anew)
//   SaveFullSize/*    save tapped with a pointwise look on a 4000 x 3000 and
//                     an 8000 x 6000 photo (rendered at its opened size) ->
//                     the first frame that shows the wait indicator
//                     ("indicator_ms", the row's time), the photo written
//                     ("written_ms") and the longest frame in between
//   Fps/*             frames per second with the photo up: idle, dragging a
//                     slider thumb, panning the zoomed photo with one finger
//
// The headless host's frames pass 1/60 s to the timers, so the 0.05 s the
// editor waits after a release costs only the draw time of those frames
// here ("delay_ms"); in a window at 60 Hz it is 50 ms plus the frame in
// which the execution runs ("exec_frame_ms"). Step breakdowns come from the
// log's own millisecond time stamps around the core's fixed log lines.
//
// Run: scripts/bench --benchmark_filter=Editor, or directly:
//   bench_editor_flows [--surface=headless|window] [--size=WxH] [--dpi=N]
//                      [--fps-seconds=S] [--shader-cache=cold|warm]
//                      [--warm-up=off|on|normal] [--first-after=S]
//                      [google benchmark flags]
// bench/editor_window.sh runs the Fps rows in a window under Xvfb and in the
// pbuffer, side by side. ORVELLA_BENCH_SHOTS=<dir> writes a screenshot at
// the end of every row.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/clock.h"
#include "engine/files.h"
#include "engine/gl.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "hosts/headless/editor_driver.h"
#include "hosts/headless/headless_host.h"
#include "image/exif.h"
#include "model/catalogue.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"

namespace {

using Clock = std::chrono::steady_clock;
double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Options {
  std::string surface = "headless";
  int width = 1080, height = 1920, dpi = 480;
  double fpsSeconds = 3.0;
  std::string shots;  // screenshot directory, empty: none
  // Mesa keeps compiled shaders on disk between processes; "cold" points it
  // at an empty directory, so a first draw costs what it costs on a first
  // launch, "warm" keeps the user's cache.
  std::string shaderCache = "cold";
  // The editor's background warm-up: "off" (the headless host's default),
  // "on" (at the lowest priority, as the application runs it) or "normal"
  // (at normal priority). --first-after=S lets S seconds of idle frames pass
  // after the launch before a group's first run (bench/first_release.sh).
  std::string warmUp = "off";
  double firstAfter = 0;
};
Options gOpt;

// ---------------------------------------------------------------------------
// The photo: 4000 x 3000, smooth ramps with edges, fine texture and noise,
// so that the codec, the reduction and the filters all have work to do.

std::string gWorkDir;

std::string workPath(const std::string& name) { return gWorkDir + "/" + name; }

// A minimal EXIF block: a little-endian TIFF header and one IFD0 entry,
// Orientation (0x0112, SHORT).
std::vector<uint8_t> exifSegment(int orientation) {
  const uint8_t tiff[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0,           // header, IFD0 at 8
                          1,   0,                                   // one entry
                          0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0,
                          0,   0,   0,    0};                       // no next IFD
  std::vector<uint8_t> seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), std::begin(tiff), std::end(tiff));
  size_t len = seg.size() - 2;
  seg[2] = uint8_t(len >> 8);
  seg[3] = uint8_t(len & 0xFF);
  return seg;
}

std::string photoPath(int orientation) {
  std::string path = workPath("photo12_o" + std::to_string(orientation) + ".jpg");
  if (eng::files::exists(path)) return path;
  const int w = 4000, h = 3000;
  eng::PixelBytes px(size_t(w) * h * 3);
  uint32_t seed = 2024;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int n = int(seed >> 27) - 16;
      float fx = float(x) / w, fy = float(y) / h;
      bool disc = (fx - 0.6f) * (fx - 0.6f) + (fy - 0.4f) * (fy - 0.4f) < 0.04f;
      int stripe = ((x / 23 + y / 37) % 3) * 18;
      uint8_t* p = &px[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(std::clamp(int(40 + 170 * fx) + (disc ? 50 : 0) + n, 0, 255));
      p[1] = uint8_t(std::clamp(int(30 + 150 * fy) + stripe + n, 0, 255));
      p[2] = uint8_t(std::clamp(int(120 + 80 * std::sin(fx * 9 + fy * 5)) - (disc ? 60 : 0) + n, 0, 255));
    }
  eng::Image img;
  img.initWithBuffer(std::move(px), w, h, 3);
  std::string plain = workPath("photo12_plain.jpg");
  if (!img.saveToFile(plain, true, 92)) return "";
  std::vector<uint8_t> bytes = eng::files::readBytes(plain);
  if (orientation != 1 && bytes.size() > 2) {
    std::vector<uint8_t> seg = exifSegment(orientation);
    bytes.insert(bytes.begin() + 2, seg.begin(), seg.end());  // right after SOI
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// ---------------------------------------------------------------------------
// The engine's log into a file while a step runs: its lines carry their own
// millisecond time stamps, which give the step breakdown.

class LogTimeline {
 public:
  void begin() {
    path_ = workPath("timeline.log");
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    dup2(fd, 2);
    close(fd);
    eng::setLogQuiet(false);
  }
  void end() {
    eng::setLogQuiet(true);
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    lines_.clear();
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) {
      int h, m, s, ms;
      if (line.size() < 13 || std::sscanf(line.c_str(), "%2d:%2d:%2d.%3d", &h, &m, &s, &ms) != 4) continue;
      lines_.push_back({double(((h * 60 + m) * 60 + s) * 1000 + ms), line.substr(13)});
    }
  }
  // Time of the first line starting with `prefix` (at or after `from`), or -1.
  double at(const std::string& prefix, double from = -1) const {
    for (const auto& [t, text] : lines_)
      if (t >= from && text.compare(0, prefix.size(), prefix) == 0) return t;
    return -1;
  }
  // The number after "<name> timeTaken: " in the last such line, or -1.
  double taken(const std::string& name) const {
    double v = -1;
    std::string key = name + " timeTaken: ";
    for (const auto& l : lines_)
      if (l.second.compare(0, key.size(), key) == 0) v = std::atof(l.second.c_str() + key.size());
    return v;
  }
  static double span(double a, double b) { return a >= 0 && b >= a ? b - a : 0; }

 private:
  std::string path_;
  int saved_ = -1;
  std::vector<std::pair<double, std::string>> lines_;
};

// ---------------------------------------------------------------------------
// The session

class BenchHost : public HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;
  // Frames of a measured length (the fps runs).
  using HeadlessHost::frame;
  bool launchOn(const std::string& surface) {
    window_ = surface == "window";
    bool ok = window_ ? start() : launch();
    // Real time throughout: the core's own "timeTaken" lines then measure
    // something. Timers and actions still advance by the dt of each frame.
    eng::clock::useVirtual(false);
    return ok;
  }
  void selectImage() override {
    delivered = Clock::now();
    eng::log("bench: delivered");
    HeadlessHost::selectImage();
  }
  Clock::time_point delivered;

 protected:
  std::unique_ptr<eng::Surface> makeSurface(const eng::ContextAttributes& a) override {
    if (!window_) return HeadlessHost::makeSurface(a);
    return eng::createWindowSurface("orvella bench", options_.width, options_.height, a);
  }

 private:
  bool window_ = false;
};

struct Session {
  std::unique_ptr<BenchHost> host;
  std::unique_ptr<EditorDriver> driver;
  int openedOrientation = 0;       // photo currently in the editor
  std::string selectedSetId;       // set whose sliders are up
  std::set<std::string> warm;      // groups run since the last open
  Clock::time_point launched;
};
Session* gSession = nullptr;

// One frame, finished on the GPU, with the window's events taken.
void frame1() {
  if (gOpt.surface == "window") {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
  gSession->host->frames(1);
  glFinish();
}

void shot(const std::string& name) {
  if (gOpt.shots.empty() || !gSession) return;
  std::string n = name;
  std::replace(n.begin(), n.end(), '/', '_');
  gSession->host->screenshot(gOpt.shots + "/" + n + ".png");
}

Session* session() {
  if (gSession) return gSession;
  gSession = new Session();
  HostOptions o;
  o.width = gOpt.width;
  o.height = gOpt.height;
  o.dpi = gOpt.dpi;
  o.dataDir = workPath("data");
  o.saveDir = workPath("pictures");
  o.language = "en";
  o.region = "US";
  if (gOpt.warmUp != "off") o.settings.push_back({"gpu.background_warm_up", "1"});
  gSession->host = std::make_unique<BenchHost>(o);
  gSession->launched = Clock::now();
  if (!gSession->host->launchOn(gOpt.surface)) {
    std::fprintf(stderr, "bench: no session could be launched on %s\n", gOpt.surface.c_str());
    std::exit(1);
  }
  gSession->driver = std::make_unique<EditorDriver>(*gSession->host);
  if (!gSession->driver->waitForEditor(60)) {
    std::fprintf(stderr, "bench: %s\n", gSession->driver->lastError().c_str());
    std::exit(1);
  }
  if (gOpt.warmUp == "normal") fixScene->warmUp.options.lowestPriority = false;
  return gSession;
}

struct OpenTiming {
  double total = 0, waitFrame = 0, decodeExif = 0, turn = 0, reduce = 0, release = 0, shaders = 0, upload = 0,
         targets = 0, execute = 0, layout = 0, frame = 0, loggedOpen = 0;
};

// Taps open, the picker answers with the photo; frames until the result is
// on screen. False when the open did not complete.
bool openPhoto(int orientation, OpenTiming* t) {
  Session* s = session();
  std::string path = photoPath(orientation);
  LogTimeline tl;
  eng::LogCapture cap;
  tl.begin();
  s->host->answerPickerWith(path);
  s->driver->pressButton(FixScene::kTagOpen);
  bool done = false;
  for (int i = 0; i < 600 && !done; ++i) {
    frame1();
    done = cap.containsSubstring("_onSelect END");
  }
  auto displayed = Clock::now();
  eng::log("bench: displayed");
  tl.end();
  if (!done) return false;
  s->openedOrientation = orientation;
  s->selectedSetId.clear();
  s->warm.clear();
  if (t) {
    t->total = msBetween(s->host->delivered, displayed);
    double tDel = tl.at("bench: delivered"), tStart = tl.at("loadImageFromData start", tDel);
    double tBefore = tl.at("loadImageFromData beforeRotate", tStart), tAfter = tl.at("loadImageFromData afterRotate", tBefore);
    double tResize = tl.at("ProcessImage::resize", tAfter), tResized = tl.at("Resize+ExifRotate timeTaken", tResize);
    double tShaders = tl.at("LoadShaders timeTaken", tResized), tTexture = tl.at("Image Texture Size", tShaders);
    double tExec = tl.at("Execute timeTaken", tTexture), tEnd = tl.at("_onSelect END", tExec);
    double tShown = tl.at("bench: displayed", tEnd);
    t->waitFrame = LogTimeline::span(tDel, tStart);
    t->decodeExif = LogTimeline::span(tStart, tBefore);
    t->turn = LogTimeline::span(tBefore, tAfter);
    t->reduce = LogTimeline::span(tResize, tResized);
    t->shaders = tl.taken("LoadShaders");
    // From the reduction to the shader build: the old targets let go.
    t->release = std::max(0.0, LogTimeline::span(tResized, tShaders) - t->shaders);
    t->upload = LogTimeline::span(tShaders, tTexture);
    t->targets = tl.taken("AllocateRenderTargets");
    t->execute = tl.taken("Execute");
    t->layout = LogTimeline::span(tExec, tEnd);
    t->frame = LogTimeline::span(tEnd, tShown);
    t->loggedOpen = tl.taken("Open");
  }
  // Let the wait indicator and the layout settle.
  for (int i = 0; i < 20; ++i) frame1();
  return true;
}

void ensurePhoto(int orientation) {
  Session* s = session();
  if (s->openedOrientation != orientation) openPhoto(orientation, nullptr);
}

// ---------------------------------------------------------------------------
// ImageMagick, side by side

std::map<std::string, double> gMagickOpMs;  // operation alone, by group

bool haveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

double runMs(const std::string& command) {
  auto t0 = Clock::now();
  int rc = std::system((command + " >/dev/null 2>&1").c_str());
  auto t1 = Clock::now();
  return rc == 0 ? msBetween(t0, t1) : -1;
}

const std::string& magickInput() {
  static std::string mpc;
  if (mpc.empty()) {
    mpc = workPath("working2830.mpc");
    runMs("convert '" + photoPath(1) + "' -filter Lanczos -resize 2830x2830 '" + mpc + "'");
  }
  return mpc;
}

double magickBaselineMs() {
  static double base = -1;
  if (base < 0) {
    std::vector<double> v;
    for (int i = 0; i < 5; ++i) v.push_back(runMs("convert '" + magickInput() + "' null:"));
    std::sort(v.begin(), v.end());
    base = v[2];
  }
  return base;
}

// ---------------------------------------------------------------------------
// Adjustment groups

struct Group {
  const char* name;
  const char* setId;
  int item;          // index of the dragged item in its set
  int lo, hi;        // the two thumb positions (percent) steady runs alternate between
  const char* magick;  // the closest ImageMagick operation
};
const Group kGroups[] = {
    {"lights", "idLights", 0, 70, 85, "-brightness-contrast 15x10"},
    {"colors", "idVibrance", 0, 60, 80, "-modulate 100,130,100"},
    {"white_balance", "idWhiteBalance", 0, 65, 80, "-color-matrix '1.08 0 0 0 1 0 0 0 0.92'"},
    {"remove_blur", "idRemoveBlur", 0, 60, 80, "-unsharp 0x5+1+0"},
    {"sharpen", "idSharpen", 0, 60, 80, "-sharpen 0x2"},
    {"fix_motion", "idRemoveMotionBlur", 0, 60, 80, "-motion-blur 0x10+30"},
    {"add_blur", "idAddBlur", 0, 60, 80, "-blur 0x8"},
    {"add_motion", "idAddMotionBlur", 0, 60, 80, "-motion-blur 0x20+45"},
    {"fix_noise", "idRemoveNoise", 0, 60, 80, "-despeckle"},
    {"add_noise", "idAddNoise", 0, 60, 80, "-attenuate 0.5 +noise Gaussian"},
};
constexpr int kGroupCount = int(sizeof kGroups / sizeof kGroups[0]);

// Brings up the sliders of the group's set, with every adjustment at its
// default (the state a freshly opened photo has), through the menu.
bool selectGroup(const Group& g) {
  Session* s = session();
  ensurePhoto(1);
  if (s->selectedSetId == g.setId) return true;
  fixScene->processImage->resetState();
  if (!s->driver->pressButton(FixScene::kTagEffects)) return false;
  s->host->wait(0.6);
  if (!s->driver->tapMenuSet(g.setId)) return false;
  s->host->wait(0.6);
  s->selectedSetId = g.setId;
  return true;
}

KVTSlider* sliderOf(const Group& g) {
  FixItems::Set* set = fixScene->processImage->selectedSet;
  if (!set) return nullptr;
  int slot = FixScene::kSliderCount - int(set->items.size()) + g.item;
  if (slot < 0 || slot >= FixScene::kSliderCount) return nullptr;
  KVTSlider* sl = fixScene->sliders[slot];
  return sl && sl->isVisible() ? sl : nullptr;
}

// Pixel position on the slider's track where it reports `percent`.
eng::Vec2 trackPixels(KVTSlider* s, float percent) {
  eng::Size cs = s->contentSize();
  auto at = [&](float f) { return s->convertToWorldSpace({cs.width * f, cs.height * 0.5f}); };
  float lo = 0, hi = 1;
  for (int i = 0; i < 30; ++i) {
    float mid = (lo + hi) * 0.5f;
    if (float(s->percentAt(at(mid))) < percent) lo = mid;
    else hi = mid;
  }
  return session()->host->toPixels(at(hi));
}

struct ReleaseTiming {
  double total = 0, delay = 0, execFrame = 0, execute = 0, blurCache = -1;
  int delayFrames = 0;
};

// Drags the thumb to `percent` and releases it; `beforeRelease` runs with
// the finger still down. Frames until the execution has run and its frame
// is on screen.
bool dragAndRelease(const Group& g, int percent, ReleaseTiming& t, const std::function<void()>& beforeRelease) {
  Session* s = session();
  KVTSlider* sl = sliderOf(g);
  if (!sl) return false;
  eng::Vec2 from = trackPixels(sl, float(sl->percent())), to = trackPixels(sl, float(percent));
  s->host->touchDown(0, from);
  frame1();
  for (int i = 1; i <= 8; ++i) {
    s->host->touchMove(0, from + (to - from) * (float(i) / 8));
    frame1();
  }
  if (beforeRelease) beforeRelease();
  LogTimeline tl;
  eng::LogCapture cap;
  tl.begin();
  eng::log("bench: released");
  auto released = Clock::now();
  s->host->touchUp(0, to);
  bool done = false;
  Clock::time_point frameStart = released;
  int frames = 0;
  while (!done && frames < 600) {
    frameStart = Clock::now();
    frame1();
    ++frames;
    done = cap.containsSubstring("Execute timeTaken");
  }
  auto shown = Clock::now();
  tl.end();
  if (!done) return false;
  t.total = msBetween(released, shown);
  t.delay = msBetween(released, frameStart);
  t.execFrame = msBetween(frameStart, shown);
  t.delayFrames = frames - 1;
  t.execute = tl.taken("Execute");
  t.blurCache = tl.taken("BlurCache");
  return true;
}

// Runs that leave the detail layers or the noise mask to be rebuilt.
void invalidateDetailCache() { fixScene->processImage->blurCacheValid = false; }
void invalidateNoiseMask() { fixScene->processImage->noiseCacheKey.radius = -1; }

enum Phase { kFirst, kSteady, kCacheBuild };

void BM_SliderRelease(benchmark::State& state, int groupIndex, Phase phase) {
  const Group& g = kGroups[groupIndex];
  Session* s = session();
  if (!selectGroup(g)) {
    state.SkipWithError(("could not bring up the sliders of " + std::string(g.setId) + ": " +
                         s->driver->lastError()).c_str());
    return;
  }
  bool noise = std::string(g.name) == "fix_noise";
  std::function<void()> before;
  if (phase == kCacheBuild) before = noise ? invalidateNoiseMask : invalidateDetailCache;
  ReleaseTiming t;
  if (phase != kFirst && !s->warm.count(g.name)) {
    // The group's programs are compiled by a first run, untimed here.
    if (!dragAndRelease(g, g.hi, t, nullptr)) {
      state.SkipWithError("no execution followed the release");
      return;
    }
  } else if (phase == kFirst && s->warm.count(g.name)) {
    // Re-opening brings fresh programs and caches: a first run again.
    openPhoto(1, nullptr);
    selectGroup(g);
  }
  if (phase == kFirst && gOpt.firstAfter > 0) {
    // Idle frames at about 60 a second until the time since the launch.
    while (msBetween(s->launched, Clock::now()) < gOpt.firstAfter * 1000) {
      frame1();
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    state.counters["warm_up_drawn"] = fixScene->warmUp.drawn();
  }
  double sum[6] = {};
  int n = 0, k = 0;
  for (auto _ : state) {
    int target = (k++ % 2 == 0) ? g.lo : g.hi;
    if (!dragAndRelease(g, target, t, before)) {
      state.SkipWithError("no execution followed the release");
      return;
    }
    state.SetIterationTime(t.total / 1000.0);
    sum[0] += t.delay;
    sum[1] += t.execFrame;
    sum[2] += t.execute;
    sum[3] += std::max(0.0, t.blurCache);
    sum[4] += t.delayFrames;
    sum[5] += t.total;
    ++n;
  }
  s->warm.insert(g.name);
  state.counters["delay_ms"] = sum[0] / n;
  state.counters["exec_frame_ms"] = sum[1] / n;
  state.counters["execute_ms"] = sum[2] / n;
  if (sum[3] > 0) state.counters["blur_cache_ms"] = sum[3] / n;
  state.counters["delay_frames"] = sum[4] / n;
  state.counters["at60hz_ms"] = 50.0 + sum[1] / n;
  auto m = gMagickOpMs.find(g.name);
  if (m != gMagickOpMs.end() && m->second > 0) state.counters["x_magick"] = (sum[5] / n) / m->second;
  if (std::string(g.name) == "add_blur") state.counters["max_blur_radius"] = maxValidBlurRadius;
  eng::Size px = s->host->surface()->pixelSize();
  state.SetLabel(std::to_string(dstRenderTexture->pixelWidth()) + "x" + std::to_string(dstRenderTexture->pixelHeight()) +
                 " in " + std::to_string(int(px.width)) + "x" + std::to_string(int(px.height)));
  shot(std::string("slider_") + g.name + "_" + std::to_string(phase));
}

void BM_Magick(benchmark::State& state, int index) {
  if (!haveConvert()) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  std::string command, key;
  if (index < 0) {
    // The open of a photo with orientation -index.
    key = "open" + std::to_string(-index);
    command = "convert '" + photoPath(-index) + "' -auto-orient -filter Lanczos -resize 2830x2830 '" +
              workPath("open.mpc") + "'";
  } else {
    key = kGroups[index].name;
    command = "convert '" + magickInput() + "' " + kGroups[index].magick + " null:";
  }
  double base = index < 0 ? 0 : magickBaselineMs();
  double sum = 0;
  int n = 0;
  for (auto _ : state) {
    double ms = runMs(command);
    if (ms < 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
    state.SetIterationTime(ms / 1000.0);
    sum += ms;
    ++n;
  }
  double op = sum / n - base;
  gMagickOpMs[key] = op;
  state.counters["op_ms"] = op;
  if (index >= 0) state.counters["baseline_ms"] = base;
  state.SetLabel(index < 0 ? "decode, -auto-orient, -filter Lanczos -resize 2830x2830" : kGroups[index].magick);
}

void BM_OpenPhoto(benchmark::State& state, int orientation) {
  photoPath(orientation);  // made before timing
  session();
  // EXIF alone, outside the flow: the decode and the parse share one span.
  std::vector<uint8_t> bytes = eng::files::readBytes(photoPath(orientation));
  auto e0 = Clock::now();
  for (int i = 0; i < 100; ++i) {
    EXIFInfo info;
    info.parseFrom(bytes.data(), unsigned(bytes.size()));
  }
  double exifUs = msBetween(e0, Clock::now()) * 10.0;
  OpenTiming sum, t;
  int n = 0;
  for (auto _ : state) {
    if (!openPhoto(orientation, &t)) {
      state.SkipWithError("the photo did not open");
      return;
    }
    state.SetIterationTime(t.total / 1000.0);
    double* a = &sum.total;
    const double* b = &t.total;
    for (size_t i = 0; i < sizeof(OpenTiming) / sizeof(double); ++i) a[i] += b[i];
    ++n;
  }
  auto avg = [&](double v) { return v / n; };
  state.counters["wait_frame_ms"] = avg(sum.waitFrame);
  state.counters["decode_exif_ms"] = avg(sum.decodeExif);
  state.counters["exif_us"] = exifUs;
  state.counters["turn_ms"] = avg(sum.turn);
  state.counters["reduce_ms"] = avg(sum.reduce);
  state.counters["release_ms"] = avg(sum.release);
  state.counters["shaders_ms"] = avg(sum.shaders);
  state.counters["upload_ms"] = avg(sum.upload);
  state.counters["targets_ms"] = avg(sum.targets);
  state.counters["execute_ms"] = avg(sum.execute);
  state.counters["layout_ms"] = avg(sum.layout);
  state.counters["frame_ms"] = avg(sum.frame);
  state.counters["logged_open_ms"] = avg(sum.loggedOpen);
  auto m = gMagickOpMs.find("open" + std::to_string(orientation));
  if (m != gMagickOpMs.end() && m->second > 0) state.counters["x_magick"] = avg(sum.total) / m->second;
  state.SetLabel(std::to_string(dstRenderTexture->pixelWidth()) + "x" + std::to_string(dstRenderTexture->pixelHeight()));
  shot(std::string("open_o") + std::to_string(orientation));
}

// ---------------------------------------------------------------------------
// A save that renders the photo at its opened size

// The 12 MP photo four times over, 8000 x 6000.
std::string photo48Path() {
  std::string path = workPath("photo48.jpg");
  if (eng::files::exists(path)) return path;
  eng::Image quarter;
  if (!quarter.initWithFile(photoPath(1))) return "";
  const int w = quarter.width(), h = quarter.height(), ch = quarter.channels();
  eng::PixelBytes px(size_t(w) * 2 * h * 2 * ch);
  for (int y = 0; y < 2 * h; ++y)
    for (int half = 0; half < 2; ++half)
      std::memcpy(&px[(size_t(y) * 2 * w + size_t(half) * w) * ch], quarter.data() + size_t(y % h) * w * ch,
                  size_t(w) * ch);
  eng::Image big;
  big.initWithBuffer(std::move(px), 2 * w, 2 * h, ch);
  return big.saveToFile(path, true, 92) ? path : "";
}

// The save tap -> the first presented frame with the wait indicator; the
// tap -> the photo written; and the longest frame between the two (how
// long the window stopped answering). The look is pointwise (fill light),
// so the photo is opened again and rendered at its opened size.
void BM_SaveFullSize(benchmark::State& state, int megapixels) {
  Session* s = session();
  const std::string path = megapixels == 48 ? photo48Path() : photoPath(1);
  double sumIndicator = 0, sumWritten = 0, sumLongest = 0;
  int n = 0;
  for (auto _ : state) {
    {
      eng::LogCapture cap;
      s->host->answerPickerWith(path);
      s->driver->pressButton(FixScene::kTagOpen);
      for (int i = 0; i < 600 && !cap.containsSubstring("_onSelect END"); ++i) frame1();
    }
    s->openedOrientation = 0;  // not one of the open rows' photos
    idFillLight->value = 0.7f;
    fixScene->processImage->execute();
    for (int i = 0; i < 10; ++i) frame1();
    eng::ui::Button* save = fixScene->buttonSave;
    eng::Vec2 at = s->driver->pixelsOf(save);
    s->host->touchDown(0, at);
    frame1();
    auto tap = Clock::now();
    s->host->touchUp(0, at);
    double indicator = -1, longest = 0;
    auto last = Clock::now();
    bool written = false;
    for (int i = 0; i < 20000 && !written; ++i) {
      bool up = kvt_wait_obj->shown;
      frame1();
      auto now = Clock::now();
      longest = std::max(longest, msBetween(last, now));
      last = now;
      if (up && indicator < 0) indicator = msBetween(tap, now);
      written = os.activeSaves() == 0 && dialog->shown;
    }
    double total = msBetween(tap, Clock::now());
    if (!written || indicator < 0) {
      state.SkipWithError("the save did not complete");
      return;
    }
    state.SetIterationTime(indicator / 1000.0);
    sumIndicator += indicator;
    sumWritten += total;
    sumLongest += std::max(longest, indicator);
    ++n;
    for (int i = 0; i < 30; ++i) frame1();  // the saved dialog slides in
    s->driver->tapDialogButton(1);
    for (int i = 0; i < 40; ++i) frame1();
  }
  state.counters["indicator_ms"] = sumIndicator / n;
  state.counters["written_ms"] = sumWritten / n;
  state.counters["longest_frame_ms"] = sumLongest / n;
  state.SetLabel(std::to_string(os.openedWidth) + "x" + std::to_string(os.openedHeight) + " fill light");
}

// ---------------------------------------------------------------------------
// Frames per second

struct FrameStats {
  std::vector<double> ms;
  double seconds = 0;
  int changed = 0;  // frames in which the watched thing moved
};

// Runs frames for gOpt.fpsSeconds on the real clock; `input(t)` moves the
// finger before each frame, `probe()` reports what should be changing.
template <class Input, class Probe>
FrameStats runFrames(Input input, Probe probe) {
  FrameStats st;
  auto t0 = Clock::now(), last = t0;
  auto before = probe();
  while (true) {
    auto now = Clock::now();
    double t = msBetween(t0, now) / 1000.0;
    if (t >= gOpt.fpsSeconds) break;
    input(t);
    if (gOpt.surface == "window") {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
    }
    gSession->host->frame(float(std::max(1e-4, msBetween(last, now) / 1000.0)));
    glFinish();
    last = now;
    auto after = probe();
    if (after != before) ++st.changed;
    before = after;
    st.ms.push_back(msBetween(now, Clock::now()));
  }
  st.seconds = msBetween(t0, Clock::now()) / 1000.0;
  return st;
}

void reportFrames(benchmark::State& state, FrameStats& st) {
  if (st.ms.empty()) return;
  std::vector<double> sorted = st.ms;
  std::sort(sorted.begin(), sorted.end());
  double mean = 0;
  for (double v : st.ms) mean += v;
  mean /= double(st.ms.size());
  state.SetIterationTime(mean / 1000.0);
  state.counters["fps"] = double(st.ms.size()) / st.seconds;
  state.counters["frames"] = double(st.ms.size());
  state.counters["p50_ms"] = sorted[sorted.size() / 2];
  state.counters["p95_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
  state.counters["max_ms"] = sorted.back();
  state.counters["moved_pct"] = 100.0 * st.changed / double(st.ms.size());
  eng::Size px = gSession->host->surface()->pixelSize();
  state.SetLabel(gOpt.surface + " " + std::to_string(int(px.width)) + "x" + std::to_string(int(px.height)));
}

void BM_Fps(benchmark::State& state, int mode) {  // 0 idle, 1 slider drag, 2 pan zoomed
  Session* s = session();
  const Group& lights = kGroups[0];
  if (!selectGroup(lights)) {
    state.SkipWithError("could not bring up the sliders");
    return;
  }
  eng::Node* photo = fixScene->processImage->displayNode();
  // Whatever the menu or an earlier row left to settle, outside the measurement.
  for (int i = 0; i < 30; ++i) frame1();
  for (auto _ : state) {
    FrameStats st;
    if (mode == 0) {
      st = runFrames([](double) {}, [] { return 0; });
    } else if (mode == 1) {
      KVTSlider* sl = sliderOf(lights);
      if (!sl) {
        state.SkipWithError("no slider shown");
        return;
      }
      eng::Vec2 a = trackPixels(sl, float(sl->percent())), lo = trackPixels(sl, 20), hi = trackPixels(sl, 80);
      s->host->touchDown(0, a);
      frame1();
      // Back and forth between 20 % and 80 % once every two seconds.
      st = runFrames(
          [&](double t) {
            float f = float(0.5 - 0.5 * std::cos(t * M_PI));
            s->host->touchMove(0, lo + (hi - lo) * f);
          },
          [&] { return sl->percent(); });
      s->host->touchUp(0, lo);
      // The release's execution, outside the measurement.
      for (int i = 0; i < 10; ++i) frame1();
    } else {
      // Zoomed in to 1.2^5 (about 2.5) with the button, then one finger
      // circles on the photo, once a second.
      for (int i = 0; i < 5; ++i) s->driver->pressButton(FixScene::kTagZoomIn);
      for (int i = 0; i < 10; ++i) frame1();
      eng::Size px = s->host->surface()->pixelSize();
      eng::Vec2 c(px.width * 0.5f, px.height * 0.35f);
      float r = px.width * 0.12f;
      auto finger = [&](double t) { return eng::Vec2(c.x + r * float(std::cos(t * 2 * M_PI)), c.y + r * float(std::sin(t * 2 * M_PI))); };
      s->host->touchDown(0, finger(0));
      frame1();
      st = runFrames([&](double t) { s->host->touchMove(0, finger(t)); },
                     [&] { return std::make_pair(photo->position().x, photo->position().y); });
      s->host->touchUp(0, finger(gOpt.fpsSeconds));
      for (int i = 0; i < 60; ++i) frame1();  // the fling settles
    }
    reportFrames(state, st);
  }
  shot(std::string("fps_") + std::to_string(mode));
  if (mode == 2) fixScene->processImage->resetState();
}

void registerAll() {
  auto timed = [](benchmark::internal::Benchmark* b, int iterations) {
    b->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  timed(benchmark::RegisterBenchmark("Editor/Magick/open_turned", BM_Magick, -6), 3);
  timed(benchmark::RegisterBenchmark("Editor/Magick/open_upright", BM_Magick, -1), 3);
  for (int g = 0; g < kGroupCount; ++g)
    timed(benchmark::RegisterBenchmark(("Editor/Magick/" + std::string(kGroups[g].name)).c_str(), BM_Magick, g), 3);
  timed(benchmark::RegisterBenchmark("Editor/OpenPhoto/turned", BM_OpenPhoto, 6), 3);
  timed(benchmark::RegisterBenchmark("Editor/OpenPhoto/upright", BM_OpenPhoto, 1), 3);
  // Every group's first run before any steady one, so "first" is first.
  for (int g = 0; g < kGroupCount; ++g)
    timed(benchmark::RegisterBenchmark(("Editor/SliderRelease/" + std::string(kGroups[g].name) + "/first").c_str(),
                                       BM_SliderRelease, g, kFirst),
          1);
  for (int g = 0; g < kGroupCount; ++g) {
    std::string name = kGroups[g].name;
    bool cached = name == "remove_blur" || name == "fix_noise";
    timed(benchmark::RegisterBenchmark(("Editor/SliderRelease/" + name + (cached ? "/cached" : "/steady")).c_str(),
                                       BM_SliderRelease, g, kSteady),
          5);
    if (cached)
      timed(benchmark::RegisterBenchmark(
                ("Editor/SliderRelease/" + name + (name == "fix_noise" ? "/mask_build" : "/cache_build")).c_str(),
                BM_SliderRelease, g, kCacheBuild),
            3);
  }
  // Every open builds new programs: does the first-draw compile come back?
  for (int g : {3, 6})
    timed(benchmark::RegisterBenchmark(
              ("Editor/SliderRelease/" + std::string(kGroups[g].name) + "/first_after_reopen").c_str(),
              BM_SliderRelease, g, kFirst),
          1);
  timed(benchmark::RegisterBenchmark("Editor/SaveFullSize/12mp", BM_SaveFullSize, 12), 3);
  timed(benchmark::RegisterBenchmark("Editor/SaveFullSize/48mp", BM_SaveFullSize, 48), 3);
  const char* fpsNames[] = {"idle", "slider_drag", "pan_zoomed"};
  for (int m = 0; m < 3; ++m)
    timed(benchmark::RegisterBenchmark((std::string("Editor/Fps/") + fpsNames[m]).c_str(), BM_Fps, m), 1);
}

// Takes this program's own flags out of argv before the benchmark library sees it.
void parseOwnFlags(int& argc, char** argv) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* flag) -> const char* {
      size_t n = std::strlen(flag);
      return a.compare(0, n, flag) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--surface=")) gOpt.surface = v;
    else if (const char* v = value("--size=")) std::sscanf(v, "%dx%d", &gOpt.width, &gOpt.height);
    else if (const char* v = value("--dpi=")) gOpt.dpi = std::atoi(v);
    else if (const char* v = value("--fps-seconds=")) gOpt.fpsSeconds = std::atof(v);
    else if (const char* v = value("--shader-cache=")) gOpt.shaderCache = v;
    else if (const char* v = value("--warm-up=")) gOpt.warmUp = v;
    else if (const char* v = value("--first-after=")) gOpt.firstAfter = std::atof(v);
    else argv[out++] = argv[i];
  }
  argc = out;
  if (const char* d = std::getenv("ORVELLA_BENCH_SHOTS")) gOpt.shots = d;
}

}  // namespace

int main(int argc, char** argv) {
  parseOwnFlags(argc, argv);
  eng::setLogQuiet(true);
  if (gOpt.surface == "window" && !eng::hasDisplay()) {
    std::fprintf(stderr, "bench: --surface=window needs a display (run bench/editor_window.sh)\n");
    return 2;
  }
  char tmpl[] = "/tmp/orvella-editor-bench-XXXXXX";
  const char* dir = std::getenv("ORVELLA_BENCH_DIR");
  gWorkDir = dir && *dir ? dir : (mkdtemp(tmpl) ? tmpl : "/tmp");
  if (!gOpt.shots.empty()) std::system(("mkdir -p '" + gOpt.shots + "'").c_str());
  std::string cacheDir = workPath("mesa-cache-" + std::to_string(getpid()));
  if (gOpt.shaderCache == "cold") setenv("MESA_SHADER_CACHE_DIR", cacheDir.c_str(), 1);
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete gSession;
  gSession = nullptr;
  if (!dir) std::system(("rm -rf '" + gWorkDir + "'").c_str());
  else std::system(("rm -rf '" + cacheDir + "'").c_str());
  return 0;
}
