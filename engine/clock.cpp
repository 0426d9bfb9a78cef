#include "engine/clock.h"

#include <atomic>
#include <chrono>

namespace eng::clock {
namespace {

// Process-wide clock state. Atomics, because worker threads (the save worker,
// analytics) read the time while the GL thread advances a virtual clock.
std::atomic<bool> gVirtual{false};
std::atomic<int64_t> gVirtualWallNanos{0};
std::atomic<int64_t> gVirtualSteadyNanos{0};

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

int64_t wallNanos() { return gVirtual ? gVirtualWallNanos.load() : realWallNanos(); }

int64_t steadyMillis() {
  return (gVirtual ? gVirtualSteadyNanos.load() : realSteadyNanos()) / 1000000;
}

void useVirtual(bool on) {
  if (on == gVirtual) return;
  if (on) {
    gVirtualWallNanos = realWallNanos();
    gVirtualSteadyNanos = realSteadyNanos();
  }
  gVirtual = on;
}

bool isVirtual() { return gVirtual; }

void advanceVirtual(double seconds) {
  if (!gVirtual || seconds <= 0) return;
  auto nanos = int64_t(seconds * 1e9 + 0.5);
  gVirtualWallNanos += nanos;
  gVirtualSteadyNanos += nanos;
}

}  // namespace eng::clock
