// Textures, programs, the renderer and render targets on real GL (headless
// EGL, Mesa). Results are read back and compared with the same formula
// computed on the CPU; tolerances allow for 8-bit rounding only.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/device.h"
#include "engine/log.h"
#include "engine/program.h"
#include "engine/render_target.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "tests/support/gl_test.h"

namespace {

using eng::Image;
using eng::Ref;
using eng::RenderTarget;
using eng::Renderer;
using eng::Texture;
using eng::test::compareImages;
using eng::test::makeImage;
using eng::test::pixel;

const char* kQuadVertex =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n"
    "void main() { gl_Position = a_position; v_texCoord = a_texCoord; }\n";
const char* kCopyFragment =
    "uniform sampler2D texture0;\n"
    "varying vec2 v_texCoord;\n"
    "void main() { gl_FragColor = texture2D(texture0, v_texCoord); }\n";

// The full-screen quad of the image passes: (0,0) texture coordinate at the
// bottom-left, drawn as a strip from client memory.
const float kQuad[] = {-1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1};
const float kQuadUv[] = {0, 0, 1, 0, 0, 1, 1, 1};

Ref<eng::ProgramState> makeState(const char* fragment, const char* name = "test") {
  eng::ProgramBuild b = eng::program::build(name, kQuadVertex, fragment);
  EXPECT_TRUE(b.ok()) << b.vertexLog << b.fragmentLog << b.programLog;
  return b.ok() ? Ref<eng::ProgramState>(eng::ProgramState::create(b.program)) : Ref<eng::ProgramState>();
}

// Draws the quad with `state` into `target` the way a pass does: a custom
// command inside the target's group, executed at once.
void drawQuad(eng::ProgramState* state, RenderTarget* target) {
  target->beginWithClear(1, 1, 1, 0);
  Renderer::instance().addCustom([state] {
    state->apply();
    glDisable(GL_BLEND);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, kQuad);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8, kQuadUv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_BLEND);
  });
  target->end();
  Renderer::instance().execute();
  glFinish();
}

Image toRgba(const Image& rgb) {
  return makeImage(rgb.width(), rgb.height(), 4, [&](int x, int y, uint8_t* p) {
    const uint8_t* s = pixel(rgb, x, y);
    p[0] = s[0], p[1] = s[1], p[2] = s[2], p[3] = 255;
  });
}

class GlRender : public eng::test::GlTest {
 protected:
  void TearDown() override {
    eng::config::clearOverrides();
    eng::AutoreleasePool::drain();
  }
};

// An image uploaded as a texture and copied through the full-screen quad
// reads back in its own row order: readPixels' first row (the bottom of the
// framebuffer) is the image's top row. Odd widths check the RGB row packing.
TEST_F(GlRender, RenderTargetReadbackKeepsImageRowOrder) {
  Ref<eng::ProgramState> copy = makeState(kCopyFragment);
  ASSERT_TRUE(copy);
  for (int channels : {4, 3}) {
    Image src = eng::test::asymmetricImage(61, 37, channels);
    Ref<Texture> tex = Texture::create(src);
    Ref<RenderTarget> rt = RenderTarget::create(61, 37);
    ASSERT_TRUE(tex && rt);
    copy->setTexture("texture0", tex->id());
    drawQuad(copy.get(), rt.get());
    Image out = rt->readPixels();
    Image expected = channels == 4 ? src : toRgba(src);
    auto d = compareImages(out, expected, 0);
    EXPECT_TRUE(d.comparable);
    EXPECT_EQ(d.maxDiff, 0) << channels << " channels";
    EXPECT_EQ(pixel(out, 0, 0)[0], 250) << "bright block (image top-left) is in row 0";
    EXPECT_NE(pixel(out, 0, 36)[0], 250);
  }
}

