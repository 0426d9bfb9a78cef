// The desktop surface: a resizable SDL2 window with an OpenGL ES 2.0
// context. SDL is asked to go through EGL on X11 as well, so that the EGL
// queries of the GL state check see the window's display, context and
// surfaces just as they do on a phone.
#include <SDL.h>

#include <cstdlib>

#include "engine/gl.h"
#include "engine/log.h"
#include "engine/surface.h"

namespace eng {
namespace {

// Starts SDL's video subsystem on the first call and keeps the answer, failure included, in a
// function-local static: later calls neither retry nor look at the environment again.
bool initVideo() {
  static bool ok = [] {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // With no display server named in the environment SDL is not started at all; a variable that
    // is set but empty counts as missing.
    if (!(x && *x) && !(wayland && *wayland)) return false;
    // SDL reads these hints while it sets up the video driver and the GL library, so they come
    // before SDL_InitSubSystem.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      log("SDL: no video: %s", SDL_GetError());
      return false;
    }
    if (SDL_GetNumVideoDisplays() < 1) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    return true;
  }();
  return ok;
}

class WindowSurface final : public Surface {
 public:
  WindowSurface(ContextAttributes attrs) : attrs_(attrs) {}
  ~WindowSurface() override {
    // The context goes first, while the window it was made for still exists.
    destroyContext();
    if (window_) SDL_DestroyWindow(window_);
  }

  bool open(const std::string& title, int width, int height) {
    // SDL picks the window's pixel format from the GL attributes in force at its creation, so they
    // are set before the window and not just before the context.
    setAttributes();
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      log("SDL: window %dx%d failed: %s", width, height, SDL_GetError());
      return false;
    }
    return createContext();
  }

  bool valid() const override { return context_ && SDL_GL_GetCurrentContext() == context_; }

  void makeCurrent() override {
    if (context_) SDL_GL_MakeCurrent(window_, context_);
  }

  void present() override {
    if (context_) SDL_GL_SwapWindow(window_);
  }

  // Size in physical pixels, which on a high-DPI display can exceed the size given to open or
  // resize: 400x300 at scale 2 gives 800x600. It is 0x0 without a window.
  Size pixelSize() const override {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
    return Size(float(w), float(h));
  }

  bool resize(int width, int height) override {
    if (!window_ || width <= 0 || height <= 0) return false;
    SDL_SetWindowSize(window_, width, height);
    return true;
  }

  void loseContext() override {
    // The generation moves on first, so textures released from here on no longer match it and skip
    // glDeleteTextures.
    bumpContextGeneration();
    destroyContext();
  }

  bool recreate() override {
    if (context_) return true;
    return window_ && createContext();
  }

 private:
  void setAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, attrs_.red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, attrs_.green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, attrs_.blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, attrs_.alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, attrs_.depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, attrs_.stencil);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  }

  bool createContext() {
    // The attributes are SDL globals, and recreate gets here without passing through open.
    setAttributes();
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      log("SDL: OpenGL ES 2.0 context failed: %s", SDL_GetError());
      return false;
    }
    // GL names of any earlier context are meaningless in this one.
    bumpContextGeneration();
    SDL_GL_MakeCurrent(window_, context_);
    SDL_GL_SetSwapInterval(1);
    return true;
  }

  void destroyContext() {
    if (!context_) return;
    if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
  }

  ContextAttributes attrs_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
};

}  // namespace

bool hasDisplay() { return initVideo(); }

std::unique_ptr<Surface> createWindowSurface(const std::string& title, int width, int height,
                                             ContextAttributes attrs) {
  if (!initVideo()) return nullptr;
  auto surface = std::make_unique<WindowSurface>(attrs);
  // On failure the unique_ptr destroys the half-opened surface, and its destructor takes down a
  // window whose context could not be made.
  if (!surface->open(title, width, height)) return nullptr;
  return surface;
}

}  // namespace eng
