#include "engine/timers.h"

#include <algorithm>
#include <cmath>

#include "engine/context.h"

namespace eng {

namespace {
constexpr float kTimeSlack = 1e-5f;
}

Timers& Timers::instance() { return contextPart<Timers>(detail::Part::Timers); }

// Callbacks may hold the last reference of their target; they go while the
// list is still consistent, as with clear().
Timers::~Timers() { clear(); }

Timers::Entry* Timers::find(const void* target, const std::string& key) const {
  for (const auto& e : entries_)
    if (e->target == target && !e->dead && e->key == key) return e.get();
  return nullptr;
}

void Timers::arm(Entry& e, float interval, unsigned repeat, float delay, bool paused,
                 std::function<void(float)> fn) {
  e.interval = std::max(0.0f, interval);
  e.delay = std::max(0.0f, delay);
  e.repeat = repeat;
  e.paused = paused;
  e.dead = false;
  e.ranOnce = false;
  // Armed from inside a callback: this pass leaves it alone, its time
  // starts with the next update.
  e.armPass = updating_ ? pass_ : 0;
  e.phase = 0;
  e.sinceRun = 0;
  ++e.generation;
  e.fn = std::move(fn);
}

void Timers::scheduleOnce(const void* target, const std::string& key, float delay, std::function<void(float)> fn) {
  schedule(target, key, 0, 0, delay, false, std::move(fn));
}

void Timers::schedule(const void* target, const std::string& key, float interval, unsigned repeat, float delay,
                      bool paused, std::function<void(float)> fn) {
  if (!fn) return;
  Entry* e = find(target, key);
  // A pending entry is re-armed in place. The one whose callback is running
  // right now must not have its function replaced under it: it is retired
  // and a fresh entry takes the key.
  if (e && e->generation & 0x80000000u) {
    e->dead = true;
    anyDead_ = true;
    e = nullptr;
  }
  if (!e) {
    entries_.push_back(std::make_unique<Entry>());
    e = entries_.back().get();
    e->target = target;
    e->key = key;
    e->generation = 0;
  }
  arm(*e, interval, repeat, delay, paused, std::move(fn));
}

void Timers::unschedule(const void* target, const std::string& key) {
  if (Entry* e = find(target, key)) {
    e->dead = true;
    anyDead_ = true;
  }
  if (!updating_) sweep();
}

void Timers::unscheduleAll(const void* target) {
  bool any = false;
  for (auto& e : entries_) {
    if (e->target == target && !e->dead) {
      e->dead = true;
      any = true;
    }
  }
  if (!any) return;
  anyDead_ = true;
  if (!updating_) sweep();
}

bool Timers::isScheduled(const void* target, const std::string& key) const { return find(target, key) != nullptr; }

void Timers::setPaused(const void* target, bool paused) {
  for (auto& e : entries_)
    if (e->target == target && !e->dead) e->paused = paused;
}

int Timers::pendingCount() const {
  int n = 0;
  for (const auto& e : entries_) if (!e->dead) ++n;
  return n;
}

void Timers::update(float dt) {
  if (updating_) return;
  updating_ = true;
  if (++pass_ == 0) pass_ = 1;
  size_t n = entries_.size();  // entries added by callbacks wait for the next update
  for (size_t i = 0; i < n; ++i) {
    Entry* e = entries_[i].get();
    if (e->dead || e->paused) continue;
    if (e->armPass == pass_) continue;
    e->phase += dt;
    e->sinceRun += dt;
    float due = e->ranOnce ? e->interval : e->delay;
    // Frame times summed in floats land a hair short of round delays
    // (15 frames of 1/60 s against 0.25 s); that hair counts as arrived.
    if (e->phase + kTimeSlack < due) continue;

    float since = e->sinceRun;
    // The top bit marks "running" so a re-arm from inside the callback
    // retires this entry instead of rewriting the function being called.
    unsigned gen = e->generation;
    e->generation = gen | 0x80000000u;
    e->fn(since);
    if (e->dead || (e->generation & 0x7fffffffu) != (gen & 0x7fffffffu)) {
      // Removed or re-armed in the callback. A re-arm of this very entry
      // happened through a fresh entry, so this one is finished either way.
      e->generation &= 0x7fffffffu;
      continue;
    }
    e->generation = gen;
    if (e->repeat == 0) {
      e->dead = true;
      anyDead_ = true;
      continue;
    }
    if (e->repeat != kRepeatForever) --e->repeat;
    e->ranOnce = true;
    e->sinceRun = 0;
    e->phase = std::max(0.0f, e->phase - due);
    // Behind by more than an interval (a long frame): drop the missed runs.
    if (e->phase >= e->interval) e->phase = e->interval > 0 ? std::fmod(e->phase, e->interval) : 0;
  }
  updating_ = false;
  sweep();
}

void Timers::sweep() {
  if (!anyDead_) return;
  anyDead_ = false;
  // Move the dead entries out first: their functions' destructors may
  // release nodes, which unschedule themselves and come back here.
  std::vector<std::unique_ptr<Entry>> gone;
  auto keep = std::stable_partition(entries_.begin(), entries_.end(), [](const auto& e) { return !e->dead; });
  for (auto it = keep; it != entries_.end(); ++it) gone.push_back(std::move(*it));
  entries_.erase(keep, entries_.end());
  gone.clear();
}

void Timers::clear() {
  for (auto& e : entries_) e->dead = true;
  anyDead_ = !entries_.empty();
  if (!updating_) sweep();
}

}  // namespace eng
