// Timed actions. An action is run on one node (Node::runAction) and stepped
// by the stage every frame with the frame's delta time; it is deleted when
// it finishes, when the node stops it, or with the node.
//
// Interval actions take their start value when they start running, so a
// sequence of moves chains from wherever the previous one ended. Time is
// exact: an action that ends inside a step hands the rest of that step to
// the next action of its sequence (or to the next round of a repeat).
// Actions start when Node::runAction is called; actions added while the
// runner steps take their first step in the next frame.
#pragma once
#include <functional>
#include <vector>

#include "engine/base.h"

namespace eng {

class Node;

class Action {
 public:
  virtual ~Action() = default;
  virtual void start(Node* target) { target_ = target; }
  // Advances by dt seconds; returns the time left over when it finished
  // during this step (for sequences), or a negative value while running.
  virtual float step(float dt) = 0;
  virtual bool done() const = 0;
  virtual Action* clone() const = 0;
  Node* target() const { return target_; }
  void setTag(int t) { tag_ = t; }
  int tag() const { return tag_; }
  // Stops the action where it stands (its node was stopped or destroyed
  // while it was stepping); composites pass it on and step no further.
  virtual void halt() { halted_ = true; }
  bool halted() const { return halted_; }

 protected:
  Node* target_ = nullptr;
  int tag_ = -1;
  bool halted_ = false;
};

// Factories; the returned action is owned by whoever runs it.
Action* moveTo(float duration, Vec2 position);
Action* moveBy(float duration, Vec2 delta);
Action* fadeTo(float duration, uint8_t opacity);
Action* scaleTo(float duration, float scale);
Action* scaleTo(float duration, float sx, float sy);
Action* rotateBy(float duration, float degrees);
Action* delay(float duration);
Action* callFunc(std::function<void()> fn);
Action* sequence(std::vector<Action*> actions);
Action* parallel(std::vector<Action*> actions);
Action* repeatForever(Action* action);

// Steps every running action; a part of the session (context.h).
class ActionRunner {
 public:
  static ActionRunner& instance();
  ActionRunner() = default;
  ~ActionRunner();  // deletes the actions still running
  ActionRunner(const ActionRunner&) = delete;
  ActionRunner& operator=(const ActionRunner&) = delete;
  void add(Action* action, Node* target);
  void removeAll(Node* target);
  void remove(Action* action);
  int count(const Node* target) const;
  void update(float dt);
  void clear();

 private:
  struct Entry { Action* action; Node* target; bool dead; };
  void sweep();
  std::vector<Entry> entries_;
  bool updating_ = false;
  bool anyDead_ = false;
};

}  // namespace eng
