#include "engine/clock.h"

#include <atomic>
#include <chrono>

#include "engine/context.h"

namespace eng::clock {
namespace {

// The clock's part of the engine context. Atomics, because worker threads
// (the save worker, analytics) read the time while the GL thread advances a
// virtual clock. A new session starts on the real clock.
struct ClockState {
  std::atomic<bool> virtualOn{false};
  std::atomic<int64_t> wallNanos{0};
  std::atomic<int64_t> steadyNanos{0};
};

ClockState& state() { return contextPart<ClockState>(detail::Part::Clock); }

int64_t realWallNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t realSteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t wallNanos() {
  ClockState& s = state();
  return s.virtualOn ? s.wallNanos.load() : realWallNanos();
}

int64_t steadyMillis() {
  ClockState& s = state();
  return (s.virtualOn ? s.steadyNanos.load() : realSteadyNanos()) / 1000000;
}

void useVirtual(bool on) {
  ClockState& s = state();
  if (on == s.virtualOn) return;
  if (on) {
    s.wallNanos = realWallNanos();
    s.steadyNanos = realSteadyNanos();
  }
  s.virtualOn = on;
}

bool isVirtual() { return state().virtualOn; }

void advanceVirtual(double seconds) {
  ClockState& s = state();
  if (!s.virtualOn || seconds <= 0) return;
  auto nanos = int64_t(seconds * 1e9 + 0.5);
  s.wallNanos += nanos;
  s.steadyNanos += nanos;
}

}  // namespace eng::clock
