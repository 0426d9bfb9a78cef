#include "engine/stage.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/actions.h"
#include "engine/context.h"
#include "engine/device.h"
#include "engine/gl.h"
#include "engine/node.h"
#include "engine/object.h"
#include "engine/renderer.h"
#include "engine/surface.h"
#include "engine/timers.h"
#include "engine/touch.h"

namespace eng {

struct Stage::State {
  std::unique_ptr<View> view;
  Surface* surface = nullptr;
  Scene* running = nullptr;  // retained

  // Fade transition: `from` is shown (darkening) until the middle, then
  // `to` (lightening). Both retained while the fade lasts.
  struct Fade {
    bool active = false;
    Scene *from = nullptr, *to = nullptr;
    float duration = 0, elapsed = 0;
    Color3 colour;
    bool swapped = false;
  } fade;

  bool loop = true;
  double frameInterval = 1.0 / 60;
  unsigned long frames = 0;
  double lastDelta = 0;
  Color4F clear{0, 0, 0, 1};
  bool dither = false;

  std::mutex taskLock;
  std::vector<std::function<void()>> tasks;    // guarded by taskLock
  std::vector<std::function<void()>> running_tasks;  // GL thread only

  int drawCounter = 0;
  struct Clip { GLint x, y, w, h; };
  std::vector<Clip> clips;
  std::vector<QuadVertex> overlay;
};

Stage::Stage() : s_(new State()) {}

Stage& Stage::instance() {
  return *static_cast<Stage*>(
      detail::part(detail::Part::Stage, [] { return static_cast<void*>(new Stage()); }, &detail::destroyPart<Stage>));
}

// The first part of a session to go. With no GL context current the names
// the session holds belong to a context that is gone (or is not ours to
// touch): they are made foreign, so that everything after only forgets them.
// Then the scenes leave while the timers, actions and listeners they reach
// are still there.
Stage::~Stage() {
  if (!glContextCurrent()) bumpContextGeneration();
  reset();
  delete s_;
}

View* Stage::view() const { return s_->view.get(); }
void Stage::setView(std::unique_ptr<View> view) { s_->view = std::move(view); }
Surface* Stage::surface() const { return s_->surface; }
void Stage::setSurface(Surface* surface) { s_->surface = surface; }

Size Stage::windowSize() const {
  if (s_->view) return s_->view->windowSize();
  if (s_->surface) return s_->surface->pixelSize();
  return {};
}

Size Stage::visibleSize() const {
  if (s_->view) return s_->view->visibleSize();
  return windowSize();
}

Vec2 Stage::visibleOrigin() const { return s_->view ? s_->view->visibleOrigin() : Vec2(); }

// ---------------------------------------------------------------------------
// Scenes

namespace {

void leave(Scene* scene) {
  if (!scene) return;
  if (scene->isRunning()) scene->onExit();
  scene->cleanup();
}

// The middle of a fade: the old scene leaves, the new one enters and is
// the running one from now on.
void swapAtMiddle(Stage::State& s);
void finishFade(Stage::State& s);

}  // namespace

void Stage::runScene(Scene* scene) {
  if (!scene) return;
  State& s = *s_;
  scene->retain();
  finishFade(s);
  Scene* old = s.running;
  s.running = scene;
  if (old) {
    if (old != scene) leave(old);
    old->release();
  }
  if (!scene->isRunning()) {
    scene->onEnter();
    scene->onEnterTransitionDidFinish();
  }
}

void Stage::replaceScene(Scene* scene, float duration, Color3 colour) {
  State& s = *s_;
  if (!scene) return;
  finishFade(s);
  if (!s.running || duration <= 0 || scene == s.running) {
    runScene(scene);
    return;
  }
  s.fade.active = true;
  s.fade.from = s.running;
  s.fade.from->retain();
  s.fade.to = scene;
  scene->retain();
  s.fade.duration = duration;
  s.fade.elapsed = 0;
  s.fade.colour = colour;
  s.fade.swapped = false;
}

namespace {

void swapAtMiddle(Stage::State& s) {
  Stage::State::Fade& f = s.fade;
  if (f.swapped) return;
  f.swapped = true;
  if (f.from->isRunning()) f.from->onExit();
  Scene* old = s.running;
  s.running = f.to;
  f.to->retain();
  if (old) old->release();
  if (!f.to->isRunning()) f.to->onEnter();
}

void finishFade(Stage::State& s) {
  if (!s.fade.active) return;
  swapAtMiddle(s);
  Scene *from = s.fade.from, *to = s.fade.to;
  s.fade = Stage::State::Fade();
  to->onEnterTransitionDidFinish();
  from->cleanup();
  from->release();
  to->release();
}

}  // namespace

Scene* Stage::runningScene() const { return s_->running; }
bool Stage::inTransition() const { return s_->fade.active; }

// ---------------------------------------------------------------------------
// Frame

void Stage::frame(float dt, bool draw) {
  State& s = *s_;
  if (!s.loop) return;
  s.lastDelta = dt;
  ++s.frames;

  // Tasks posted from other threads, in posting order. Swapping keeps the
  // lock short and leaves tasks posted by these tasks for the next frame.
  {
    std::lock_guard<std::mutex> lock(s.taskLock);
    s.running_tasks.swap(s.tasks);
  }
  for (size_t i = 0; i < s.running_tasks.size(); ++i) s.running_tasks[i]();
  s.running_tasks.clear();

  Timers::instance().update(dt);
  ActionRunner::instance().update(dt);

  // The fade: the old scene leaves at the middle, the new one is told it
  // has fully arrived at the end, and the old one is released then.
  if (s.fade.active) {
    s.fade.elapsed += dt;
    if (s.fade.elapsed >= s.fade.duration * 0.5f) swapAtMiddle(s);
    if (s.fade.elapsed >= s.fade.duration) finishFade(s);
  }

  Surface* surface = s.surface;
  if (draw && s.running && surface && surface->valid()) {
    Renderer& r = Renderer::instance();
    Size design = windowSize();
    Size pixels = surface->pixelSize();
    Rect viewport = s.view ? s.view->viewport() : Rect(0, 0, pixels.width, pixels.height);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, GLsizei(pixels.width), GLsizei(pixels.height));
    glClearColor(s.clear.r, s.clear.g, s.clear.b, s.clear.a);
    glClear(GL_COLOR_BUFFER_BIT);  // 2D: nothing reads depth or stencil
    if (s.dither) glEnable(GL_DITHER); else glDisable(GL_DITHER);
    r.setScreen(0, viewport, design);
    s.drawCounter = 0;
    s.clips.clear();
    s.running->visit(r, Affine::identity(), 255);
    if (s.fade.active) {
      // Colour over the scene: opaque at the middle, clear at both ends.
      float half = s.fade.duration * 0.5f;
      float k = half > 0 ? (s.fade.swapped ? 1.0f - (s.fade.elapsed - half) / half : s.fade.elapsed / half) : 1.0f;
      k = std::clamp(k, 0.0f, 1.0f);
      uint8_t a = uint8_t(k * 255.0f + 0.5f);
      Color3 c = s.fade.colour;
      float w = design.width, h = design.height;
      s.overlay.clear();
      const float q[6][2] = {{0, 0}, {w, 0}, {w, h}, {0, 0}, {w, h}, {0, h}};
      for (const auto& p : q) s.overlay.push_back({p[0], p[1], 0, 0, c.r, c.g, c.b, a});
      if (a > 0) r.addTriangles(0, s.overlay);
    }
    r.execute();
    surface->present();
  } else if (s.running) {
    refreshDrawOrder();
  }

