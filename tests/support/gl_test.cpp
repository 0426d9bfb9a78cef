/*
 * Gives GL tests one process-wide headless surface wired into the engine's Stage, plus helpers for
 * images, scratch directories and GL object counts. start() creates the surface or reuses it, and
 * installOnStage() hangs a new view and the surface on the Stage and notes the session number. A
 * later start() compares that number, so a restarted engine gets its view and renderer state back
 * while the surface lives on. The GL work needs the surface's context current, so it is made
 * current first.
 */
#include "tests/support/gl_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/config.h"
#include "engine/context.h"
#include "engine/device.h"
#include "engine/files.h"
#include "engine/gl.h"
#include "engine/renderer.h"
#include "engine/stage.h"
#include "engine/user_defaults.h"
#include "engine/view.h"

namespace eng::test {

HeadlessGl& HeadlessGl::shared() {
  static HeadlessGl gl;
  return gl;
}

void useTestAssets() {
  // An empty variable counts as unset, so the built-in directory is used.
  const char* env = std::getenv("ORVELLA_ASSETS");
  files::setSearchPaths({env && *env ? std::string(env) : std::string(ORVELLA_ASSETS_DIR)});
}

// Safe to repeat before every test: a valid surface is kept, and resized only when the size
// differs. On failure the surface is dropped, so ok() is false and the next call tries again from
// nothing.
bool HeadlessGl::start(int width, int height) {
  if (!surface_ || !surface_->valid()) {
    useTestAssets();
    surface_ = createHeadlessSurface(width, height);
    if (!surface_ || !surface_->valid()) {
      surface_.reset();
      return false;
    }
    surface_->makeCurrent();
    installOnStage();
    return true;
  }
  surface_->makeCurrent();
  // A new engine session has neither the view nor the renderer setup of the old one, though the
  // surface is still valid.
  if (installedIn_ != sessionCount() || !isSetUp()) {
    useTestAssets();
    installOnStage();
  }
  if (this->width() != width || this->height() != height) return resize(width, height);
  return true;
}

void HeadlessGl::makeCurrent() {
  if (surface_) surface_->makeCurrent();
}

// Width and height read 0 from here until start() builds a new surface.
void HeadlessGl::release() { surface_.reset(); }

bool HeadlessGl::ok() const { return surface_ && surface_->valid(); }
int HeadlessGl::width() const { return surface_ ? int(surface_->pixelSize().width) : 0; }
int HeadlessGl::height() const { return surface_ ? int(surface_->pixelSize().height) : 0; }

bool HeadlessGl::resize(int width, int height) {
  if (!surface_ || !surface_->resize(width, height)) return false;
  surface_->makeCurrent();
  // The view keeps its own frame and design size, so both must follow the surface or layout would
  // go on at the old size.
  if (View* view = Stage::instance().view()) {
    view->setFrameSize(float(width), float(height));
    view->setDesignResolution(float(width), float(height), ResolutionPolicy::ShowAll);
  }
  return true;
}

// The Stage takes over the view but gets only a plain pointer to the surface, which stays owned
// here. The context must already be current, because initGl() and refreshGlValues() talk to it.
void HeadlessGl::installOnStage() {
  if (!surface_) return;
  Size size = surface_->pixelSize();
  auto view = std::make_unique<View>("test");
  view->setFrameSize(size.width, size.height);
  view->setDesignResolution(size.width, size.height, ResolutionPolicy::ShowAll);
  Stage& stage = Stage::instance();
  stage.setView(std::move(view));
  stage.setSurface(surface_.get());
  Renderer::instance().initGl();
  device::refreshGlValues();
  installedIn_ = sessionCount();
}

// The Stage hears of the loss before the context goes, and of the return only once the renderer
// and device values are set up on the new one. If recreate() fails, contextRestored() is never
// sent.
bool HeadlessGl::loseAndRecreate() {
  if (!surface_) return false;
  Stage::instance().contextLost();
  surface_->loseContext();
  if (!surface_->recreate()) return false;
  surface_->makeCurrent();
  Renderer::instance().initGl();
  device::refreshGlValues();
  Stage::instance().contextRestored();
  return true;
}

Image HeadlessGl::capture() const { return surface_ ? surface_->capture() : Image(); }
bool HeadlessGl::screenshot(const std::string& pngPath) const {
  return surface_ && surface_->screenshot(pngPath);
}

void GlTest::SetUp() {
  if (!HeadlessGl::shared().start(640, 480)) GTEST_SKIP() << "no headless EGL context";
}

// Calls `fill` row by row from y = 0, with `px` at the first of the pixel's `channels` bytes.
Image makeImage(int width, int height, int channels,
                const std::function<void(int x, int y, uint8_t* px)>& fill) {
  PixelBytes px(size_t(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) fill(x, y, &px[(size_t(y) * width + x) * channels]);
  Image image;
  image.initWithBuffer(std::move(px), width, height, channels);
  return image;
}

// Needs 3 or 4 channels. Red and green stay at or below 210, so the 250 block stands out in one
// corner and shows a flip or turn; it exists only from 4x5 pixels up. The max() avoids dividing by
// zero on a one-pixel side.
Image asymmetricImage(int width, int height, int channels) {
  return makeImage(width, height, channels, [=](int x, int y, uint8_t* p) {
    p[0] = uint8_t(40 + 170 * x / std::max(width - 1, 1));
    p[1] = uint8_t(30 + 180 * y / std::max(height - 1, 1));
    p[2] = uint8_t((x * 7 + y * 3) % 200 + 20);
    if (x < width / 4 && y < height / 5) p[0] = p[1] = p[2] = 250;
    if (channels == 4) p[3] = 255;
  });
}

// Counts bytes, not pixels: with tolerance 2, differences of 1, 3 and 5 give maxDiff 5 and over 2.
// Images of different shape return early, without `comparable` being set.
ImageDiff compareImages(const Image& a, const Image& b, int tolerance) {
  ImageDiff d;
  if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels() ||
      a.dataLength() != b.dataLength())
    return d;
  d.comparable = true;
  const uint8_t* pa = a.data();
  const uint8_t* pb = b.data();
  for (size_t i = 0; i < a.dataLength(); ++i) {
    int diff = std::abs(int(pa[i]) - int(pb[i]));
    if (diff > d.maxDiff) d.maxDiff = diff;
    if (diff > tolerance) ++d.over;
  }
  return d;
}

Image flippedRows(const Image& image) {
  Image out;
  if (!image.hasPixels()) return out;
  size_t row = size_t(image.width()) * image.channels();
  PixelBytes px(image.dataLength());
  // With three rows, output row 0 comes from source row 2; rows are taken as packed without
  // padding.
  for (int y = 0; y < image.height(); ++y)
    std::copy_n(image.data() + row * (image.height() - 1 - y), row, px.data() + row * y);
  out.initWithBuffer(std::move(px), image.width(), image.height(), image.channels());
  return out;
}

// The process id keeps test programs running at once apart; a second call with the same name
// empties the directory. The trailing slash lets callers append a file name directly.
std::string freshDir(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("orvella-test-" + std::to_string(getpid())) / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir.string() + "/";
}

size_t driverCacheEntries(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().filename() != "index") ++n;
  return n;
}

