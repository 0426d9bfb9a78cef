#include "engine/actions.h"

#include <algorithm>
#include <cmath>

#include "engine/context.h"
#include "engine/node.h"

namespace eng {

namespace {

// An action with a duration: elapsed time in, progress 0..1 out.
class Interval : public Action {
 public:
  explicit Interval(float duration) : duration_(std::max(0.0f, duration)) {}
  void start(Node* target) override {
    Action::start(target);
    elapsed_ = 0;
    done_ = false;
    halted_ = false;
    begin();
  }
  float step(float dt) override {
    if (done_ || halted_) return done_ ? dt : -1.0f;
    elapsed_ += dt;
    float t = duration_ > 0 ? std::min(1.0f, elapsed_ / duration_) : 1.0f;
    update(t);
    // Summed frame times fall a hair short of round durations; within
    // 10 us counts as finished (the same slack as the scheduler's).
    if (elapsed_ + 1e-5f >= duration_) {
      if (t < 1) update(1);
      done_ = true;
      return std::max(0.0f, elapsed_ - duration_);
    }
    return -1.0f;
  }
  bool done() const override { return done_; }

 protected:
  virtual void begin() {}
  virtual void update(float t) = 0;
  float duration_;
  float elapsed_ = 0;
  bool done_ = false;
};

class MoveTo : public Interval {
 public:
  MoveTo(float d, Vec2 to) : Interval(d), to_(to) {}
  Action* clone() const override { return new MoveTo(duration_, to_); }

 protected:
  void begin() override { from_ = target_->position(); }
  void update(float t) override { target_->setPosition(t >= 1 ? to_ : from_ + (to_ - from_) * t); }
  Vec2 to_, from_;
};

class MoveBy : public Interval {
 public:
  MoveBy(float d, Vec2 delta) : Interval(d), delta_(delta) {}
  Action* clone() const override { return new MoveBy(duration_, delta_); }

 protected:
  void begin() override { from_ = target_->position(); }
  void update(float t) override { target_->setPosition(from_ + delta_ * t); }
  Vec2 delta_, from_;
};

class FadeTo : public Interval {
 public:
  FadeTo(float d, uint8_t to) : Interval(d), to_(to) {}
  Action* clone() const override { return new FadeTo(duration_, to_); }

 protected:
  void begin() override { from_ = target_->opacity(); }
  void update(float t) override {
    float o = float(from_) + (float(to_) - float(from_)) * t;
    target_->setOpacity(uint8_t(std::lround(std::clamp(o, 0.0f, 255.0f))));
  }
  uint8_t to_, from_ = 255;
};

class ScaleTo : public Interval {
 public:
  ScaleTo(float d, float sx, float sy) : Interval(d), sx_(sx), sy_(sy) {}
  Action* clone() const override { return new ScaleTo(duration_, sx_, sy_); }

 protected:
  void begin() override {
    fx_ = target_->scaleX();
    fy_ = target_->scaleY();
  }
  void update(float t) override {
    if (t >= 1) {
      target_->setScale(sx_, sy_);
      return;
    }
    target_->setScale(fx_ + (sx_ - fx_) * t, fy_ + (sy_ - fy_) * t);
  }
  float sx_, sy_, fx_ = 1, fy_ = 1;
};

class RotateBy : public Interval {
 public:
  RotateBy(float d, float degrees) : Interval(d), degrees_(degrees) {}
  Action* clone() const override { return new RotateBy(duration_, degrees_); }

 protected:
  void begin() override { from_ = target_->rotation(); }
  void update(float t) override { target_->setRotation(from_ + degrees_ * t); }
  float degrees_, from_ = 0;
};

class Delay : public Interval {
 public:
  explicit Delay(float d) : Interval(d) {}
  Action* clone() const override { return new Delay(duration_); }

