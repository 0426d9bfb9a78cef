#include "gpu/warm_up.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "engine/config.h"
#include "engine/files.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/program.h"
#include "gpu/full_size_render.h"
#include "gpu/process_image.h"
#include "gpu/render_passes.h"
#include "gpu/shader_registry.h"
#include "model/catalogue.h"

namespace {

using eng::kPositionSlot;
using eng::kTexCoordSlot;
// Far more than any program of ours samples.
constexpr int kMaxUnits = 8;

// The pictures a pass hands a program are render targets of the photo's
// size (RGBA8), except three: the photo itself, RGB, which the chain's first
// copy reads, the add-noise grain, RGB and 1024 x 1024, and the tone
// tables, RGBA, 257 x 257 and nearest-filtered. The driver's
// code depends on the format, the filter and whether the sides are powers
// of two, so the canvas has a picture of each kind: 3 x 3 (like any photo,
// not a power of two) in RGBA and RGB, 1 x 1 RGB for the grain, for the
// full-size render's tiles (RGBA for any photo) 4 x 4 nearest-filtered
// RGBA, and for the tone tables 3 x 3 nearest-filtered RGBA.
enum Picture { kTarget, kPhoto, kGrain, kTileTarget, kTable, kPictures };

Picture pictureFor(const std::string& program, const std::string& sampler) {
  if (program == "addNoise" && sampler == "texture1") return kGrain;
  // The lights and colours tables: nearest-filtered, no side a power of two.
  if (program == "tableLookup" && sampler == "texture1") return kTable;
  if (program == "toRGBThroughTables" && (sampler == "texture1" || sampler == "texture2")) return kTable;
  return kTarget;
}

bool drawnInTiles(const std::string& program) {
  return std::find(std::begin(kFullSizePrograms), std::end(kFullSizePrograms), program) != std::end(kFullSizePrograms);
}

GLuint makePicture(GLenum format, int side, GLint filter = GL_LINEAR) {
  const std::vector<uint8_t> pixels(size_t(side) * side * 4, 128);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), side, side, 0, format, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return name;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

bool envTrue(const char* name) {
  const std::string v = envOr(name, "");
  return v == "1" || v == "true" || v == "yes";
}

std::string warmUpMarkerPath() { return eng::files::dataDir() + "shader_warm_up.txt"; }

// What the marker holds when a warm-up of the current registry completed
// against the current cache; "" when there is nothing to key it by.
std::string markerText() {
  const ShaderSearchKey& key = lastShaderSearchKey();
  const std::string cache = driverShaderCacheDir();
  if (key.sources.empty() || cache.empty()) return "";
  return "orvella shader warm-up 1\n" + key.renderer + "\n" + key.version + "\n" + key.sources + "\n" +
         key.refused + "\n" + cache + "\n";
}

}  // namespace

namespace {

// Every program that the first move of a slider draws, moved either way
// from its default with the others at theirs, at the radii the items start
// with: what the first release in a new installation waits for (the
// warm-up test derives the set from the passes). In the order they are
// drawn: what every execution draws (the launch drew it, so it costs
// nothing here), the pointwise families, then the others, cheapest first
// for what they serve (one plain blur for two families comes before four
// edge-aware passes for one), and last the two sliders under remove blur's
// own. The driver's code generation on llvmpipe takes 150-400 ms for a
// single program or a small plain blur, 1.1 s for the radius-21 plain blur,
// 1-2 s for the middle edge-aware blurs and 5.9 s for the radius-21 one.
const char* const kFirstMovePrograms[] = {
    "fromRGB", "toRGB", "copy",                      // every execution
    "lights", "colors", "toRGBThroughTables", "inRGB",  // lights, colours, white balance
    "fixblurplain5",                                 // sharpen, fix motion blur
    "toYUV", "addNoise", "fromYUV",                  // add noise
    "addblurplain21",                                // add blur, add motion blur
    "blendInverted50", "cancelNoise", "noise3",      // remove blur's detail layers,
    "copyResult", "blendGreaterImpactBlurNoise",     //   which details and focus
    "fixblur9", "addblur5",                          //   up also draw
    "blendLinearLights", "noise5", "addblur7",       // remove noise
    "addblurplain3", "fixblurplain6",                // focus, down and up
    "addblur6", "fixblur21",                         // details, down and up
};

// Where a program comes in the warm-up: the first moves' programs in their
// order, then the other single programs, then the rest; the last two parts
// by the driver's cost of code generation, roughly the length of the
// fragment source. The edge-aware blurs cost about five times as much for
// their length, but the length alone orders every family's programs by
// radius, so an interrupted warm-up has the small radii of every family.
size_t warmUpRank(const WarmUpProgram& p) {
  const auto first = std::find(std::begin(kFirstMovePrograms), std::end(kFirstMovePrograms), p.name);
  if (first != std::end(kFirstMovePrograms)) return size_t(first - std::begin(kFirstMovePrograms));
  if (p.radius == 0) return (size_t(1) << 20) + p.pair.fsh.size();
  return (size_t(2) << 20) + p.pair.fsh.size();
}

}  // namespace

