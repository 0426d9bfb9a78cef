// Frame cost of an idle scene: 200 nodes (100 sprites, 100 texts) that
// nothing changes, drawn by the stage into a headless 640 x 480 context.
//
// Side by side in one run:
//   Stage/idle200     Stage::frame: tasks, timers, actions, visit, queue,
//                     renderer execute, then glFinish
//   HandGl/quads200   what one would write by hand instead: the same 200
//                     textured quads from a static vertex buffer, one draw
//                     per quad with its texture bound, then glFinish
//   Stage/visitOnly   the CPU side alone: visit and queue, no GL execute
// Counters: "allocs" is the heap allocations per frame, "draw_calls" the
// renderer's draws in the last frame. Compare the Stage rows' times with
// the hand-written loop's for the overhead ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/files.h"
#include "engine/gl.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/object.h"
#include "engine/program.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/texture.h"
#include "engine/ui/controls.h"
#include "engine/view.h"

// Counting replacements of the global allocation functions. GCC sees the
// replaced delete calling free() on what the replaced new got from malloc()
// and cannot tell they pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> gAllocs{0};
}

void* operator new(size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kW = 640, kH = 480, kSprites = 100, kTexts = 100;

struct Fixture {
  std::unique_ptr<eng::Surface> surface;
  eng::Scene* scene = nullptr;
  eng::Texture* picture = nullptr;
  std::vector<eng::Node*> nodes;
  bool ok = false;

  static Fixture& get() {
    static Fixture f;
    if (!f.ok && !f.surface) f.build();
    return f;
  }

  void build() {
    eng::setLogQuiet(true);
    surface = eng::createHeadlessSurface(kW, kH);
    if (!surface || !surface->valid()) return;
    surface->makeCurrent();
    auto view = std::make_unique<eng::View>("bench");
    view->setFrameSize(kW, kH);
    view->setDesignResolution(kW, kH, eng::ResolutionPolicy::ShowAll);
    eng::Stage& stage = eng::Stage::instance();
    stage.setView(std::move(view));
    stage.setSurface(surface.get());
    eng::Renderer::instance().initGl();

    eng::PixelBytes px(64 * 64 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
    eng::Image img;
    img.initWithBuffer(std::move(px), 64, 64, 4);
    picture = eng::Texture::create(img);
    picture->retain();

    scene = eng::Scene::create();
    scene->retain();
    for (int i = 0; i < kSprites; ++i) {
      eng::Sprite* s = eng::Sprite::createWithTexture(picture);
      s->setPosition(float(20 + (i % 10) * 60), float(20 + (i / 10) * 45));
      s->setScale(0.5f);
      s->setOpacity(200);
      scene->addChild(s);
      nodes.push_back(s);
    }
    for (int i = 0; i < kTexts; ++i) {
      eng::ui::Text* t = eng::ui::Text::create("Label " + std::to_string(i), "default", 18);
      t->setPosition(float(30 + (i % 10) * 60), float(30 + (i / 10) * 45));
      scene->addChild(t);
      nodes.push_back(t);
    }
    stage.runScene(scene);
    // First frames upload the text bitmaps; the benchmark measures after.
    for (int i = 0; i < 3; ++i) stage.frame(1.0f / 60);
    glFinish();
    ok = true;
  }
};

void HandGl_quads200(benchmark::State& st) {
  Fixture& f = Fixture::get();
  if (!f.ok) {
    st.SkipWithError("no headless GL context");
    return;
  }
  // The same quads the scene draws, in clip space, with each node's texture.
  const char* vs =
      "attribute vec2 a_position; attribute vec2 a_texCoord; varying vec2 v_uv;\n"
      "void main() { v_uv = a_texCoord; gl_Position = vec4(a_position, 0.0, 1.0); }\n";
  const char* fs =
      "uniform sampler2D u_texture; varying vec2 v_uv;\n"
      "void main() { gl_FragColor = texture2D(u_texture, v_uv) * vec4(1.0, 1.0, 1.0, 0.8); }\n";
  eng::ProgramBuild pb = eng::program::build("bench.hand", eng::program::withVertexPrefix(vs),
                                             eng::program::withFragmentPrefix(fs));
  if (!pb.ok()) {
    st.SkipWithError("hand program did not build");
    return;
  }
  std::vector<float> verts;
  std::vector<GLuint> textures;
  for (eng::Node* n : f.nodes) {
    eng::Affine m = n->nodeToWorldTransform();
    eng::Size s = n->contentSize();
    float q[6][4] = {{0, 0, 0, 1}, {s.width, 0, 1, 1}, {s.width, s.height, 1, 0},
                     {0, 0, 0, 1}, {s.width, s.height, 1, 0}, {0, s.height, 0, 0}};
    for (auto& v : q) {
      eng::Vec2 p = m.apply({v[0], v[1]});
      verts.insert(verts.end(), {p.x / kW * 2 - 1, p.y / kH * 2 - 1, v[2], v[3]});
    }
    auto* sprite = dynamic_cast<eng::Sprite*>(n);
    textures.push_back(sprite ? sprite->texture()->id() : f.picture->id());
  }
  GLuint vbo = 0;
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(float)), verts.data(), GL_STATIC_DRAW);
  for (auto _ : st) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(pb.program);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    glActiveTexture(GL_TEXTURE0);
    for (size_t i = 0; i < textures.size(); ++i) {
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      glDrawArrays(GL_TRIANGLES, GLint(i * 6), 6);
    }
    glFinish();
  }
  glDeleteBuffers(1, &vbo);
  glDeleteProgram(pb.program);
}

void Stage_idle200(benchmark::State& st) {
  Fixture& f = Fixture::get();
  if (!f.ok) {
    st.SkipWithError("no headless GL context");
    return;
  }
  eng::Stage& stage = eng::Stage::instance();
  long allocs = 0;
  for (auto _ : st) {
    long before = gAllocs.load(std::memory_order_relaxed);
    stage.frame(1.0f / 60);
    glFinish();
    allocs += gAllocs.load(std::memory_order_relaxed) - before;
  }
  st.counters["allocs"] = double(allocs) / double(st.iterations());
  st.counters["draw_calls"] = eng::Renderer::instance().drawCallsLastExecute();
}

void Stage_visitOnly(benchmark::State& st) {
  Fixture& f = Fixture::get();
  if (!f.ok) {
    st.SkipWithError("no headless GL context");
    return;
  }
  eng::Renderer& r = eng::Renderer::instance();
  long allocs = 0;
  for (auto _ : st) {
    long before = gAllocs.load(std::memory_order_relaxed);
    f.scene->visit(r, eng::Affine::identity(), 255);
    allocs += gAllocs.load(std::memory_order_relaxed) - before;
    // Drop what was queued without drawing it: an empty offscreen group
    // would still draw, so run it against a 1 x 1 viewport instead.
    st.PauseTiming();
    r.setScreen(0, eng::Rect(0, 0, 1, 1), eng::Size(kW, kH));
    r.execute();
    glFinish();
    st.ResumeTiming();
  }
  r.setScreen(0, eng::Rect(0, 0, kW, kH), eng::Size(kW, kH));
  st.counters["allocs"] = double(allocs) / double(st.iterations());
}

}  // namespace

// Wall time: the rasteriser works on threads of its own.
BENCHMARK(HandGl_quads200)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(Stage_idle200)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(Stage_visitOnly)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

BENCHMARK_MAIN();
