#include "hosts/desktop/desktop_host.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "hosts/common/host_backend.h"
#include "hosts/common/preset.h"

namespace {

// Runs the file dialog and returns the chosen path ("" when cancelled).
std::string runFileDialog() {
  FILE* pipe = popen("zenity --file-selection --title='Open a photo' "
                     "--file-filter='Photos | *.jpg *.jpeg *.JPG *.JPEG *.png *.PNG' 2>/dev/null",
                     "r");
  if (!pipe) return "";
  std::string path;
  char buf[4096];
  while (fgets(buf, sizeof buf, pipe)) path += buf;
  pclose(pipe);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

constexpr int kMouseFinger = 0;
constexpr int kPinchFingerA = 10, kPinchFingerB = 11;

}  // namespace

DesktopHost::DesktopHost(HostOptions options) : AppHost(std::move(options)) {}

void DesktopHost::selectImage() {
  if (!programAvailable("zenity")) {
    std::fprintf(stderr, "orvella: drop a photo on the window, or name it on the command line\n");
    return;
  }
  if (pickerOpen_.exchange(true)) return;
  std::thread([this] {
    std::string path = runFileDialog();
    {
      std::lock_guard<std::mutex> lock(pickedMutex_);
      picked_.push_back(path);
    }
    pickerOpen_ = false;
  }).detach();
}

void DesktopHost::shareImage(const std::string& pathOrUri) {
  AppHost::shareImage(pathOrUri);
  if (!spawnDetached("xdg-open", pathOrUri)) std::fprintf(stderr, "orvella: share %s\n", pathOrUri.c_str());
}

void DesktopHost::gotoURL(const std::string& url) {
  AppHost::gotoURL(url);
  if (!spawnDetached("xdg-open", url)) std::fprintf(stderr, "orvella: open %s\n", url.c_str());
}

std::unique_ptr<eng::Surface> DesktopHost::makeSurface(const eng::ContextAttributes& attrs) {
  return eng::createWindowSurface("Orvella", options_.width, options_.height, attrs);
}

int DesktopHost::run(const std::string& photo) {
  photo_ = photo;
  photoSent_ = photo.empty();
  if (!start()) {
    std::fprintf(stderr, "orvella: could not open a window with an OpenGL ES 2.0 context\n");
    return 1;
  }
  last_ = std::chrono::steady_clock::now();
  while (!quit_) step();
  stop();
  return 0;
}

float DesktopHost::nextFrameDelta() {
  auto now = std::chrono::steady_clock::now();
  double dt = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  elapsed_ += dt;
  return float(dt);
}

void DesktopHost::deliverPicked() {
  std::vector<std::string> picked;
  {
    std::lock_guard<std::mutex> lock(pickedMutex_);
    picked.swap(picked_);
  }
  for (const auto& p : picked)
    if (!p.empty()) deliverPhotoFile(p);
}

void DesktopHost::step() {
  handleEvents();
  deliverPicked();
  auto now = std::chrono::steady_clock::now();
  float dt = nextFrameDelta();
  // The photo named on the command line arrives once the editor is up.
  if (!photoSent_ && elapsed_ > 1.5) {
    photoSent_ = true;
    deliverPhotoFile(photo_);
  }
  if (inBackground()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return;
  }
  frame(dt);
  double interval = eng::Stage::instance().frameInterval();
  auto spent = std::chrono::steady_clock::now() - now;
  auto target = std::chrono::duration<double>(interval);
  if (spent < target) std::this_thread::sleep_for(target - spent);
}

void DesktopHost::wheelPinch(int x, int y, float direction) {
  // Two fingers 120 px apart around the pointer, spread or pinched by 12 %.
  eng::Vec2 c{float(x), float(y)};
  float d0 = 120, d1 = direction > 0 ? 134.4f : 107.1f;
  touchDown(kPinchFingerA, {c.x - d0 / 2, c.y});
  touchDown(kPinchFingerB, {c.x + d0 / 2, c.y});
  touchMove(kPinchFingerA, {c.x - d1 / 2, c.y});
  touchMove(kPinchFingerB, {c.x + d1 / 2, c.y});
  touchUp(kPinchFingerB, {c.x + d1 / 2, c.y});
  touchUp(kPinchFingerA, {c.x - d1 / 2, c.y});
}

// Mouse coordinates are window points; the surface may have more pixels.
eng::Vec2 DesktopHost::windowToPixels(int x, int y) const {
  int ww = 0, wh = 0;
  SDL_Window* win = SDL_GL_GetCurrentWindow();
  if (win) SDL_GetWindowSize(win, &ww, &wh);
  eng::Size px = surface_->pixelSize();
  float sx = ww > 0 ? px.width / float(ww) : 1, sy = wh > 0 ? px.height / float(wh) : 1;
  return eng::Vec2(float(x) * sx, float(y) * sy);
}

void DesktopHost::handleEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEWHEEL:
        handleMouse(e);
        break;
      case SDL_DROPFILE:
        if (e.drop.file) {
          deliverPhotoFile(e.drop.file);
          SDL_free(e.drop.file);
        }
        break;
      case SDL_KEYDOWN:
        handleKey(e);
        break;
      case SDL_WINDOWEVENT:
        handleWindow(e);
        break;
      default:
        break;
    }
  }
}

