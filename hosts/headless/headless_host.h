// The headless host: the whole application on an EGL pbuffer and a virtual
// clock, driven step by step by a test or a script. Frames advance the
// virtual clock by 1/60 s each, so every flow is deterministic.
//
// The picker answers with the next queued photo (or nothing, as a user who
// cancels); saves go to the options' save directory; sharing and links are
// recorded.
#pragma once
#include <deque>
#include <string>

#include "hosts/common/app_host.h"

class HeadlessHost : public AppHost {
 public:
  explicit HeadlessHost(HostOptions options);
  ~HeadlessHost() override;

  // start() on the virtual clock.
  bool launch();
  void frames(int count);     // `count` frames, only the last one drawn
  void wait(double seconds);  // frames at 60 per second

  // Input in surface pixels, origin top-left. tap = down, one frame, up.
  void tap(eng::Vec2 p);
  void drag(eng::Vec2 from, eng::Vec2 to, double seconds);
  void pinch(eng::Vec2 centre, float fromDistance, float toDistance, double seconds);

  void answerPickerWith(const std::string& path) { picks_.push_back(path); }
  void answerPickerWithNothing() { picks_.push_back(""); }
  int pickerRequests() const { return pickerRequests_; }
  bool screenshot(const std::string& pngPath);

  void selectImage() override;

 protected:
  std::unique_ptr<eng::Surface> makeSurface(const eng::ContextAttributes& attrs) override;
  // Every frame moves the virtual clock by 1/60 s.
  float nextFrameDelta() override;

 private:
  std::deque<std::string> picks_;
  int pickerRequests_ = 0;
};