std::vector<WarmUpProgram> warmUpPrograms() {
  std::vector<WarmUpProgram> all = drawableProgramSources();
  std::stable_sort(all.begin(), all.end(), [](const WarmUpProgram& a, const WarmUpProgram& b) {
    return warmUpRank(a) < warmUpRank(b);
  });
  return all;
}

// ---------------------------------------------------------------------------
// The canvas

WarmUpCanvas::WarmUpCanvas() {
  pictures_[kTarget] = makePicture(GL_RGBA, 3);
  pictures_[kPhoto] = makePicture(GL_RGB, 3);
  pictures_[kGrain] = makePicture(GL_RGB, 1);
  pictures_[kTileTarget] = makePicture(GL_RGBA, 4, GL_NEAREST);
  pictures_[kTable] = makePicture(GL_RGBA, 3, GL_NEAREST);
  colour_ = makePicture(GL_RGBA, 1);
  glGenFramebuffers(1, &target_);
  glBindFramebuffer(GL_FRAMEBUFFER, target_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    eng::log("Warm-up: the 1 x 1 target is incomplete");
    glDeleteFramebuffers(1, &target_);
    target_ = 0;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

WarmUpCanvas::~WarmUpCanvas() {
  if (target_) glDeleteFramebuffers(1, &target_);
  glDeleteTextures(kPictures, pictures_);
  glDeleteTextures(1, &colour_);
}

bool WarmUpCanvas::draw(const WarmUpProgram& p) {
  if (!ok()) return false;
  eng::ProgramBuild b = eng::program::build(p.name, p.pair.vsh, p.pair.fsh);
  if (!b.ok()) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, target_);
  glViewport(0, 0, 1, 1);
  glDisable(GL_BLEND);
  glDisable(GL_DITHER);  // as the passes draw (the driver's code depends on it)
  glUseProgram(b.program);

  // Samplers take units in the order the passes give them: texture0 first.
  GLint count = 0, maxLength = 0;
  glGetProgramiv(b.program, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(b.program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
  std::vector<char> name(size_t(maxLength > 0 ? maxLength : 1) + 1);
  std::vector<std::pair<std::string, GLint>> samplers;
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(b.program, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data());
    if (type != GL_SAMPLER_2D) continue;
    std::string uniform(name.data(), size_t(length));
    GLint location = glGetUniformLocation(b.program, uniform.c_str());
    if (uniform == "texture0") samplers.insert(samplers.begin(), {uniform, location});
    else samplers.emplace_back(uniform, location);
  }
  for (size_t unit = 0; unit < samplers.size() && unit < size_t(kMaxUnits); ++unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, pictures_[pictureFor(p.name, samplers[unit].first)]);
    glUniform1i(samplers[unit].second, GLint(unit));
  }
  glActiveTexture(GL_TEXTURE0);

  bindPassQuad();  // the quad of every pass: the same vertex layout, the same code
  glClearColor(1, 1, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The copy also reads the photo, an RGB picture.
  if (p.name == "copy") {
    glBindTexture(GL_TEXTURE_2D, pictures_[kPhoto]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  // The full-size render's passes read its tiles and targets.
  if (drawnInTiles(p.name)) {
    glBindTexture(GL_TEXTURE_2D, pictures_[kTileTarget]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  glFinish();

  glDisableVertexAttribArray(kPositionSlot);
  glDisableVertexAttribArray(kTexCoordSlot);
  for (size_t unit = 0; unit < samplers.size() && unit < size_t(kMaxUnits); ++unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_BLEND);
  glDeleteProgram(b.program);
  return true;
}

// ---------------------------------------------------------------------------
// Through the engine

bool warmUpEngineDraws() {
  if (ProcessImage::instance()) return false;
  bool drawn = true;
  for (int channels : {3, 4}) {
    // Larger than a tile on both sides, so that the tiles' sides are powers
    // of two, as a photo's are.
    constexpr int kSide = 40, kTileSide = 32;
    eng::Image picture;
    picture.initWithBuffer(eng::PixelBytes(size_t(kSide) * kSide * channels, 128), kSide, kSide, channels);
    ProcessImage* engine = ProcessImage::create(&picture, false);
    if (!engine) return false;
    // Every pointwise item, so that every program of the render is drawn.
    for (FixItems::Item* item : {idExposure, idSaturation, idTemperature, idCyanRed, idHue}) item->value = 0.7f;
    std::unique_ptr<eng::Image> result(engine->renderFullSizeInPlace(picture, kTileSide));
    drawn = drawn && result;
    ProcessImage::clean();
  }
  // The command line's save ends with this draw.
  releaseDriverReferences();
  glFinish();
  return drawn;
}

// ---------------------------------------------------------------------------
// The worker

bool BackgroundWarmUp::start(std::vector<WarmUpProgram> programs, Options options) {
  if (worker_.joinable()) return false;
  eng::WorkerContextOrigin origin = eng::workerContextOrigin(options.shareObjects);
  if (!origin.valid()) return false;
  stop_ = false;
  done_ = false;
  completed_ = false;
  drawn_ = 0;
  names_.clear();
  worker_ = std::thread([this, programs = std::move(programs), origin, options = std::move(options)]() mutable {
    run(std::move(programs), origin, std::move(options));
  });
  return true;
}

void BackgroundWarmUp::stop() {
  requestStop();
  wait();
}

void BackgroundWarmUp::wait() {
  if (worker_.joinable()) worker_.join();
}

void BackgroundWarmUp::run(std::vector<WarmUpProgram> programs, eng::WorkerContextOrigin origin,
                           Options options) {
  // Before the context: the driver's threads made with it inherit this.
  if (options.lowestPriority) eng::lowerThreadPriority();
  bool all = false;
  if (auto context = eng::WorkerContext::createCurrent(origin)) {
    WarmUpCanvas canvas;
    all = canvas.ok();
    for (const WarmUpProgram& p : programs) {
      if (!all) break;
      if (stop_.load()) {
        all = false;
        break;
      }
      const bool built = canvas.draw(p);
      names_.push_back(p.name);
      drawn_.fetch_add(1);
      if (options.onDrawn) options.onDrawn(p.name, built);
      if (!context->usable()) {
        eng::log("Warm-up: the worker's context is gone; stopped after %s", p.name.c_str());
        all = false;
      }
    }
  }  // the canvas's names, then the context, go here
  completed_ = all;
  done_ = true;
}

// ---------------------------------------------------------------------------
// The editor's warm-up

void IdleWarmUp::collect() {
  const bool told = worker_.stopRequested();
  worker_.stop();
  const bool completed = worker_.completed();
  drawnNames_.insert(drawnNames_.end(), worker_.drawnNames().begin(), worker_.drawnNames().end());
  if (completed) {
    finished_ = true;
    rememberWarmUpCompleted();
    eng::log("Warm-up: %d programs drawn in the background", int(drawnNames_.size()));
  } else if (!told) {
    // It left on its own: no context, or its context was lost. Not again
    // for this editor.
    finished_ = true;
  }
}

void IdleWarmUp::frame(bool idle) {
  if (worker_.started() && worker_.done()) collect();
  if (!idle) {
    idleFrames_ = 0;
    if (worker_.started()) worker_.requestStop();
    return;
  }
  // The frame that shows the photo is drawn before anything starts.
  if (idleFrames_ < 2) ++idleFrames_;
  // Once both are under way or done, an idle frame costs nothing more.
  if (idleFrames_ < 2 || worker_.started() || (finished_ && grainAsked_)) return;
  // Read at every start: a host may turn it on or off while the editor runs.
  if (!eng::config::getBool("gpu.background_warm_up", true)) return;
  // Not a program, but the one picture a first release would decode.
  prefetchGrainTexture();
  grainAsked_ = true;
  if (finished_) return;
  if (!warmUpNeeded()) {
    finished_ = true;
    return;
  }
  std::vector<WarmUpProgram> programs;
  for (WarmUpProgram& p : warmUpPrograms())
    if (std::find(drawnNames_.begin(), drawnNames_.end(), p.name) == drawnNames_.end())
      programs.push_back(std::move(p));
  if (programs.empty()) {
    finished_ = true;
    rememberWarmUpCompleted();
    return;
  }
  // No context current (a lost one): the next idle frames try again.
  if (!worker_.start(std::move(programs), options)) idleFrames_ = 0;
}

void IdleWarmUp::finish() {
  if (worker_.started()) collect();
}

// ---------------------------------------------------------------------------
// What earlier launches did

std::string driverShaderCacheDir() {
  if (envTrue("MESA_SHADER_CACHE_DISABLE") || envTrue("MESA_GLSL_CACHE_DISABLE")) return "";
  std::string dir = envOr("MESA_SHADER_CACHE_DIR", envOr("MESA_GLSL_CACHE_DIR", ""));
  if (!dir.empty()) return dir;
  std::string xdg = envOr("XDG_CACHE_HOME", "");
  if (!xdg.empty()) return xdg + "/mesa_shader_cache";
  std::string home = envOr("HOME", "");
  return home.empty() ? "" : home + "/.cache/mesa_shader_cache";
}

bool warmUpNeeded() {
  if (driverShaderCacheDir().empty()) return false;
  const std::string expected = markerText();
  if (expected.empty()) return true;
  // A cache directory that is gone lost what the warm-up put there.
  struct stat st;
  if (stat(driverShaderCacheDir().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  const std::string marker = warmUpMarkerPath();
  return !eng::files::exists(marker) || eng::files::readText(marker) != expected;
}

void rememberWarmUpCompleted() {
  const std::string text = markerText();
  if (!text.empty()) eng::files::writeAtomic(warmUpMarkerPath(), text);
}
