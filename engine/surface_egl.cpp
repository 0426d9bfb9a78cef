// The headless surface: EGL on Mesa's surfaceless platform, drawing into a
// pbuffer. A pbuffer (rather than a surfaceless context) gives the context a
// read and a draw surface, which the GL state check expects of a live one.
#include "engine/gl.h"

#include <EGL/eglext.h>

#include "engine/log.h"
#include "engine/surface.h"

namespace eng {
namespace {

// One EGL display for the process: eglInitialize on a display that is already
// initialised does nothing, and terminating it would pull it from under any
// other surface. It is never terminated.
EGLDisplay headlessDisplay() {
  static EGLDisplay display = [] {
    EGLDisplay d = EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
      d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d != EGL_NO_DISPLAY && !eglInitialize(d, nullptr, nullptr)) d = EGL_NO_DISPLAY;
    }
    if (d == EGL_NO_DISPLAY) {
      d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
      if (d != EGL_NO_DISPLAY && !eglInitialize(d, nullptr, nullptr)) {
        log("EGL: no display could be initialised (0x%x)", eglGetError());
        d = EGL_NO_DISPLAY;
      }
    }
    if (d != EGL_NO_DISPLAY) eglBindAPI(EGL_OPENGL_ES_API);
    return d;
  }();
  return display;
}

class HeadlessSurface final : public Surface {
 public:
  HeadlessSurface(int width, int height, ContextAttributes attrs)
      : width_(width), height_(height), attrs_(attrs) {}
  ~HeadlessSurface() override { destroy(); }

  bool create() {
    display_ = headlessDisplay();
    if (display_ == EGL_NO_DISPLAY) return false;
    const EGLint configAttrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                  EGL_RED_SIZE, attrs_.red, EGL_GREEN_SIZE, attrs_.green, EGL_BLUE_SIZE,
                                  attrs_.blue, EGL_ALPHA_SIZE, attrs_.alpha, EGL_DEPTH_SIZE, attrs_.depth,
                                  EGL_STENCIL_SIZE, attrs_.stencil, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display_, configAttrs, &config_, 1, &count) || count < 1) {
      log("EGL: no RGBA%d%d%d%d depth %d stencil %d pbuffer configuration", attrs_.red, attrs_.green,
          attrs_.blue, attrs_.alpha, attrs_.depth, attrs_.stencil);
      return false;
    }
    const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, contextAttrs);
    if (context_ == EGL_NO_CONTEXT) {
      log("EGL: eglCreateContext failed (0x%x)", eglGetError());
      return false;
    }
    if (!makePbuffer(width_, height_)) return false;
    // GL names of any earlier context (this surface's or another's) are
    // meaningless in this one, even where the numbers repeat.
    bumpContextGeneration();
    makeCurrent();
    return true;
  }

  bool valid() const override {
    return context_ != EGL_NO_CONTEXT && eglGetCurrentContext() == context_;
  }

  void makeCurrent() override {
    if (context_ != EGL_NO_CONTEXT) eglMakeCurrent(display_, pbuffer_, pbuffer_, context_);
  }

  // Nothing is shown, but at most two frames are in the driver's hands at
  // once, as a display's double-buffered swap allows: without that the
  // driver queues frame after frame faster than it draws them, holding the
  // memory of each (an idle editor on a virtual clock reached 1.4 GB in
  // 20 s). Every other frame waits for the ones before it.
  void present() override {
    if (++presented_ % 2 == 0) glFinish();
  }

  Size pixelSize() const override { return Size(float(width_), float(height_)); }

  bool resize(int width, int height) override {
    if (width <= 0 || height <= 0) return false;
    if (width == width_ && height == height_) return true;
    if (context_ == EGL_NO_CONTEXT) {
      width_ = width;
      height_ = height;
      return true;
    }
    EGLSurface old = pbuffer_;
    if (!makePbuffer(width, height)) {
      pbuffer_ = old;
      return false;
    }
    width_ = width;
    height_ = height;
    makeCurrent();
    if (old != EGL_NO_SURFACE) eglDestroySurface(display_, old);
    return true;
  }

  void loseContext() override {
    bumpContextGeneration();
    destroy();
  }

  bool recreate() override {
    if (context_ != EGL_NO_CONTEXT) return true;
    return create();
  }

 private:
  bool makePbuffer(int width, int height) {
    const EGLint attrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface s = eglCreatePbufferSurface(display_, config_, attrs);
    if (s == EGL_NO_SURFACE) {
      log("EGL: eglCreatePbufferSurface %dx%d failed (0x%x)", width, height, eglGetError());
      return false;
    }
    pbuffer_ = s;
    return true;
  }

  void destroy() {
    if (display_ == EGL_NO_DISPLAY) return;
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (pbuffer_ != EGL_NO_SURFACE) eglDestroySurface(display_, pbuffer_);
    context_ = EGL_NO_CONTEXT;
    pbuffer_ = EGL_NO_SURFACE;
  }

  int width_, height_;
  ContextAttributes attrs_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLContext context_ = EGL_NO_CONTEXT;
  long presented_ = 0;  // frames presented, for the wait every other one
  EGLSurface pbuffer_ = EGL_NO_SURFACE;
};

}  // namespace

std::unique_ptr<Surface> createHeadlessSurface(int width, int height, ContextAttributes attrs) {
  if (width <= 0 || height <= 0) {
    log("EGL: headless surface of %dx%d refused", width, height);
    return nullptr;
  }
  auto surface = std::make_unique<HeadlessSurface>(width, height, attrs);
  if (!surface->create()) return nullptr;
  return surface;
}

}  // namespace eng
