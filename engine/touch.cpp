/*
 * Turns the host's finger events into calls on registered listeners. touchBegan builds a sorted
 * list of candidates and records those that claim the touch; touchMoved and finish then work from
 * a list of their own, because handlers may add or remove listeners and end touches while it is
 * walked. The router holds a reference to its listeners and to the touches that are down.
 * dispatching_ counts nested deliveries: while it is above zero, unregister and clear park
 * listeners in released_, and the outermost endDispatch releases them.
 */
#include "engine/touch.h"

#include <algorithm>

#include "engine/context.h"
#include "engine/node.h"
#include "engine/stage.h"

namespace eng {

void Touch::setLocation(Vec2 p, bool first) {
  // A new touch starts with all three points equal, so its first step is zero. A later move from
  // (10, 10) to (13, 10) leaves previous_ at (10, 10).
  if (first) {
    start_ = previous_ = location_ = p;
    return;
  }
  previous_ = location_;
  location_ = p;
}

TouchListener* TouchListener::create() {
  TouchListener* l = new TouchListener();
  l->autorelease();
  return l;
}

TouchRouter& TouchRouter::instance() { return contextPart<TouchRouter>(detail::Part::Touch); }

TouchRouter::~TouchRouter() { clear(); }

void TouchRouter::addWithNode(TouchListener* listener, Node* node) {
  if (!listener || !node || listener->registered_) return;
  listener->retain();
  listener->node_ = node;
  listener->fixedPriority_ = 0;
  listener->registered_ = true;
  listener->serial_ = nextSerial_++;
  listeners_.push_back(listener);
}

void TouchRouter::addWithPriority(TouchListener* listener, int priority) {
  if (!listener || listener->registered_) return;
  listener->retain();
  listener->node_ = nullptr;
  listener->fixedPriority_ = priority;
  listener->registered_ = true;
  listener->serial_ = nextSerial_++;
  listeners_.push_back(listener);
}

void TouchRouter::unregister(TouchListener* listener) {
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return;
  listeners_.erase(it);
  listener->registered_ = false;
  for (Active& a : active_)
    a.claimants.erase(std::remove(a.claimants.begin(), a.claimants.end(), listener), a.claimants.end());
  // A handler of this very listener may be running: keep it alive until the
  // dispatch has unwound.
  if (dispatching_ > 0) {
    released_.push_back(listener);
  } else {
    listener->node_ = nullptr;
    listener->release();
  }
}

void TouchRouter::remove(TouchListener* listener) {
  if (listener && listener->registered_) unregister(listener);
}

void TouchRouter::removeForNode(Node* node) {
  if (!node) return;
  // Walks backwards so that an erase does not shift the entries still to visit. The size is tested
  // again because releasing a listener can destroy its callbacks, and what they held may remove
  // more listeners.
  for (size_t i = listeners_.size(); i-- > 0;) {
    if (i < listeners_.size() && listeners_[i]->node_ == node) unregister(listeners_[i]);
  }
}

size_t TouchRouter::listenerCount() const { return listeners_.size(); }

TouchRouter::Active* TouchRouter::findActive(int id) {
  for (Active& a : active_) if (a.touch->id() == id) return &a;
  return nullptr;
}

void TouchRouter::endDispatch() {
  if (--dispatching_ > 0) return;
  // Swapped out first: a release can run destructors that come back to the router and change
  // released_.
  std::vector<TouchListener*> gone;
  gone.swap(released_);
  for (TouchListener* l : gone) {
    l->node_ = nullptr;
    l->release();
  }
}

void TouchRouter::touchBegan(int id, Vec2 location) {
  // A finger that is already down under this id lost its end somewhere:
  // close it as cancelled before the new one starts.
  if (findActive(id)) touchCancelled(id, location);

  Touch* touch = new Touch(id);  // the router's reference
  touch->setLocation(location, true);
  active_.push_back({touch, {}});

  // Nodes added since the last frame get their place in the draw order.
  Stage::instance().refreshDrawOrder();

  std::vector<TouchListener*> order;
  order.reserve(listeners_.size());
  for (TouchListener* l : listeners_) {
    if (!l->enabled_) continue;
    if (l->node_ && (!l->node_->isRunning() || !l->node_->isAncestorsVisible())) continue;
    order.push_back(l);
  }
  // Scene-graph listeners first, the node drawn last (on top) first; then
  // the fixed priorities, lowest first; ties keep registration order.
  std::stable_sort(order.begin(), order.end(), [](const TouchListener* a, const TouchListener* b) {
    // Nodes with draw orders 3 and 7 and fixed priorities 5 and -1 are asked in the order 7, 3,
    // -1, 5.
    bool ga = a->node_ != nullptr, gb = b->node_ != nullptr;
    if (ga != gb) return ga;
    if (ga) {
      if (a->node_->drawOrder() != b->node_->drawOrder()) return a->node_->drawOrder() > b->node_->drawOrder();
    } else if (a->fixedPriority_ != b->fixedPriority_) {
      return a->fixedPriority_ < b->fixedPriority_;
    }
    return a->serial_ < b->serial_;
  });

  ++dispatching_;
  for (TouchListener* l : order) {
    l->retain();
    bool claimed = false;
    // Tested again, since an earlier handler may have removed or disabled this listener after the
    // list was built.
    if (l->registered_ && l->enabled_ && l->onBegan) claimed = l->onBegan(touch);
    // Still registered: a handler may have removed it while claiming.
    if (claimed && l->registered_) {
      if (Active* a = findActive(id); a && a->touch == touch) a->claimants.push_back(l);
    }
    // Swallowing counts even when the listener removed itself while claiming; without a claim it
    // has no effect.
    bool stop = claimed && l->swallow_;
    l->release();
    if (stop) break;
  }
  endDispatch();
}

void TouchRouter::touchMoved(int id, Vec2 location) {
  Active* a = findActive(id);
  if (!a) return;
  Touch* touch = a->touch;
  // A handler may end this very touch, which drops the router's reference; this one keeps the
  // object valid for the rest of the loop.
  touch->retain();
  touch->setLocation(location, false);
  std::vector<TouchListener*> to = a->claimants;  // handlers may change the list
  ++dispatching_;
  for (TouchListener* l : to) {
    // Looked up afresh for each listener: active_ may have been reallocated or have lost the
    // touch, and the same id may now stand for a newer one.
    Active* now = findActive(id);
    if (!now || now->touch != touch) break;
    if (std::find(now->claimants.begin(), now->claimants.end(), l) == now->claimants.end()) continue;
    if (l->onMoved) l->onMoved(touch);
  }
  endDispatch();
  touch->release();
}

void TouchRouter::finish(int id, Vec2 location, bool cancelled) {
  auto it = std::find_if(active_.begin(), active_.end(), [id](const Active& a) { return a.touch->id() == id; });
  if (it == active_.end()) return;
  // Take the touch out first: a handler that starts a new touch with the
  // same id must not find this one.
  Touch* touch = it->touch;
  std::vector<TouchListener*> to = std::move(it->claimants);
  active_.erase(it);
  touch->setLocation(location, false);
  ++dispatching_;
  for (TouchListener* l : to) {
    // The touch has left active_, so unregister cannot strip this list; the flag tells who is
    // still registered.
    if (!l->registered_) continue;
    if (cancelled) {
      if (l->onCancelled) l->onCancelled(touch);
    } else if (l->onEnded) {
      l->onEnded(touch);
    }
  }
  endDispatch();
  touch->release();
}

void TouchRouter::touchEnded(int id, Vec2 location) { finish(id, location, false); }

void TouchRouter::touchCancelled(int id, Vec2 location) { finish(id, location, true); }

void TouchRouter::cancelAll() {
  // finish removes the entry before it calls handlers, so the front changes on each pass; touches
  // begun by those handlers are cancelled as well.
  while (!active_.empty()) {
    Touch* t = active_.front().touch;
    finish(t->id(), t->location(), true);
  }
}

int TouchRouter::activeTouches() const { return int(active_.size()); }

// Drops touches and listeners without sending a cancelled phase; cancelAll is the one that tells
// the handlers.
void TouchRouter::clear() {
  for (Active& a : active_) a.touch->release();
  active_.clear();
  std::vector<TouchListener*> all;
  all.swap(listeners_);
  for (TouchListener* l : all) {
    l->registered_ = false;
    if (dispatching_ > 0) {
      released_.push_back(l);
    } else {
      l->node_ = nullptr;
      l->release();
    }
  }
}

}  // namespace eng
