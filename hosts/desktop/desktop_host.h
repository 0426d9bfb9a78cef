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
#include <mutex>
#include <string>
#include <vector>

#include "hosts/common/app_host.h"

class DesktopHost : public AppHost {
 public:
  explicit DesktopHost(HostOptions options);
  // Opens the window and runs until it is closed. `photo` (may be empty) is
  // delivered once the editor is up.
  int run(const std::string& photo);

  void selectImage() override;
  void shareImage(const std::string& pathOrUri) override;
  void gotoURL(const std::string& url) override;

 private:
  void handleEvents(bool& quit);
  void wheelPinch(int x, int y, float direction);
  std::atomic<bool> pickerOpen_{false};
  std::mutex pickedMutex_;
  std::vector<std::string> picked_;
  bool rightDown_ = false;
  eng::Vec2 rightStart_;
};
