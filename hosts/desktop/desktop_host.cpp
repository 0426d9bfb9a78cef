/*
 * Turns SDL events, dialog results and dropped files into touches, editor commands and photo
 * deliveries for the shared AppHost, one loop turn at a time. run() is open(), then step() until
 * quit_ is set, then close(); a step drains the events and picked paths, draws a frame and sleeps
 * out the rest of the frame interval. Mouse input becomes fingers in surface pixels, while keys go
 * through the binding table to runAction(). The file dialog runs on its own thread and hands its
 * answer over through picked_, under pickedMutex_, so delivery stays on the loop's thread. The
 * window is not stored: methods ask SDL for the current GL window, so they need the context
 * current on their thread.
 */
#include "hosts/desktop/desktop_host.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "editor/editor_commands.h"
#include "editor/fix_scene.h"
#include "engine/files.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "hosts/common/host_backend.h"
#include "hosts/common/preset.h"
#include "hosts/desktop/key_table.h"

namespace {

// Runs the file dialog and returns the chosen path ("" when cancelled).
std::string runFileDialog() {
  // The dialog prints the chosen path on standard output, which the pipe reads; its messages on
  // standard error are dropped.
  FILE* pipe = popen("zenity --file-selection --title='Open a photo' "
                     "--file-filter='Photos | *.jpg *.jpeg *.JPG *.JPEG *.png *.PNG' 2>/dev/null",
                     "r");
  if (!pipe) return "";
  std::string path;
  // fgets stops at a newline or a full buffer, so a path longer than 4095 bytes is put together
  // over several turns.
  char buf[4096];
  while (fgets(buf, sizeof buf, pipe)) path += buf;
  // This waits for the dialog to exit. The exit status is not needed, because a cancelled dialog
  // prints nothing and the path stays empty.
  pclose(pipe);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

constexpr int kMouseFinger = 0;
// The wheel and the right button share this pair. It is apart from the left button's finger, so
// lifting one does not lift the other.
constexpr int kPinchFingerA = 10, kPinchFingerB = 11;

}  // namespace

// The FixScene settings are static, so they are in place before open() starts the app and hold for
// scenes made later.
DesktopHost::DesktopHost(HostOptions options, bool rememberSize)
    : AppHost(std::move(options)), rememberSize_(rememberSize) {
  // A desktop has a file manager, and the about dialog lists the keys.
  FixScene::offerShowInFolder = true;
  FixScene::keysHelp = keysHelpLines();
}

// Returns at once. The chosen path reaches the editor in a later step(), through deliverPicked().
void DesktopHost::selectImage() {
  if (!programAvailable("zenity")) {
    std::fprintf(stderr, "orvella: drop a photo on the window, or name it on the command line\n");
    return;
  }
  // exchange() reads and sets the flag in one atomic step, so a request made while a dialog is
  // open is dropped.
  if (pickerOpen_.exchange(true)) return;
  // The dialog blocks until the user answers; on a thread of its own it leaves the loop free to
  // handle events and draw.
  std::thread([this] {
    std::string path = runFileDialog();
    {
      std::lock_guard<std::mutex> lock(pickedMutex_);
      // A cancelled dialog queues an empty path too, which deliverPicked() skips.
      picked_.push_back(path);
    }
    // Cleared only after the answer is queued, so a second dialog cannot open before the first
    // one's path is in picked_.
    pickerOpen_ = false;
  }).detach();
}

// A desktop has no share sheet: the photo's address goes to the clipboard,
// from where the user pastes it into whatever they share with.
void DesktopHost::shareImage(const std::string& pathOrUri) {
  AppHost::shareImage(pathOrUri);
  // SDL reports success as 0. When the clipboard refuses, the address is printed so that it can
  // still be copied from the terminal.
  if (SDL_SetClipboardText(pathOrUri.c_str()) == 0) {
    editor::tell(editor::Notice::UriCopied);
  } else {
    eng::log("host: the clipboard refused the text: %s", SDL_GetError());
    std::fprintf(stderr, "orvella: share %s\n", pathOrUri.c_str());
  }
}

// Links, and folders as file URIs, go to the desktop's opener.
void DesktopHost::gotoURL(const std::string& url) {
  AppHost::gotoURL(url);
  if (spawnDetached("xdg-open", url)) return;
  std::fprintf(stderr, "orvella: xdg-open is missing; cannot open %s\n", url.c_str());
  editor::tell(editor::Notice::NoOpener);
}

// The name is joined without a separator, so dataDir() has to end in a slash.
std::string DesktopHost::sizeFile() const { return eng::files::dataDir() + "window-size"; }

std::unique_ptr<eng::Surface> DesktopHost::makeSurface(const eng::ContextAttributes& attrs) {
  if (rememberSize_) {
    // Settings are loaded by now, so the data directory is the session's.
    std::ifstream in(sizeFile());
    int w = 0, h = 0;
    // Both numbers must parse and lie between 200 and 16384, or the options' size stands, as it
    // does without a file. "1280 800" is taken; "150 800" is dropped as a whole, not half used.
    if (in >> w >> h && w >= 200 && h >= 200 && w <= 16384 && h <= 16384) {
      options_.width = w;
      options_.height = h;
    }
  }
  return eng::createWindowSurface("Orvella", options_.width, options_.height, attrs);
}

bool DesktopHost::open(const std::string& photo) {
  photo_ = photo;
  // An empty name counts as already sent, so step() does not try to deliver it.
  photoSent_ = photo.empty();
  if (!start()) {
    std::fprintf(stderr, "orvella: could not open a window with an OpenGL ES 2.0 context\n");
    return false;
  }
  // The icon and the title look up the current GL window, so they have to come after start().
  setIcon();
  updateTitle();
  // The clock starts here so that the first frame's delta leaves out the time start() took.
  last_ = std::chrono::steady_clock::now();
  return true;
}

void DesktopHost::close() {
  SDL_Window* win = SDL_GL_GetCurrentWindow();
  // A full-screen or maximised size is not one to reopen at, so the stored size is left alone
  // then. This comes before stop(), while the window is still there to ask.
  if (rememberSize_ && win && !(SDL_GetWindowFlags(win) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED))) {
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    // Two numbers with a space between, "1280 800" for example, as makeSurface() reads them back.
    if (w > 0 && h > 0) eng::files::writeAtomic(sizeFile(), std::to_string(w) + " " + std::to_string(h) + "\n");
  }
  // A save still being written finishes first.
  stop();
}