TEST_F(GlRender, FailingBuildsReturnNoProgramAndKeepTheirLogs) {
  eng::config::set("gl.refuse_programs", "big, other");
  std::vector<eng::program::Source> sources = {
      {"syntax", kQuadVertex, "void main() { gl_FragColor = vec4(1.0) }\n"},
      {"link", kQuadVertex, "varying vec3 v_missing;\nvoid main() { gl_FragColor = vec4(v_missing, 1.0); }\n"},
      {"big", kQuadVertex, kCopyFragment},
      {"good", kQuadVertex, kCopyFragment},
  };
  std::vector<eng::ProgramBuild> b = eng::program::buildAll(sources);
  ASSERT_EQ(b.size(), 4u);

  EXPECT_TRUE(b[0].vertexCompiled);
  EXPECT_FALSE(b[0].fragmentCompiled);
  EXPECT_FALSE(b[0].fragmentLog.empty());
  EXPECT_FALSE(b[0].ok());
  EXPECT_EQ(b[0].program, 0u);

  EXPECT_TRUE(b[1].vertexCompiled && b[1].fragmentCompiled);
  EXPECT_FALSE(b[1].linked);
  EXPECT_FALSE(b[1].programLog.empty());
  EXPECT_EQ(b[1].program, 0u);

  EXPECT_FALSE(b[2].fragmentCompiled);
  EXPECT_EQ(b[2].fragmentLog, "refused by gl.refuse_programs");
  EXPECT_EQ(b[2].program, 0u);

  EXPECT_TRUE(b[3].ok());
  EXPECT_NE(b[3].program, 0u);
  glDeleteProgram(b[3].program);

  // The sources carry no precision statement: the prefixes supply it.
  EXPECT_EQ(eng::program::withFragmentPrefix("x"), "precision mediump float;\n precision mediump int;\nx");
  EXPECT_EQ(eng::program::withVertexPrefix("x"), "precision highp float;\n precision highp int;\nx");
}

// Every uniform kind reaches the shader; two samplers get their own units.
TEST_F(GlRender, ProgramStateAppliesEveryUniformKind) {
  Ref<eng::ProgramState> s = makeState(
      "uniform sampler2D texture0;\n"
      "uniform sampler2D texture1;\n"
      "uniform float f;\n"
      "uniform vec2 v2;\n"
      "uniform vec4 v4;\n"
      "varying vec2 v_texCoord;\n"
      "void main() {\n"
      "  vec4 a = texture2D(texture0, v_texCoord);\n"
      "  vec4 b = texture2D(texture1, v_texCoord);\n"
      "  gl_FragColor = vec4(a.r * v4.x, b.g * v4.y + f, v2.x, v2.y);\n"
      "}\n");
  ASSERT_TRUE(s);
  Image a = makeImage(8, 4, 4, [](int x, int, uint8_t* p) { p[0] = uint8_t(x * 30), p[1] = 0, p[2] = 0, p[3] = 255; });
  Image b = makeImage(8, 4, 4, [](int, int y, uint8_t* p) { p[0] = 0, p[1] = uint8_t(y * 50), p[2] = 0, p[3] = 255; });
  Ref<Texture> ta = Texture::create(a), tb = Texture::create(b);
  ta->setAliased(true);
  tb->setAliased(true);
  s->setTexture("texture0", ta->id());
  s->setTexture("texture1", tb->id());
  s->setFloat("f", 0.25f);
  s->setVec2("v2", 0.5f, 0.75f);
  s->setVec4("v4", 0.5f, 0.5f, 0, 0);
  EXPECT_EQ(s->getTexture("texture1"), tb->id());
  EXPECT_FLOAT_EQ(s->getFloat("f"), 0.25f);
  EXPECT_EQ(s->uniformLocation("nothing"), -1);

  Ref<RenderTarget> rt = RenderTarget::create(8, 4);
  drawQuad(s.get(), rt.get());
  Image out = rt->readPixels();
  auto q = [](float v) { return int(std::lround(std::min(1.0f, v) * 255)); };
  int worst = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = pixel(out, x, y);
      int expect[4] = {q(x * 30 / 255.0f * 0.5f), q(y * 50 / 255.0f * 0.5f + 0.25f), q(0.5f), q(0.75f)};
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(p[k] - expect[k]));
    }
  EXPECT_LE(worst, 1);
}