  AutoreleasePool::drain();
}

void Stage::stopLoop() { s_->loop = false; }
void Stage::startLoop() { s_->loop = true; }
bool Stage::loopRunning() const { return s_->loop; }
void Stage::setFrameInterval(double seconds) {
  if (seconds > 0) s_->frameInterval = seconds;
}
double Stage::frameInterval() const { return s_->frameInterval; }
unsigned long Stage::frameCount() const { return s_->frames; }
double Stage::lastDelta() const { return s_->lastDelta; }
void Stage::setClearColor(Color4F c) { s_->clear = c; }
void Stage::setDithering(bool on) { s_->dither = on; }

// ---------------------------------------------------------------------------
// GL thread queue

void Stage::runOnGlThread(std::function<void()> task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(s_->taskLock);
  s_->tasks.push_back(std::move(task));
}

size_t Stage::pendingGlTasks() const {
  std::lock_guard<std::mutex> lock(s_->taskLock);
  return s_->tasks.size();
}

// ---------------------------------------------------------------------------
// Draw order and clipping

int Stage::takeDrawOrder() { return ++s_->drawCounter; }

// The same walk as Node::visit, numbering without drawing.
void Stage::numberSubtree(Node* n) {
  if (!n->isVisible()) return;
  const std::vector<Node*>& kids = n->children();
  size_t i = 0;
  for (; i < kids.size() && kids[i]->localZOrder() < 0; ++i) numberSubtree(kids[i]);
  n->setDrawOrder(takeDrawOrder());
  for (; i < kids.size(); ++i) numberSubtree(kids[i]);
}