int DesktopHost::run(const std::string& photo) {
  if (!open(photo)) return 1;
  while (!quit_) step();
  close();
  return 0;
}

void DesktopHost::requestClose() {
  // The callback only sets a flag, so the turn in progress finishes before run() leaves its loop.
  // Until the editor calls it, the window stays open.
  editor::askBeforeClosing([this] { quit_ = true; });
}

// The icon installed with the program, or the one in the source tree.
void DesktopHost::setIcon() {
  SDL_Window* win = SDL_GL_GetCurrentWindow();
  // The logo serves as a landmark: where it is found tells where the assets are.
  std::string assets = eng::files::fullPath("logo.png");
  if (!win || assets.empty()) return;
  // Cutting the file name off keeps the slash: "/a/assets/logo.png" gives "/a/assets/", from which
  // both candidates are reached through "..".
  std::string root = assets.substr(0, assets.size() - std::string("logo.png").size());
  eng::Image icon;
  for (const std::string& p : {root + "../dist/icons/64x64.png", root + "../icons/hicolor/64x64/apps/orvella.png"})
    if (eng::files::fullPath(p) == p && icon.initWithFile(p)) break;
  // With neither icon loaded the window keeps its default one.
  if (!icon.hasPixels()) return;
  int ch = icon.channels();
  // The surface points into the pixels of `icon` without copying them, so it must be freed before
  // `icon` goes out of scope. Rows have no padding: 64 pixels of 4 channels make a pitch of 256
  // bytes.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), icon.width(), icon.height(), ch * 8,
                                                            icon.width() * ch,
                                                            ch == 4 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24);
  if (!surface) return;
  SDL_SetWindowIcon(win, surface);
  SDL_FreeSurface(surface);
}

void DesktopHost::updateTitle() {
  bool unsaved = editor::hasUnsavedEdits();
  std::string t = photoName_.empty() ? "Orvella" : photoName_ + " \u2014 Orvella";
  if (unsaved) t = "\u2022 " + t;
  // This runs after each drawn frame, so SDL is called only when the text has changed, as from
  // "cat.jpg — Orvella" to "• cat.jpg — Orvella".
  if (t == title_) return;
  title_ = t;
  if (SDL_Window* win = SDL_GL_GetCurrentWindow()) SDL_SetWindowTitle(win, t.c_str());
}

void DesktopHost::deliverFile(const std::string& path) {
  // A refused file leaves photoName_ alone, so the title goes on naming the photo that was
  // accepted before it.
  if (!deliverPhotoFile(path)) return;
  // "/home/me/cat.jpg" gives "cat.jpg"; a path without a slash is used whole.
  size_t slash = path.find_last_of('/');
  photoName_ = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each call moves last_ forward and adds to elapsed_, so it belongs once in a turn: a second call
// would take its share of time away from the frame. The steady clock does not jump when the system
// time is changed.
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
    // The swap empties the queue in one short lock. Delivery follows outside it, so the dialog's
    // thread never waits for a photo to open.
    picked.swap(picked_);
  }
  for (const auto& p : picked)
    if (!p.empty()) deliverFile(p);
}

