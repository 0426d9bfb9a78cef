#include "engine/context.h"

#include <mutex>

namespace eng {
namespace {

constexpr int kParts = int(detail::Part::Count);

struct EngineContext {
  std::atomic<void*> parts[kParts] = {};
  detail::DestroyPart destroy[kParts] = {};
};

// The running session; null before the first use and after shutdown(). Read
// without the lock on the fast path of part(); written only under it.
std::atomic<EngineContext*> gContext{nullptr};
std::atomic<unsigned> gSessions{0};
// Orders making and destroying parts. Recursive: a part's constructor or
// destructor may use other parts (the stage's teardown clears the timers).
// Trivially destructible, so logging from static destructors stays safe.
std::recursive_mutex gLock;

// Caller holds gLock.
EngineContext* running() {
  EngineContext* c = gContext.load(std::memory_order_relaxed);
  if (!c) {
    c = new EngineContext();
    ++gSessions;
    gContext.store(c, std::memory_order_release);
  }
  return c;
}

}  // namespace

bool setup() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  if (gContext.load(std::memory_order_relaxed)) return false;
  running();
  return true;
}

void shutdown() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  EngineContext* c = gContext.load(std::memory_order_relaxed);
  if (!c) return;
  // Last part first. A destructor that reaches a part destroyed before it
  // makes that part again; the next round takes it away too. Three rounds
  // are plenty (a node released by the pool unscheduling its timers).
  for (int round = 0; round < 4; ++round) {
    bool any = false;
    for (int i = kParts - 1; i >= 0; --i) {
      void* p = c->parts[i].exchange(nullptr);
      if (!p) continue;
      any = true;
      c->destroy[i](p);
    }
    if (!any) break;
  }
  gContext.store(nullptr, std::memory_order_release);
  delete c;
}

bool isSetUp() { return gContext.load(std::memory_order_acquire) != nullptr; }

unsigned sessionCount() { return gSessions; }

void* detail::part(Part which, MakePart make, DestroyPart destroy) {
  const int i = int(which);
  if (EngineContext* c = gContext.load(std::memory_order_acquire))
    if (void* p = c->parts[i].load(std::memory_order_acquire)) return p;
  std::lock_guard<std::recursive_mutex> lock(gLock);
  EngineContext* c = running();
  if (void* p = c->parts[i].load(std::memory_order_relaxed)) return p;
  void* p = make();
  c->destroy[i] = destroy;
  c->parts[i].store(p, std::memory_order_release);
  return p;
}

}  // namespace eng