// Inside a group, design units are target pixels with the origin at the
// bottom-left; triangles blend with source alpha over what is there.
TEST_F(GlRender, TrianglesBlendInTargetPixels) {
  Ref<RenderTarget> rt = RenderTarget::create(40, 20);
  ASSERT_TRUE(rt);
  auto quad = [](float x0, float y0, float x1, float y1, eng::Color4 c, float u0 = 0, float u1 = 1) {
    auto v = [&](float x, float y, float u, float t) { return eng::QuadVertex{x, y, u, t, c.r, c.g, c.b, c.a}; };
    return std::vector<eng::QuadVertex>{v(x0, y0, u0, 1), v(x1, y0, u1, 1), v(x0, y1, u0, 0),
                                        v(x1, y0, u1, 1), v(x1, y1, u1, 0), v(x0, y1, u0, 0)};
  };
  Image white = makeImage(2, 2, 4, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 255, p[3] = 255; });
  Ref<Texture> tex = Texture::create(white);

  rt->beginWithClear(0, 0, 1, 1);
  Renderer::instance().addTriangles(0, quad(0, 0, 10, 5, {255, 0, 0, 128}));
  Renderer::instance().addTriangles(tex->id(), quad(20, 10, 40, 20, {0, 255, 0, 255}));
  rt->end();
  Renderer::instance().execute();
  Image out = rt->readPixels();

  // Solid red at alpha 128/255 over opaque blue, rows 0-4 (bottom), columns 0-9.
  float a = 128 / 255.0f;
  int r = int(std::lround(255 * a)), b = int(std::lround(255 * (1 - a)));
  const uint8_t* p = pixel(out, 3, 2);
  EXPECT_NEAR(p[0], r, 1);
  EXPECT_NEAR(p[1], 0, 1);
  EXPECT_NEAR(p[2], b, 1);
  p = pixel(out, 3, 6);  // above the quad: clear colour
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[0], 0);
  p = pixel(out, 30, 15);  // textured quad tinted green
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[2], 0);
  p = pixel(out, 19, 15);
  EXPECT_EQ(p[2], 255);
}

// Consecutive triangles with one texture are one draw call; the global
// order sorts commands, stable among equal orders.
TEST_F(GlRender, BatchingAndOrdering) {
  Image px = makeImage(1, 1, 4, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 255; });
  Ref<Texture> t1 = Texture::create(px), t2 = Texture::create(px);
  Ref<RenderTarget> rt = RenderTarget::create(16, 16);
  std::vector<eng::QuadVertex> tri = {{0, 0, 0, 0, 255, 255, 255, 255},
                                      {4, 0, 1, 0, 255, 255, 255, 255},
                                      {0, 4, 0, 1, 255, 255, 255, 255}};
  struct Case {
    const char* what;
    std::vector<GLuint> textures;
    int drawCalls;
  };
  std::vector<Case> cases = {
      {"same texture", std::vector<GLuint>(50, t1->id()), 1},
      {"alternating", {}, 50},
      {"two runs", {}, 2},
  };
  for (int i = 0; i < 50; ++i) cases[1].textures.push_back(i % 2 ? t1->id() : t2->id());
  for (int i = 0; i < 50; ++i) cases[2].textures.push_back(i < 25 ? t1->id() : t2->id());
  for (const Case& c : cases) {
    rt->beginWithClear(0, 0, 0, 0);
    for (GLuint t : c.textures) Renderer::instance().addTriangles(t, tri);
    rt->end();
    Renderer::instance().execute();
    EXPECT_EQ(Renderer::instance().drawCallsLastExecute(), c.drawCalls) << c.what;
  }

  // Equal orders keep their queue order; a lower order runs first, and
  // triangles sorted apart from their neighbours are drawn apart.
  std::vector<std::string> ran;
  Renderer& r = Renderer::instance();
  r.addCustom([&] { ran.push_back("late"); }, 2);
  r.addCustom([&] { ran.push_back("a"); }, 1);
  r.addCustom([&] { ran.push_back("b"); }, 1);
  r.addCustom([&] { ran.push_back("first"); }, -1);
  r.execute();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "a", "b", "late"}));
  r.execute();  // the queue is empty after a run
  EXPECT_EQ(ran.size(), 4u);
}

// Nearest filtering shows only the two source values when stretched;
// the default bilinear filter blends between them.
TEST_F(GlRender, AliasedTexturesSampleNearest) {
  Image two = makeImage(2, 1, 3, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = x ? 255 : 0; });
  Ref<eng::ProgramState> copy = makeState(kCopyFragment);
  Ref<Texture> tex = Texture::create(two);
  Ref<RenderTarget> rt = RenderTarget::create(64, 1);
  copy->setTexture("texture0", tex->id());
  for (bool nearest : {false, true}) {
    tex->setAliased(nearest);
    drawQuad(copy.get(), rt.get());
    Image out = rt->readPixels();
    int between = 0;
    for (int x = 0; x < 64; ++x) between += pixel(out, x, 0)[0] > 5 && pixel(out, x, 0)[0] < 250;
    if (nearest)
      EXPECT_EQ(between, 0);
    else
      EXPECT_GT(between, 20);
  }
}