void DesktopHost::step() {
  handleEvents();
  deliverPicked();
  auto now = std::chrono::steady_clock::now();
  // Called in the background too, which keeps last_ current: the first frame after coming back
  // gets a short delta, not the whole absence.
  float dt = nextFrameDelta();
  // The photo named on the command line arrives once the editor is up.
  if (!photoSent_ && elapsed_ > 1.5) {
    // Set before the delivery, so a photo that is refused is not tried again on each turn.
    photoSent_ = true;
    deliverFile(photo_);
  }
  if (inBackground()) {
    // No frame is drawn here, but events are still polled about 20 times a second, so the event
    // that restores the window is seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return;
  }
  frame(dt);
  updateTitle();
  double interval = eng::Stage::instance().frameInterval();
  auto spent = std::chrono::steady_clock::now() - now;
  auto target = std::chrono::duration<double>(interval);
  // With an interval of 1/60 s and 6 ms spent, this sleeps about 10.7 ms. A frame that overran its
  // interval is followed by the next turn without a sleep.
  if (spent < target) std::this_thread::sleep_for(target - spent);
}

void DesktopHost::wheelPinch(int x, int y, float direction) {
  // Two fingers 120 px apart around the pointer, spread or pinched by 12 %.
  eng::Vec2 c{float(x), float(y)};
  // 120 × 1.12 is 134.4 and 120 / 1.12 is about 107.1, so a notch in and a notch out cancel each
  // other.
  float d0 = 120, d1 = direction > 0 ? 134.4f : 107.1f;
  // The whole gesture, down, move and up, is sent within this call, so neither finger stays down
  // between two notches.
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
  // An 800 point window on a surface 1600 pixels wide has a scale of 2, so x = 100 becomes 200. A
  // zero size, as when there is no window, falls back to 1 and avoids a division by zero.
  float sx = ww > 0 ? px.width / float(ww) : 1, sy = wh > 0 ? px.height / float(wh) : 1;
  return eng::Vec2(float(x) * sx, float(y) * sy);
}

void DesktopHost::handleEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        requestClose();
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEWHEEL:
        handleMouse(e);
        break;
      case SDL_DROPFILE:
        if (e.drop.file) {
          deliverFile(e.drop.file);
          // SDL leaves the dropped name to the program to free, which has to wait until the
          // delivery has used it.
          SDL_free(e.drop.file);
        }
        break;
      case SDL_KEYDOWN:
        handleKey(e);
        break;
      case SDL_KEYUP:
        handleKeyUp(e);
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
    // The second press of a double-click over the photo toggles the zoom and puts no finger down.
    // Elsewhere it stays an ordinary press, so quick taps on a button all count.
    if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2 &&
        editor::isOverPhoto(toDesign(windowToPixels(e.button.x, e.button.y)))) {
      editor::toggleFitAndActualPixels();
      return;
    }
    if (e.button.button == SDL_BUTTON_LEFT) touchDown(kMouseFinger, windowToPixels(e.button.x, e.button.y));
    if (e.button.button == SDL_BUTTON_RIGHT) {
      rightDown_ = true;
      // This point stays the centre of the pinch until release. The fingers start 60 px to either
      // side, the same 120 px the motion branch counts from.
      rightStart_ = windowToPixels(e.button.x, e.button.y);
      touchDown(kPinchFingerA, {rightStart_.x - 60, rightStart_.y});
      touchDown(kPinchFingerB, {rightStart_.x + 60, rightStart_.y});
    }
  } else if (e.type == SDL_MOUSEMOTION) {
    if (e.motion.state & SDL_BUTTON_LMASK) touchMove(kMouseFinger, windowToPixels(e.motion.x, e.motion.y));
    if (rightDown_) {
      eng::Vec2 p = windowToPixels(e.motion.x, e.motion.y);
      // 30 px to the right gives 120 + 60 = 180, half as wide again. From 50 px to the left
      // onwards the spread stays at 20, so the fingers never meet or cross.
      float spread = std::max(20.0f, 120.0f + (p.x - rightStart_.x) * 2);
      touchMove(kPinchFingerA, {rightStart_.x - spread / 2, rightStart_.y});
      touchMove(kPinchFingerB, {rightStart_.x + spread / 2, rightStart_.y});
    }
  } else if (e.type == SDL_MOUSEBUTTONUP) {
    if (e.button.button == SDL_BUTTON_LEFT) touchUp(kMouseFinger, windowToPixels(e.button.x, e.button.y));
    // Only a release whose press was seen here lifts the pair.
    if (e.button.button == SDL_BUTTON_RIGHT && rightDown_) {
      rightDown_ = false;
      touchUp(kPinchFingerB, rightStart_);
      touchUp(kPinchFingerA, rightStart_);
    }
  } else if (e.type == SDL_MOUSEWHEEL && e.wheel.y != 0) {
    // A flipped wheel reports the opposite sign. Turning it back keeps positive as away from the
    // user, which zooms in.
    int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
    // An open list has first claim on the wheel, wherever the pointer is.
    if (editor::scrollOpenList(float(notches))) return;
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    eng::Vec2 p = windowToPixels(mx, my);
    // Over the sliders and the bar the wheel does nothing.
    if (editor::isOverPhoto(toDesign(p))) wheelPinch(int(p.x), int(p.y), notches > 0 ? 1.0f : -1.0f);
  }
}

