// The desktop host: the editor in a resizable SDL2 window on the real clock.
//
// Input: the left mouse button is a finger; over the photo the wheel pinches
// around the pointer (two fingers moving apart or together) and a
// double-click toggles fit and 100 %; with a list open the wheel scrolls it;
// the right button held with a drag pinches around where it was pressed.
// Keys map to editor actions through key_table.h. Minimising the window
// sends the app to the background and restoring it brings it back; F9 does
// both by hand, F10 loses the GL context (developer keys, to try the
// restart path). A photo dropped on the window is delivered as the host's
// picker would; the picker itself is a file dialog (zenity) when one is
// installed.
//
// Closing the window (or Ctrl+Q) asks the editor first: with unsaved edits
// it offers Save, Discard and Cancel. The title names the photo with a "•"
// while it has unsaved edits; the window's size is kept in the data
// directory ("window-size") for the next start.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/common/app_host.h"

union SDL_Event;
enum class DesktopAction;

class DesktopHost : public AppHost {
 public:
  // `rememberSize`: the window opens at the size it had when last closed
  // (the options' size the first time).
  explicit DesktopHost(HostOptions options, bool rememberSize = false);
  // Opens the window and runs until it is closed. `photo` (may be empty) is
  // delivered once the editor is up.
  int run(const std::string& photo);
  // run() in parts, for a test that steps the window itself: open (false
  // when there is no window), step until closeRequested(), close.
  bool open(const std::string& photo);
  bool closeRequested() const { return quit_; }
  void close();
  // Asks the editor to close: at once, or after its question.
  void requestClose();
  std::string title() const { return title_; }

  void selectImage() override;
  void shareImage(const std::string& pathOrUri) override;
  void gotoURL(const std::string& url) override;

  // One turn of the window's loop: events, picked and named photos, a frame
  // paced to the stage's frame interval (none while in the background).
  void step() override;

 protected:
  std::unique_ptr<eng::Surface> makeSurface(const eng::ContextAttributes& attrs) override;
  // The real time since the last frame.
  float nextFrameDelta() override;

 private:
  void handleEvents();
  void handleMouse(const SDL_Event& e);
  void handleKey(const SDL_Event& e);
  void handleKeyUp(const SDL_Event& e);
  void handleWindow(const SDL_Event& e);
  void runAction(DesktopAction action);
  // F11: full screen on the window's display, or back to the window's
  // size and place before it.
  void toggleFullScreen();
  void deliverPicked();
  // Delivers a user's file and keeps its name for the title.
  void deliverFile(const std::string& path);
  void updateTitle();
  void setIcon();
  std::string sizeFile() const;
  eng::Vec2 windowToPixels(int x, int y) const;
  void wheelPinch(int x, int y, float direction);
  bool quit_ = false;
  bool rememberSize_ = false;
  std::string title_;
  std::string photoName_;  // file name of the last photo delivered from a file
  std::string photo_;  // named on the command line, delivered once the editor is up
  bool photoSent_ = true;
  double elapsed_ = 0;
  std::chrono::steady_clock::time_point last_;
  std::atomic<bool> pickerOpen_{false};
  std::mutex pickedMutex_;
  std::vector<std::string> picked_;
  struct { int x = 0, y = 0, w = 0, h = 0; } windowed_;  // before full screen
  bool rightDown_ = false;
  eng::Vec2 rightStart_;
};