TEST_F(GlRender, TexturesFromFilesAreCached) {
  std::string dir = eng::test::freshDir("texture-cache");
  ASSERT_TRUE(eng::test::asymmetricImage(9, 7, 4).saveToFile(dir + "t.png", false));
  Texture* a = Texture::fromFile(dir + "t.png");
  ASSERT_TRUE(a);
  EXPECT_EQ(Texture::fromFile(dir + "t.png"), a);
  EXPECT_EQ(a->pixelWidth(), 9);
  EXPECT_EQ(a->pixelHeight(), 7);
  eng::LogCapture log;
  EXPECT_EQ(Texture::fromFile(dir + "missing.png"), nullptr);
  EXPECT_FALSE(log.lines().empty());
  Texture::clearCache();
}

TEST_F(GlRender, DeviceReportsTheContext) {
  eng::device::refreshGlValues();
  EXPECT_GE(eng::device::maxTextureSize(), 2048);
  EXPECT_FALSE(eng::device::glValue("gl.renderer").empty());
  EXPECT_FALSE(eng::device::glValue("gl.version").empty());
  EXPECT_EQ(eng::device::glValue("gl.nothing"), "");

  static std::string opened;
  eng::device::setUrlOpener([](const std::string& url) { opened = url; });
  EXPECT_TRUE(eng::device::openURL("https://example.org/"));
  EXPECT_EQ(opened, "https://example.org/");
  eng::device::setUrlOpener(nullptr);
  EXPECT_FALSE(eng::device::openURL("https://example.org/"));
  eng::config::set("device.dpi", "320");
  EXPECT_EQ(eng::device::dpi(), 320);
}

// Resolution policies: frame 1000 x 500 showing a 400 x 400 design.
TEST(View, PoliciesScaleAndPlaceTheDesignArea) {
  struct Case {
    eng::ResolutionPolicy policy;
    float sx, sy;
    eng::Rect viewport;
    eng::Size visible;
  };
  const Case cases[] = {
      {eng::ResolutionPolicy::ShowAll, 1.25f, 1.25f, {250, 0, 500, 500}, {400, 400}},
      {eng::ResolutionPolicy::ExactFit, 2.5f, 1.25f, {0, 0, 1000, 500}, {400, 400}},
      {eng::ResolutionPolicy::NoBorder, 2.5f, 2.5f, {0, -250, 1000, 1000}, {400, 200}},
  };
  for (const Case& c : cases) {
    eng::View v("test");
    v.setFrameSize(1000, 500);
    v.setDesignResolution(400, 400, c.policy);
    EXPECT_FLOAT_EQ(v.scaleX(), c.sx);
    EXPECT_FLOAT_EQ(v.scaleY(), c.sy);
    eng::Rect vp = v.viewport();
    EXPECT_FLOAT_EQ(vp.origin.x, c.viewport.origin.x);
    EXPECT_FLOAT_EQ(vp.origin.y, c.viewport.origin.y);
    EXPECT_FLOAT_EQ(vp.size.width, c.viewport.size.width);
    EXPECT_FLOAT_EQ(vp.size.height, c.viewport.size.height);
    EXPECT_EQ(v.visibleSize(), c.visible);
    // The frame's top-left pixel is the design area's top-left corner
    // (its visible part with no border).
    eng::Vec2 topLeft = v.frameToDesign({vp.origin.x < 0 ? 0 : vp.origin.x, 0});
    EXPECT_NEAR(topLeft.y, v.visibleOrigin().y + v.visibleSize().height, 1e-3);
  }
  eng::View pixels("px");
  pixels.setFrameSize(640, 480);
  pixels.setDesignResolution(640, 480, eng::ResolutionPolicy::ShowAll);
  EXPECT_EQ(pixels.frameToDesign({10, 470}), eng::Vec2(10, 10));
}

}  // namespace
