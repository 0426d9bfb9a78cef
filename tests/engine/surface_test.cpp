// The two kinds of surface: the headless pbuffer context (always) and the
// SDL window (only under a display, with ORVELLA_WINDOW_TEST=1). Each draws
// a frame through the renderer and captures it as a PNG, top row first.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/renderer.h"
#include "engine/surface.h"
#include "engine/texture.h"
#include "tests/support/gl_test.h"

namespace {

using eng::test::pixel;

// A frame with a red square in the top-left corner of the design area and
// a green band along the bottom, on grey.
void drawFrame(eng::Size size) {
  eng::Renderer& r = eng::Renderer::instance();
  r.setScreen(0, eng::Rect(0, 0, size.width, size.height), size);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, GLsizei(size.width), GLsizei(size.height));
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  auto quad = [](float x0, float y0, float x1, float y1, eng::Color4 c) {
    auto v = [&](float x, float y) { return eng::QuadVertex{x, y, 0, 0, c.r, c.g, c.b, c.a}; };
    return std::vector<eng::QuadVertex>{v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y0), v(x1, y1), v(x0, y1)};
  };
  float h = size.height;
  r.addTriangles(0, quad(0, h - 40, 40, h, {255, 0, 0, 255}));
  r.addTriangles(0, quad(0, 0, size.width, 10, {0, 255, 0, 255}));
  r.execute();
}

void expectFrame(const eng::Image& shot, int w, int h) {
  ASSERT_EQ(shot.width(), w);
  ASSERT_EQ(shot.height(), h);
  const uint8_t* tl = pixel(shot, 5, 5);
  EXPECT_EQ(tl[0], 255);
  EXPECT_EQ(tl[1], 0);
  const uint8_t* bottom = pixel(shot, w / 2, h - 3);
  EXPECT_EQ(bottom[1], 255);
  EXPECT_EQ(bottom[0], 0);
  const uint8_t* middle = pixel(shot, w / 2, h / 2);
  EXPECT_NEAR(middle[0], 128, 1);
}

class HeadlessSurface : public eng::test::GlTest {};

TEST_F(HeadlessSurface, ScreenshotOfADrawnFrameIsTopRowFirst) {
  drawFrame(surface()->pixelSize());
  eng::Image shot = surface()->capture();
  expectFrame(shot, 640, 480);
  std::string path = eng::test::outputPath("headless-frame.png");
  ASSERT_TRUE(surface()->screenshot(path));
  eng::Image back;
  ASSERT_TRUE(back.initWithFile(path));
  EXPECT_EQ(eng::test::compareImages(back, shot, 0).maxDiff, 0);
}

TEST_F(HeadlessSurface, ResizeMakesANewPbuffer) {
  ASSERT_TRUE(gl().resize(300, 200));
  EXPECT_EQ(surface()->pixelSize(), eng::Size(300, 200));
  drawFrame(surface()->pixelSize());
  expectFrame(surface()->capture(), 300, 200);
  ASSERT_TRUE(gl().resize(640, 480));
}

// The context really goes away: nothing is current, the generation moves
// on, and after recreate() the renderer builds its programs again and draws.
TEST_F(HeadlessSurface, LostContextIsRebuiltForReal) {
  unsigned before = eng::contextGeneration();
  eng::Ref<eng::Texture> old = eng::Texture::create(eng::test::asymmetricImage(4, 4));
  surface()->loseContext();
  EXPECT_FALSE(surface()->valid());
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(eng::contextGeneration(), before + 1);
  ASSERT_TRUE(surface()->recreate());
  surface()->makeCurrent();
  EXPECT_TRUE(surface()->valid());
  old.reset();  // a name of the dead context is not deleted in the new one
  drawFrame(surface()->pixelSize());
  expectFrame(surface()->capture(), 640, 480);
  gl().installOnStage();
}

TEST(WindowSurface, ScreenshotOfADrawnFrame) {
  const char* on = std::getenv("ORVELLA_WINDOW_TEST");
  if (!on || std::string(on) != "1") GTEST_SKIP() << "set ORVELLA_WINDOW_TEST=1 under a display";
  ASSERT_TRUE(eng::hasDisplay());
  auto window = eng::createWindowSurface("orvella test", 320, 240);
  ASSERT_TRUE(window);
  window->makeCurrent();
  ASSERT_TRUE(window->valid());
  eng::Size size = window->pixelSize();
  EXPECT_GE(size.width, 320);
  // A context of its own: the renderer's programs are built for it.
  eng::Renderer::instance().forgetGl();
  eng::Renderer::instance().initGl();
  drawFrame(size);
  eng::Image shot = window->capture();  // before present: the back buffer is the frame
  expectFrame(shot, int(size.width), int(size.height));
  ASSERT_TRUE(window->screenshot(eng::test::outputPath("window-frame.png")));
  window->present();
  EXPECT_TRUE(eglGetCurrentContext() != EGL_NO_CONTEXT) << "the window runs on EGL";
}

}  // namespace