void DesktopHost::handleKey(const SDL_Event& e) {
  const KeyBinding* b = findKeyBinding(e.key.keysym.sym, e.key.keysym.mod);
  if (!b) return;
  // A held key repeats only the steps that make sense again and again.
  bool repeats = b->action == DesktopAction::ZoomIn || b->action == DesktopAction::ZoomOut ||
                 b->action == DesktopAction::Undo || b->action == DesktopAction::Redo;
  // Toggles such as full screen would otherwise flip back and forth for as long as the key is
  // held.
  if (e.key.repeat && !repeats) return;
  runAction(b->action);
}

// The key alone is matched, without modifiers, so comparing ends even when Ctrl was pressed
// meanwhile. These are the keys bound to Compare in the table; another key bound there has to be
// added here as well.
void DesktopHost::handleKeyUp(const SDL_Event& e) {
  SDL_Keycode k = e.key.keysym.sym;
  if (k == SDLK_SPACE || k == SDLK_BACKSLASH) editor::compare(false);
}

void DesktopHost::runAction(DesktopAction action) {
  using A = DesktopAction;
  switch (action) {
    case A::Back: editor::back(); break;
    case A::Quit: requestClose(); break;
    case A::Open: editor::pressButton(FixScene::kTagOpen); break;
    case A::Save: editor::pressButton(FixScene::kTagSave); break;
    case A::Undo: editor::undo(); break;
    case A::Redo: editor::redo(); break;
    case A::Compare: editor::compare(true); break;
    case A::ZoomIn: editor::pressButton(FixScene::kTagZoomIn); break;
    case A::ZoomOut: editor::pressButton(FixScene::kTagZoomOut); break;
    case A::ZoomFit: editor::zoomToFit(); break;
    case A::ZoomActual: editor::zoomToActualPixels(); break;
    case A::FullScreen:
      toggleFullScreen();
      break;
    case A::Background:
      if (inBackground()) enterForeground();
      else enterBackground();
      break;
    case A::WritePreset: {
      // The current adjustments as a preset in the data directory.
      std::string error, path = writePresetInDir(eng::files::dataDir(), error);
      std::fprintf(stderr, "%s\n", path.empty() ? error.c_str() : ("preset written: " + path).c_str());
      break;
    }
    case A::LoseContext:
      // The context goes while the app is in the background, so it is the return to the foreground
      // that meets the loss.
      enterBackground();
      loseContext();
      enterForeground();
      break;
  }
}

void DesktopHost::toggleFullScreen() {
  SDL_Window* win = SDL_GL_GetCurrentWindow();
  if (!win) return;
  // The desktop kind of full screen contains this flag's bit, so the test recognises it too.
  if (!(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN)) {
    // Place and size are read before the switch, since afterwards SDL would report the full-screen
    // ones.
    SDL_GetWindowPosition(win, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(win, &windowed_.w, &windowed_.h);
    if (SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
      eng::log("host: no full screen: %s", SDL_GetError());
    return;
  }
  SDL_SetWindowFullscreen(win, 0);
  // Without a window manager (or with one that forgets) the window keeps
  // the display's size: it goes back to where and how big it was.
  if (windowed_.w > 0 && windowed_.h > 0) {
    SDL_SetWindowSize(win, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(win, windowed_.x, windowed_.y);
  }
}

void DesktopHost::handleWindow(const SDL_Event& e) {
  if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN) {
    enterBackground();
  } else if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN) {
    enterForeground();
  } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    // The editor works in pixels, so the drawable size is asked for rather than taken from the
    // event, which counts window points. An empty size is not passed on.
    int pw = 0, ph = 0;
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &pw, &ph);
    if (pw > 0 && ph > 0) notifySizeChanged(pw, ph);
  }
}
