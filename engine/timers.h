// The scheduler: keyed callbacks per target, stepped by the stage every frame.
//
// | call                        | effect                                                 |
// |-----------------------------|--------------------------------------------------------|
// | scheduleOnce(t, key, d, f)  | f runs once, d seconds from now (next frame for d = 0)  |
// | schedule(t, key, i, n, d,.) | f runs after d, then every i seconds, n more times      |
// |                             | (kRepeatForever: until unscheduled); i = 0: each frame  |
// | same key again while pending| re-arms it: new delay and function, never a second one |
// | unschedule / unscheduleAll  | removes; a callback removed mid-frame does not run     |
//
// A callback receives the time since its last run. Targets are plain
// pointers: every Node unschedules itself when cleaned up or destroyed, and
// any other target (the host bridge) must call unscheduleAll before it dies.
//
// A callback scheduled or re-armed while the scheduler runs waits for the
// next update. An interval callback runs at most once per update; time it
// fell behind by more than one interval is dropped, not caught up.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eng {

constexpr unsigned kRepeatForever = 0xffffffffu;

class Timers {
 public:
  static Timers& instance();  // the session's scheduler (context.h)
  Timers() = default;
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  void scheduleOnce(const void* target, const std::string& key, float delay, std::function<void(float)> fn);
  void schedule(const void* target, const std::string& key, float interval, unsigned repeat, float delay,
                bool paused, std::function<void(float)> fn);
  void unschedule(const void* target, const std::string& key);
  void unscheduleAll(const void* target);
  bool isScheduled(const void* target, const std::string& key) const;
  void setPaused(const void* target, bool paused);
  int pendingCount() const;
  void update(float dt);
  void clear();

 private:
  struct Entry {
    const void* target;
    std::string key;
    float interval, delay;
    unsigned repeat;       // runs left after the first one
    bool paused, dead, ranOnce;
    unsigned armPass;      // the update pass it was armed in (0: outside one)
    float phase, sinceRun;
    unsigned generation;   // bumped by a re-arm
    std::function<void(float)> fn;
  };
  Entry* find(const void* target, const std::string& key) const;
  void arm(Entry& e, float interval, unsigned repeat, float delay, bool paused, std::function<void(float)> fn);
  void sweep();
  // Entries stay at one address while their callback runs, so a callback can
  // re-arm or remove itself.
  std::vector<std::unique_ptr<Entry>> entries_;
  bool updating_ = false, anyDead_ = false;
  unsigned pass_ = 0;
};

}  // namespace eng