 protected:
  void update(float) override {}
};

// Runs its function on its first step and hands the whole step on.
class CallFunc : public Action {
 public:
  explicit CallFunc(std::function<void()> fn) : fn_(std::move(fn)) {}
  void start(Node* target) override {
    Action::start(target);
    done_ = false;
    halted_ = false;
  }
  float step(float dt) override {
    if (done_) return dt;
    done_ = true;
    if (fn_) fn_();
    return dt;
  }
  bool done() const override { return done_; }
  Action* clone() const override { return new CallFunc(fn_); }

 private:
  std::function<void()> fn_;
  bool done_ = false;
};

// What sequences and parallel groups share: they own their members, halt
// them together and clone them together.
class ActionGroup : public Action {
 public:
  explicit ActionGroup(std::vector<Action*> actions) : actions_(std::move(actions)) {
    actions_.erase(std::remove(actions_.begin(), actions_.end(), nullptr), actions_.end());
  }
  ~ActionGroup() override {
    for (Action* a : actions_) delete a;
  }
  void halt() override {
    Action::halt();
    for (Action* a : actions_) a->halt();
  }

 protected:
  std::vector<Action*> cloneMembers() const {
    std::vector<Action*> copies;
    for (Action* a : actions_) copies.push_back(a->clone());
    return copies;
  }
  std::vector<Action*> actions_;
};

class Sequence : public ActionGroup {
 public:
  explicit Sequence(std::vector<Action*> actions) : ActionGroup(std::move(actions)) {}
  void start(Node* target) override {
    Action::start(target);
    halted_ = false;
    index_ = 0;
    if (!actions_.empty()) actions_[0]->start(target);
  }
  float step(float dt) override {
    while (index_ < actions_.size()) {
      float left = actions_[index_]->step(dt);
      // A callback of this step may have stopped the node's actions or
      // destroyed the node: nothing after it may touch the target.
      if (halted_) return -1.0f;
      if (left < 0) return -1.0f;
      dt = left;
      if (++index_ < actions_.size()) actions_[index_]->start(target_);
    }
    return dt;
  }
  bool done() const override { return index_ >= actions_.size(); }
  Action* clone() const override { return new Sequence(cloneMembers()); }

 private:
  size_t index_ = 0;
};

class Parallel : public ActionGroup {
 public:
  explicit Parallel(std::vector<Action*> actions) : ActionGroup(std::move(actions)) {
    finished_.assign(actions_.size(), false);
  }
  void start(Node* target) override {
    Action::start(target);
    halted_ = false;
    finished_.assign(actions_.size(), false);
    for (Action* a : actions_) a->start(target);
    remaining_ = actions_.size();
  }
  float step(float dt) override {
    if (remaining_ == 0) return dt;
    // The whole group ends when its longest member does: what is left of
    // the step is what that last member left over.
    float left = dt;
    for (size_t i = 0; i < actions_.size(); ++i) {
      if (finished_[i]) continue;
      float l = actions_[i]->step(dt);
      if (halted_) return -1.0f;
      if (l >= 0) {
        finished_[i] = true;
        --remaining_;
        left = std::min(left, l);
      }
    }
    return remaining_ == 0 ? left : -1.0f;
  }
  bool done() const override { return remaining_ == 0; }
  Action* clone() const override { return new Parallel(cloneMembers()); }

 private:
  std::vector<bool> finished_;
  size_t remaining_ = 0;
};

class RepeatForever : public Action {
 public:
  explicit RepeatForever(Action* inner) : inner_(inner) {}
  ~RepeatForever() override { delete inner_; }
  void start(Node* target) override {
    Action::start(target);
    halted_ = false;
    if (inner_) inner_->start(target);
  }
  float step(float dt) override {
    if (!inner_) return -1.0f;
    float left = inner_->step(dt);
    // Each round restarts from where the last one ended, with what was left
    // of the step. A round that takes no time (an instant action) runs once
    // per step rather than forever.
    while (left >= 0 && !halted_) {
      inner_->start(target_);
      if (left >= dt) break;
      dt = left;
      left = inner_->step(dt);
    }
    return -1.0f;
  }
  bool done() const override { return false; }
  void halt() override {
    Action::halt();
    if (inner_) inner_->halt();
  }
  Action* clone() const override { return new RepeatForever(inner_ ? inner_->clone() : nullptr); }

