// Shared helpers of the test programs.
//
//   HeadlessGl   one EGL pbuffer context per test program (no X needed), made
//                current and installed on the stage together with a View of
//                the same size in pixel units (design resolution = frame).
//   GlTest       gtest fixture: makes sure the context exists and is current
//                before each test, and skips the test when EGL cannot give one.
//   makeImage, compareImages, pixel()   pictures in and out of tests
//   freshDir, useFreshDataDir, outputPath   files of a test
//   driverCacheEntries   what Mesa's disk cache in a directory holds
//   liveGlObjects   GL objects alive in the current context
//
// Process-wide state: HeadlessGl::shared() is created on first use on the
// thread that runs the tests (the GL thread of the test program); its
// context outlives engine sessions (engine_session.h) and goes after the
// last one. It is not thread-safe; GL calls belong to that thread.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/image.h"
#include "engine/surface.h"

namespace eng::test {

class HeadlessGl {
 public:
  // The context of this test program, created at 640 x 480 on first use.
  static HeadlessGl& shared();

  // Creates the context (or resizes the existing one) and makes it current.
  // Also points the asset search path at the test assets. In an engine
  // session other than the one it was installed in, installs it again.
  bool start(int width = 640, int height = 480);
  void makeCurrent();  // if the context exists
  void release();      // destroys the context (after the last session)
  bool ok() const;
  Surface* surface() const { return surface_.get(); }
  int width() const;
  int height() const;

  // New pbuffer size; the stage's view follows (frame = design = size).
  bool resize(int width, int height);
  // Puts the surface and a fresh View of its size on the stage. Also
  // (re)initialises the renderer and the GL values of the device.
  void installOnStage();
  // The context is really destroyed and made again, as after a lost context.
  bool loseAndRecreate();

  Image capture() const;  // RGBA, top row first
  bool screenshot(const std::string& pngPath) const;

 private:
  std::unique_ptr<Surface> surface_;
  unsigned installedIn_ = 0;  // eng::sessionCount() at installOnStage()
};

// Fixture for tests that need GL. The context is kept between tests; each
// test starts with it current at 640 x 480 and installed on the stage.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  HeadlessGl& gl() { return HeadlessGl::shared(); }
  Surface* surface() { return gl().surface(); }
};

// Points the asset search path at ORVELLA_ASSETS, else the source tree's assets.
void useTestAssets();

// A picture filled by fn(x, y, pixel) with x, y from the top-left.
Image makeImage(int width, int height, int channels,
                const std::function<void(int x, int y, uint8_t* px)>& fill);
// An RGBA picture without symmetry: ramps along both axes, a bright block
// at the top-left corner. Orientation mistakes show as large differences.
Image asymmetricImage(int width, int height, int channels = 4);

inline const uint8_t* pixel(const Image& image, int x, int y) {
  return image.data() + (size_t(y) * image.width() + x) * image.channels();
}

// Per-sample comparison of two pictures of equal size and channel count.
struct ImageDiff {
  bool comparable = false;  // same width, height and channels
  int maxDiff = 0;          // largest |a - b| over all samples
  long over = 0;            // samples differing by more than the tolerance
};
ImageDiff compareImages(const Image& a, const Image& b, int tolerance);
// Same rows in reverse order (GL row order <-> image row order).
Image flippedRows(const Image& image);

// An empty directory of its own under the system temp folder.
std::string freshDir(const std::string& name);
// Makes config "data.dir" a fresh directory and reloads the user defaults
// from it; returns the directory (ending with "/").
std::string useFreshDataDir(const std::string& name);
// Entries of Mesa's shader cache under `dir` (its files, not counting the
// index); 0 when there is no such directory.
size_t driverCacheEntries(const std::string& dir);
// Live GL objects of the current context (textures, framebuffers,
// renderbuffers, buffers, programs and shaders), counted by asking GL about
// every name below a bound.
int liveGlObjects();

// Where tests write screenshots and other files worth looking at afterwards:
// ORVELLA_TEST_OUTPUT if set, else "test-output/" in the working directory.
std::string outputPath(const std::string& fileName);

}  // namespace eng::test
