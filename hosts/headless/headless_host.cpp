#include "hosts/headless/headless_host.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/clock.h"
#include "engine/log.h"
#include "engine/stage.h"

namespace {

// Scripted flows run on a virtual clock: a background warm-up of the editor
// (gpu/warm_up.h) would only make their real-time cost depend on the
// machine. A script or a test turns it on with the setting.
HostOptions withoutWarmUp(HostOptions options) {
  options.settings.insert(options.settings.begin(), {"gpu.background_warm_up", "0"});
  return options;
}

}  // namespace

HeadlessHost::HeadlessHost(HostOptions options) : AppHost(withoutWarmUp(std::move(options))) {}

HeadlessHost::~HeadlessHost() {
  // The session ends on the virtual clock it ran on.
  stop();
  eng::clock::useVirtual(false);
}

bool HeadlessHost::launch() {
  eng::clock::useVirtual(true);
  return start();
}

std::unique_ptr<eng::Surface> HeadlessHost::makeSurface(const eng::ContextAttributes& attrs) {
  return eng::createHeadlessSurface(options_.width, options_.height, attrs);
}

float HeadlessHost::nextFrameDelta() {
  const double dt = 1.0 / 60.0;
  eng::clock::advanceVirtual(dt);
  return float(dt);
}

// Nobody sees a headless frame until frames() returns: only the last one is
// drawn (on llvmpipe drawing is most of a frame's cost). Everything else of
// every frame (tasks, timers, actions, touches) runs as in a window.
void HeadlessHost::frames(int count) {
  for (int i = 0; i < count; ++i) frame(nextFrameDelta(), i + 1 == count);
}

void HeadlessHost::wait(double seconds) { frames(int(std::lround(seconds * 60.0))); }

void HeadlessHost::tap(eng::Vec2 p) {
  touchDown(0, p);
  frames(1);
  touchUp(0, p);
  frames(1);
}

void HeadlessHost::drag(eng::Vec2 from, eng::Vec2 to, double seconds) {
  int steps = std::max(2, int(std::lround(seconds * 60.0)));
  touchDown(0, from);
  frames(1);
  for (int i = 1; i <= steps; ++i) {
    float t = float(i) / float(steps);
    touchMove(0, from + (to - from) * t);
    frames(1);
  }
  touchUp(0, to);
  frames(1);
}

void HeadlessHost::pinch(eng::Vec2 centre, float fromDistance, float toDistance, double seconds) {
  int steps = std::max(2, int(std::lround(seconds * 60.0)));
  auto finger = [&](float d, float side) { return eng::Vec2(centre.x + side * d * 0.5f, centre.y); };
  touchDown(1, finger(fromDistance, -1));
  touchDown(2, finger(fromDistance, 1));
  frames(1);
  for (int i = 1; i <= steps; ++i) {
    float d = fromDistance + (toDistance - fromDistance) * float(i) / float(steps);
    touchMove(1, finger(d, -1));
    touchMove(2, finger(d, 1));
    frames(1);
  }
  touchUp(2, finger(toDistance, 1));
  touchUp(1, finger(toDistance, -1));
  frames(1);
}

bool HeadlessHost::screenshot(const std::string& pngPath) { return surface_ && surface_->screenshot(pngPath); }

void HeadlessHost::selectImage() {
  ++pickerRequests_;
  if (picks_.empty()) {
    eng::log("host: the picker was opened and left without a choice");
    return;
  }
  std::string path = picks_.front();
  picks_.pop_front();
  if (path.empty()) {
    eng::log("host: the picker was cancelled");
    return;
  }
  // A picker answers later, from the host's own thread.
  std::thread([this, path] { deliverPhotoFile(path); }).join();
}