 private:
  Action* inner_;
};

}  // namespace

Action* moveTo(float duration, Vec2 position) { return new MoveTo(duration, position); }
Action* moveBy(float duration, Vec2 delta) { return new MoveBy(duration, delta); }
Action* fadeTo(float duration, uint8_t opacity) { return new FadeTo(duration, opacity); }
Action* scaleTo(float duration, float scale) { return new ScaleTo(duration, scale, scale); }
Action* scaleTo(float duration, float sx, float sy) { return new ScaleTo(duration, sx, sy); }
Action* rotateBy(float duration, float degrees) { return new RotateBy(duration, degrees); }
Action* delay(float duration) { return new Delay(duration); }
Action* callFunc(std::function<void()> fn) { return new CallFunc(std::move(fn)); }
Action* sequence(std::vector<Action*> actions) { return new Sequence(std::move(actions)); }
Action* parallel(std::vector<Action*> actions) { return new Parallel(std::move(actions)); }
Action* repeatForever(Action* action) { return new RepeatForever(action); }

// ---------------------------------------------------------------------------
// ActionRunner
//
// Entries removed while the runner steps are only marked; the sweep after
// the step deletes them, so an action never deletes itself (or a sequence
// around it) while it runs.

ActionRunner& ActionRunner::instance() { return contextPart<ActionRunner>(detail::Part::Actions); }

ActionRunner::~ActionRunner() { clear(); }

void ActionRunner::add(Action* action, Node* target) {
  if (!action || !target) {
    delete action;
    return;
  }
  for (const Entry& e : entries_)
    if (e.action == action && !e.dead) return;  // already running
  action->start(target);
  entries_.push_back({action, target, false});
}

void ActionRunner::removeAll(Node* target) {
  for (Entry& e : entries_) {
    if (e.target != target || e.dead) continue;
    e.dead = true;
    e.action->halt();
    anyDead_ = true;
  }
  if (!updating_) sweep();
}

void ActionRunner::remove(Action* action) {
  for (Entry& e : entries_) {
    if (e.action != action || e.dead) continue;
    e.dead = true;
    e.action->halt();
    anyDead_ = true;
  }
  if (!updating_) sweep();
}

int ActionRunner::count(const Node* target) const {
  int n = 0;
  for (const Entry& e : entries_) if (e.target == target && !e.dead) ++n;
  return n;
}

void ActionRunner::update(float dt) {
  if (updating_) return;
  updating_ = true;
  // Actions added by callbacks of this step land past `n` and wait for the
  // next frame. Index access: the vector may grow meanwhile.
  size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    if (entries_[i].dead) continue;
    Action* a = entries_[i].action;
    float left = a->step(dt);
    if (left >= 0 && !entries_[i].dead) {
      entries_[i].dead = true;
      anyDead_ = true;
    }
  }
  updating_ = false;
  sweep();
}

void ActionRunner::sweep() {
  if (!anyDead_) return;
  anyDead_ = false;
  std::vector<Action*> gone;
  auto keep = std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    if (e.dead) gone.push_back(e.action);
    return e.dead;
  });
  entries_.erase(keep, entries_.end());
  // Deleting an action runs the destructors of its captured functions, which
  // may release nodes and so come back here: the list is consistent by now.
  for (Action* a : gone) delete a;
}

void ActionRunner::clear() {
  for (Entry& e : entries_) {
    if (!e.dead) e.action->halt();
    e.dead = true;
  }
  anyDead_ = !entries_.empty();
  if (!updating_) sweep();
}

}  // namespace eng