void Stage::refreshDrawOrder() {
  if (!s_->running) return;
  s_->drawCounter = 0;
  numberSubtree(s_->running);
}

void Stage::pushClip(Renderer& renderer, Rect world) {
  State& s = *s_;
  Size design = windowSize();
  if (design.width <= 0 || design.height <= 0) return;
  Rect vp;
  if (s.view) {
    vp = s.view->viewport();
  } else if (s.surface) {
    Size p = s.surface->pixelSize();
    vp = Rect(0, 0, p.width, p.height);
  } else {
    vp = Rect(0, 0, design.width, design.height);
  }
  float sx = vp.size.width / design.width, sy = vp.size.height / design.height;
  GLint x0 = GLint(std::floor(vp.origin.x + world.minX() * sx));
  GLint y0 = GLint(std::floor(vp.origin.y + world.minY() * sy));
  GLint x1 = GLint(std::ceil(vp.origin.x + world.maxX() * sx));
  GLint y1 = GLint(std::ceil(vp.origin.y + world.maxY() * sy));
  if (!s.clips.empty()) {
    const State::Clip& o = s.clips.back();
    x0 = std::max(x0, o.x);
    y0 = std::max(y0, o.y);
    x1 = std::min(x1, o.x + o.w);
    y1 = std::min(y1, o.y + o.h);
  }
  State::Clip c{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  s.clips.push_back(c);
  renderer.addCustom([c] {
    glEnable(GL_SCISSOR_TEST);
    glScissor(c.x, c.y, c.w, c.h);
  });
}

void Stage::popClip(Renderer& renderer) {
  State& s = *s_;
  if (s.clips.empty()) return;
  s.clips.pop_back();
  if (s.clips.empty()) {
    renderer.addCustom([] { glDisable(GL_SCISSOR_TEST); });
  } else {
    State::Clip c = s.clips.back();
    renderer.addCustom([c] { glScissor(c.x, c.y, c.w, c.h); });
  }
}

// ---------------------------------------------------------------------------
// Teardown and lost contexts

void Stage::reset() {
  State& s = *s_;
  finishFade(s);
  if (s.running) {
    Scene* old = s.running;
    s.running = nullptr;
    leave(old);
    old->release();
  }
  TouchRouter::instance().clear();
  Timers::instance().clear();
  ActionRunner::instance().clear();
  {
    std::lock_guard<std::mutex> lock(s.taskLock);
    s.tasks.clear();
  }
  s.loop = true;
  s.frames = 0;
  s.lastDelta = 0;
  s.clips.clear();
  // The view and the surface stay: they belong to the host, which replaces
  // them with setView/setSurface when it makes new ones.
  AutoreleasePool::drain();
}

namespace {

void tellLost(Node* n) {
  n->onContextLost();
  for (Node* c : n->children()) tellLost(c);
}

}  // namespace

void Stage::contextLost() {
  Renderer::instance().forgetGl();
  if (s_->running) tellLost(s_->running);
  if (s_->fade.active) {
    tellLost(s_->fade.from);
    tellLost(s_->fade.to);
  }
}

void Stage::contextRestored() {
  Renderer::instance().initGl();
  device::refreshGlValues();
}

}  // namespace eng