std::string useFreshDataDir(const std::string& name) {
  std::string dir = freshDir(name);
  // Set before the reload, so the defaults are reloaded with the new directory in place.
  config::set("data.dir", dir);
  UserDefaults::instance().reload();
  return dir;
}

std::string outputPath(const std::string& fileName) {
  const char* env = std::getenv("ORVELLA_TEST_OUTPUT");
  std::string dir = env && *env ? std::string(env) : std::string("test-output");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Absolute: relative names would be looked up along the asset path.
  return (std::filesystem::absolute(dir, ec) / fileName).string();
}

int liveGlObjects() {
  // Fresh names of every kind bound the search: a driver that hands out
  // names upwards gives one above every live name, one that reuses freed
  // names gives the lowest free one, with live ones not far above it.
  GLuint texture = 0, framebuffer = 0, renderbuffer = 0, buffer = 0;
  glGenTextures(1, &texture);
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &renderbuffer);
  glGenBuffers(1, &buffer);
  GLuint program = glCreateProgram(), shader = glCreateShader(GL_VERTEX_SHADER);
  glDeleteTextures(1, &texture);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteBuffers(1, &buffer);
  glDeleteProgram(program);
  glDeleteShader(shader);
  // If the highest fresh name is 12, names 1 to 4107 are checked.
  GLuint bound = std::max({texture, framebuffer, renderbuffer, buffer, program, shader}) + 4096;
  int live = 0;
  for (GLuint name = 1; name < bound; ++name) {
    // Each kind of object numbers its names separately, so one number may count several times;
    // programs and shaders share theirs, hence the probes' two numbers are skipped for those
    // checks alone.
    live += glIsTexture(name) + glIsFramebuffer(name) + glIsRenderbuffer(name) + glIsBuffer(name);
    if (name != program && name != shader) live += glIsProgram(name) + glIsShader(name);
  }
  return live;
}

}  // namespace eng::test
