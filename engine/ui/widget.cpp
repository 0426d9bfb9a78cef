/*
 * Carries a touch from the listener to the installed handler. The listener's callbacks call the
 * virtual phase handlers, which record the position and update the highlight, pass the phase to
 * the nearest widget ancestor when propagate_ is set, and then send the event. The ancestor goes
 * before the widget's own handler, so a container that sets stolen_ during a phase can still
 * change how the touch ends. A claimed touch starts with stolen_ cleared.
 */
#include "engine/ui/widget.h"

namespace eng::ui {

Widget* Widget::create() { return initAutoreleased(new Widget()); }

Widget::~Widget() {
  // The callbacks hold a bare this, so the listener has to leave the router before the widget's
  // memory goes.
  if (listener_) {
    TouchRouter::instance().remove(listener_);
    listener_->release();
    listener_ = nullptr;
  }
}

void Widget::setTouchEnabled(bool on) {
  touchEnabled_ = on;
  if (!on) {
    // The listener and its callbacks stay allocated; enabling again only registers the same
    // object.
    if (listener_) TouchRouter::instance().remove(listener_);
    return;
  }
  if (!listener_) {
    listener_ = TouchListener::create();
    listener_->retain();
    listener_->setSwallowTouches(swallow_);
    // Each phase keeps the widget alive until its handlers have returned:
    // a handler may remove the very widget it was called for.
    listener_->onBegan = [this](Touch* t) {
      Ref<Widget> keep(this);
      return onTouchBegan(t);
    };
    listener_->onMoved = [this](Touch* t) {
      Ref<Widget> keep(this);
      onTouchMoved(t);
    };
    listener_->onEnded = [this](Touch* t) {
      Ref<Widget> keep(this);
      onTouchEnded(t);
    };
    listener_->onCancelled = [this](Touch* t) {
      Ref<Widget> keep(this);
      onTouchCancelled(t);
    };
  }
  if (!listener_->registered()) TouchRouter::instance().addWithNode(listener_, this);
}

void Widget::onEnter() {
  Node::onEnter();
  // Cleanup on removal took the listener away; a widget that comes back
  // takes touches again.
  if (touchEnabled_ && listener_ && !listener_->registered()) TouchRouter::instance().addWithNode(listener_, this);
}

void Widget::setSwallowTouches(bool s) {
  swallow_ = s;
  if (listener_) listener_->setSwallowTouches(s);
}

// Tested in the widget's own space, edges included: with a width of 100, a local x of 100 hits and
// 100.5 misses.
bool Widget::hitTest(Vec2 world) const {
  Vec2 p = convertToNodeSpace(world);
  Size s = contentSize();
  return p.x >= 0 && p.y >= 0 && p.x <= s.width && p.y <= s.height;
}

// The walk starts at the parent, and nested clipping ancestors must all contain the point.
bool Widget::insideClippingAncestors(Vec2 world) const {
  for (Node* n = parent(); n; n = n->parent()) {
    auto* w = dynamic_cast<Widget*>(n);
    if (w && w->clipsTouches() && !w->hitTest(world)) return false;
  }
  return true;
}

Widget* Widget::widgetParent() const {
  for (Node* n = parent(); n; n = n->parent())
    if (auto* w = dynamic_cast<Widget*>(n)) return w;
  return nullptr;
}

void Widget::setHighlighted(bool on) {
  if (highlighted_ == on) return;
  highlighted_ = on;
  onPressStateChanged();
}

void Widget::sendEvent(TouchEvent e) {
  if (!handler_) return;
  // A copy: the handler may install another handler while it runs.
  TouchHandler h = handler_;
  h(this, e);
}

// The sender stays the widget that was touched, however far up the phase travels; with no widget
// ancestor left it is dropped.
void Widget::interceptTouch(TouchEvent event, Widget* sender, Touch* touch) {
  // Plain widgets pass a propagated phase on until a scroll view takes it.
  if (Widget* p = widgetParent()) p->interceptTouch(event, sender, touch);
}

bool Widget::onTouchBegan(Touch* touch) {
  Vec2 at = touch->location();
  if (!touchEnabled_ || !enabled_ || !isRunning() || !isAncestorsVisible()) return false;
  if (!hitTest(at) || !insideClippingAncestors(at)) return false;
  beganAt_ = at;
  stolen_ = false;
  setHighlighted(true);
  // stolen_ is reset above this call, because the ancestor may already set it here.
  if (propagate_) {
    if (Widget* p = widgetParent()) p->interceptTouch(TouchEvent::Began, this, touch);
  }
  sendEvent(TouchEvent::Began);
  return true;
}

void Widget::onTouchMoved(Touch* touch) {
  movedAt_ = touch->location();
  setHighlighted(!stolen_ && hitTest(movedAt_));
  if (propagate_) {
    if (Widget* p = widgetParent()) p->interceptTouch(TouchEvent::Moved, this, touch);
  }
  sendEvent(TouchEvent::Moved);
}

void Widget::onTouchEnded(Touch* touch) {
  endedAt_ = touch->location();
  if (propagate_) {
    if (Widget* p = widgetParent()) p->interceptTouch(TouchEvent::Ended, this, touch);
  }
  // Worked out after the ancestor has seen the phase, so a takeover in this very phase still turns
  // Ended into Cancelled. The highlight is cleared before the handler runs, which therefore finds
  // isHighlighted() false.
  bool inside = !stolen_ && hitTest(endedAt_);
  setHighlighted(false);
  sendEvent(inside ? TouchEvent::Ended : TouchEvent::Cancelled);
}

void Widget::onTouchCancelled(Touch* touch) {
  endedAt_ = touch->location();
  if (propagate_) {
    if (Widget* p = widgetParent()) p->interceptTouch(TouchEvent::Cancelled, this, touch);
  }
  setHighlighted(false);
  sendEvent(TouchEvent::Cancelled);
}

}  // namespace eng::ui
