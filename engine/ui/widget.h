// Widgets: nodes that take touches through a listener of their own.
//
// A touch-enabled widget claims a touch that begins inside its content
// rectangle while it and all its ancestors are visible and it is enabled.
// Phases reach the widget's handler as Began, Moved, Ended or Cancelled:
// a touch that ends outside the widget is Cancelled. The listener swallows
// by default; setPropagateTouchEvents(true) also hands every phase to the
// nearest widget ancestor (a list item passes drags to its list view).
// Inside a scroll view a touch must also begin inside the scroll view, so
// items scrolled out of sight take no touches.
//
// A widget removed with cleanup loses its listener; it registers it again
// when it enters a running scene, so detached and re-attached popups keep
// working.
#pragma once
#include <functional>

#include "engine/node.h"
#include "engine/touch.h"

namespace eng::ui {

enum class TouchEvent { Began = 0, Moved = 1, Ended = 2, Cancelled = 3 };

class ScrollView;

class Widget : public Node {
 public:
  using TouchHandler = std::function<void(Widget* sender, TouchEvent event)>;
  static Widget* create();
  ~Widget() override;

  void setTouchEnabled(bool on);
  bool isTouchEnabled() const { return touchEnabled_; }
  virtual void setEnabled(bool on) { enabled_ = on; }
  bool isEnabled() const { return enabled_; }
  void setSwallowTouches(bool s);
  void setPropagateTouchEvents(bool p) { propagate_ = p; }
  void addTouchEventListener(TouchHandler handler) { handler_ = std::move(handler); }
  bool isHighlighted() const { return highlighted_; }
  Vec2 touchBeganPosition() const { return beganAt_; }
  Vec2 touchMovePosition() const { return movedAt_; }
  Vec2 touchEndPosition() const { return endedAt_; }
  virtual bool hitTest(Vec2 world) const;
  TouchListener* touchListener() const { return listener_; }
  void onEnter() override;

 protected:
  friend class ScrollView;
  Widget() = default;
  void setHighlighted(bool on);
  // True for widgets that clip their children (scroll views).
  virtual bool clipsTouches() const { return false; }
  bool insideClippingAncestors(Vec2 world) const;
  // Overridable phase handlers; the defaults send the events.
  virtual bool onTouchBegan(Touch* touch);
  virtual void onTouchMoved(Touch* touch);
  virtual void onTouchEnded(Touch* touch);
  virtual void onTouchCancelled(Touch* touch);
  virtual void onPressStateChanged() {}
  void sendEvent(TouchEvent e);
  // Phase passed on by a child that propagates (list views react to drags).
  virtual void interceptTouch(TouchEvent event, Widget* sender, Touch* touch);
  Widget* widgetParent() const;

  bool touchEnabled_ = false, enabled_ = true, highlighted_ = false, propagate_ = false, swallow_ = true;
  TouchHandler handler_;
  TouchListener* listener_ = nullptr;
  Vec2 beganAt_, movedAt_, endedAt_;
  bool stolen_ = false;  // a scroll view took the touch over: it ends Cancelled
};

}  // namespace eng::ui
