// Touch input: one-by-one listeners.
//
// Each touch is offered, on its began phase, to the enabled listeners in
// priority order: listeners bound to a node (scene-graph priority) by
// reverse draw order, so the node drawn on top is asked first; then
// listeners with a fixed priority. A listener claims a touch by returning
// true from onBegan; it then receives that touch's moved, ended and cancelled
// phases. A claiming listener that swallows stops the began phase there.
// Listeners of nodes that are not running, and of nodes with an invisible
// ancestor, are skipped. Several touches can be down at once (a pinch).
//
// Later phases go to the listeners that claimed the touch, in claim order,
// as long as they stay registered. A listener removed inside a handler gets
// nothing more and is released once the dispatch has returned.
#pragma once
#include <functional>
#include <vector>

#include "engine/base.h"
#include "engine/object.h"

namespace eng {

class Node;

class Touch : public Object {
 public:
  explicit Touch(int id) : id_(id) {}
  int id() const { return id_; }
  Vec2 location() const { return location_; }          // design units, y up
  Vec2 previousLocation() const { return previous_; }
  Vec2 startLocation() const { return start_; }
  void setLocation(Vec2 p, bool first);

 private:
  int id_;
  Vec2 location_, previous_, start_;
};

class TouchListener : public Object {
 public:
  static TouchListener* create();  // autoreleased
  std::function<bool(Touch*)> onBegan;
  std::function<void(Touch*)> onMoved, onEnded, onCancelled;
  void setSwallowTouches(bool s) { swallow_ = s; }
  bool swallowTouches() const { return swallow_; }
  void setEnabled(bool e) { enabled_ = e; }
  bool enabled() const { return enabled_; }
  Node* node() const { return node_; }
  bool registered() const { return registered_; }

 private:
  friend class TouchRouter;
  TouchListener() = default;
  bool swallow_ = false, enabled_ = true;
  Node* node_ = nullptr;
  int fixedPriority_ = 0;
  bool registered_ = false;
  unsigned serial_ = 0;  // registration order, for ties
};

class TouchRouter {
 public:
  static TouchRouter& instance();  // the session's router (context.h)
  TouchRouter() = default;
  ~TouchRouter();  // releases the listeners and the touches still down
  TouchRouter(const TouchRouter&) = delete;
  TouchRouter& operator=(const TouchRouter&) = delete;
  void addWithNode(TouchListener* listener, Node* node);       // retains the listener
  void addWithPriority(TouchListener* listener, int priority);  // lower runs first
  void remove(TouchListener* listener);
  void removeForNode(Node* node);  // listeners bound to exactly this node
  size_t listenerCount() const;

  // Input from the host, in design units. Ids identify fingers.
  void touchBegan(int id, Vec2 location);
  void touchMoved(int id, Vec2 location);
  void touchEnded(int id, Vec2 location);
  void touchCancelled(int id, Vec2 location);
  void cancelAll();
  int activeTouches() const;
  void clear();

 private:
  struct Active { Touch* touch; std::vector<TouchListener*> claimants; };
  Active* findActive(int id);
  void finish(int id, Vec2 location, bool cancelled);
  void unregister(TouchListener* listener);
  void endDispatch();
  std::vector<TouchListener*> listeners_;  // retained; registration order
  std::vector<Active> active_;
  std::vector<TouchListener*> released_;   // removed during a dispatch
  int dispatching_ = 0;
  unsigned nextSerial_ = 0;
};

}  // namespace eng
