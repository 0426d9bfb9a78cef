// Time sources. Everything in the core that asks "what time is it" asks here,
// so the headless host can run a whole session on a virtual clock: once a
// virtual clock is installed both the wall clock and the steady clock advance
// only through advanceVirtual().
#pragma once
#include <cstdint>

namespace eng::clock {

int64_t wallNanos();   // nanoseconds since the epoch
int64_t steadyMillis();  // milliseconds of a monotonic clock

void useVirtual(bool on);      // starts the virtual clock at the current real time
bool isVirtual();
void advanceVirtual(double seconds);

}  // namespace eng::clock