// The left button is a finger, the right button two fingers around where
// it went down, the wheel a pinch around the pointer.
void DesktopHost::handleMouse(const SDL_Event& e) {
  if (e.type == SDL_MOUSEBUTTONDOWN) {
    if (e.button.button == SDL_BUTTON_LEFT) touchDown(kMouseFinger, windowToPixels(e.button.x, e.button.y));
    if (e.button.button == SDL_BUTTON_RIGHT) {
      rightDown_ = true;
      rightStart_ = windowToPixels(e.button.x, e.button.y);
      touchDown(kPinchFingerA, {rightStart_.x - 60, rightStart_.y});
      touchDown(kPinchFingerB, {rightStart_.x + 60, rightStart_.y});
    }
  } else if (e.type == SDL_MOUSEMOTION) {
    if (e.motion.state & SDL_BUTTON_LMASK) touchMove(kMouseFinger, windowToPixels(e.motion.x, e.motion.y));
    if (rightDown_) {
      eng::Vec2 p = windowToPixels(e.motion.x, e.motion.y);
      float spread = std::max(20.0f, 120.0f + (p.x - rightStart_.x) * 2);
      touchMove(kPinchFingerA, {rightStart_.x - spread / 2, rightStart_.y});
      touchMove(kPinchFingerB, {rightStart_.x + spread / 2, rightStart_.y});
    }
  } else if (e.type == SDL_MOUSEBUTTONUP) {
    if (e.button.button == SDL_BUTTON_LEFT) touchUp(kMouseFinger, windowToPixels(e.button.x, e.button.y));
    if (e.button.button == SDL_BUTTON_RIGHT && rightDown_) {
      rightDown_ = false;
      touchUp(kPinchFingerB, rightStart_);
      touchUp(kPinchFingerA, rightStart_);
    }
  } else if (e.type == SDL_MOUSEWHEEL && e.wheel.y != 0) {
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    eng::Vec2 p = windowToPixels(mx, my);
    wheelPinch(int(p.x), int(p.y), e.wheel.y > 0 ? 1.0f : -1.0f);
  }
}

// F9 goes to the background and back, F10 loses the GL context on the way.
void DesktopHost::handleKey(const SDL_Event& e) {
  if (e.key.keysym.sym == SDLK_F9) {
    if (inBackground()) enterForeground();
    else enterBackground();
  } else if (e.key.keysym.sym == SDLK_F10) {
    enterBackground();
    loseContext();
    enterForeground();
  } else if (e.key.keysym.sym == SDLK_e && (e.key.keysym.mod & KMOD_CTRL)) {
    // Ctrl+E: the current adjustments as a preset in the data directory.
    std::string error, path = writePresetInDir(eng::files::dataDir(), error);
    std::fprintf(stderr, "%s\n", path.empty() ? error.c_str() : ("preset written: " + path).c_str());
  } else if (e.key.keysym.sym == SDLK_ESCAPE) {
    quit_ = true;
  }
}

void DesktopHost::handleWindow(const SDL_Event& e) {
  if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN) {
    enterBackground();
  } else if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN) {
    enterForeground();
  } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    int pw = 0, ph = 0;
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &pw, &ph);
    if (pw > 0 && ph > 0) notifySizeChanged(pw, ph);
  }
}
