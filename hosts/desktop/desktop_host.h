// The desktop host: the editor in a resizable SDL2 window on the real clock.
//
// Input: the left mouse button is a finger; the wheel pinches around the
// pointer (two fingers moving apart or together); the right button held with
// a drag pinches around where it was pressed. Minimising the window sends
// the app to the background and restoring it brings it back; F9 does both by
// hand, F10 loses the GL context (to try the restart path). A photo dropped
// on the window is delivered as the host's picker would; the picker itself is
// a file dialog (zenity) when one is installed.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/common/app_host.h"

union SDL_Event;

class DesktopHost : public AppHost {
 public:
  explicit DesktopHost(HostOptions options);
  // Opens the window and runs until it is closed. `photo` (may be empty) is
  // delivered once the editor is up.
  int run(const std::string& photo);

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
  void handleWindow(const SDL_Event& e);
  void deliverPicked();
  eng::Vec2 windowToPixels(int x, int y) const;
  void wheelPinch(int x, int y, float direction);
  bool quit_ = false;
  std::string photo_;  // named on the command line, delivered once the editor is up
  bool photoSent_ = true;
  double elapsed_ = 0;
  std::chrono::steady_clock::time_point last_;
  std::atomic<bool> pickerOpen_{false};
  std::mutex pickedMutex_;
  std::vector<std::string> picked_;
  bool rightDown_ = false;
  eng::Vec2 rightStart_;
};
