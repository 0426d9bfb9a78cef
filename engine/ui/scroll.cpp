/*
 * Moves an inner layout up and down behind a clipped view, by finger, glide, spring or timed
 * scroll, and stacks list items in it from the top down. The scroll position is the inner layout's
 * y: minInnerY() shows the top, 0 the bottom. Touches come in directly or through
 * interceptTouch(), and both ways feed beginDrag(), dragTo() and endDrag(), which leaves a
 * velocity for update() to spend. A timed scroll takes precedence in update() until it ends or a
 * touch stops it. The list lays out its items before each drawing pass.
 */
#include "engine/ui/scroll.h"

#include <algorithm>
#include <cmath>

#include "engine/clock.h"
#include "engine/device.h"
#include "engine/stage.h"
#include "engine/timers.h"

namespace eng::ui {

namespace {

const char* const kUpdateKey = "scrollView.update";

// Finger travel before a touch becomes a drag: about 1.3 mm on any screen.
float dragThreshold() { return std::max(4.0f, 8.0f * float(device::dpi()) / 160.0f); }

// Glide and spring constants, per second.
constexpr float kGlideDecay = 3.0f;     // velocity falls to 1/e in 1/3 s
constexpr float kSpringRate = 12.0f;    // overshoot closes to 1/e in 1/12 s
constexpr float kMaxVelocity = 6000.0f;
// Decay alone only approaches zero, so slower speeds are cut to 0, which lets isScrolling() turn
// false.
constexpr float kRestVelocity = 2.0f;
constexpr double kVelocityWindowMs = 100;

// Walks the whole subtree, so a widget nested deep inside an item is marked too, even below plain
// nodes. Children added to the item later are not reached.
void markPropagating(Node* n) {
  if (auto* w = dynamic_cast<Widget*>(n)) w->setPropagateTouchEvents(true);
  for (Node* c : n->children()) markPropagating(c);
}

}  // namespace

// ---------------------------------------------------------------------------
// ScrollView

ScrollView* ScrollView::create() { return initAutoreleased(new ScrollView()); }

// The zero anchor makes the inner position its bottom left corner, which the minInnerY()
// arithmetic relies on.
bool ScrollView::init() {
  inner_ = Layout::create();
  inner_->setAnchorPoint({0, 0});
  inner_->setPosition(0, 0);
  addChild(inner_);
  setTouchEnabled(true);
  return true;
}

ScrollView::~ScrollView() = default;

// A view 400 high over content 1000 high gives -600. The setters keep the content at least as tall
// as the view, so this stays at or below 0.
float ScrollView::minInnerY() const { return contentSize().height - inner_->contentSize().height; }

void ScrollView::setInnerContainerSize(Size size) {
  Size view = contentSize();
  Size s(std::max(size.width, view.width), std::max(size.height, view.height));
  // The list calls this on every visit. Returning here when nothing changed keeps the clamp below
  // from cancelling an overshoot in progress.
  if (s == inner_->contentSize()) return;
  // Keep what is shown at the top where it is.
  float fromTop = inner_->position().y - minInnerY();
  // With a view of 400, content growing from 1000 to 1200 at y -500 is 100 from the top; the new
  // minimum is -800, so y becomes -700.
  inner_->setContentSize(s);
  float y = std::clamp(minInnerY() + fromTop, minInnerY(), 0.0f);
  inner_->setPositionY(y);
}

void ScrollView::setContentSize(Size size) {
  // Measured before the base call changes the height minInnerY() depends on. The inner layout is
  // null until init() has run.
  float fromTop = inner_ ? inner_->position().y - minInnerY() : 0;
  Layout::setContentSize(size);
  if (!inner_) return;
  Size in = inner_->contentSize();
  // The content only grows here to fill the view; a smaller view leaves its size alone.
  inner_->setContentSize(Size(std::max(in.width, size.width), std::max(in.height, size.height)));
  inner_->setPositionY(std::clamp(minInnerY() + fromTop, minInnerY(), 0.0f));
}

// Glide and timed scroll are both stopped, or the next update() would carry the content away
// again.
void ScrollView::jumpToTop() {
  velocity_ = 0;
  autoElapsed_ = -1;
  inner_->setPositionY(minInnerY());
}

void ScrollView::jumpToBottom() {
  velocity_ = 0;
  autoElapsed_ = -1;
  inner_->setPositionY(0);
}

void ScrollView::jumpToPercentVertical(float percent) {
  velocity_ = 0;
  autoElapsed_ = -1;
  float p = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
  // 0 percent is the top and 100 the bottom: with a minimum of -600, 25 percent gives -450.
  inner_->setPositionY(minInnerY() * (1.0f - p));
}

void ScrollView::scrollToTop(float seconds, bool attenuated) {
  velocity_ = 0;
  if (seconds <= 0) {
    jumpToTop();
    return;
  }
  autoFrom_ = inner_->position().y;
  autoTo_ = minInnerY();
  autoTime_ = seconds;
  // Zero or more marks a timed scroll as running, -1 marks none.
  autoElapsed_ = 0;
  autoAttenuated_ = attenuated;
}

// A finger that has not passed the drag threshold does not count; an overshoot still springing
// back does.
bool ScrollView::isScrolling() const {
  float y = inner_->position().y;
  return dragging_ || autoElapsed_ >= 0 || velocity_ != 0 || y < minInnerY() || y > 0;
}

void ScrollView::moveInner(float dy, bool allowOvershoot) {
  float lo = minInnerY(), hi = 0;
  float y = inner_->position().y;
  float next = y + dy;
  if (next < lo || next > hi) {
    if (allowOvershoot) {
      // Past an end the content follows the finger at half speed, and never
      // further than half the view.
      float limit = contentSize().height * 0.5f;
      // The whole step is halved, including the part before the end: from -10, a step of 30 lands
      // at 5, not 20.
      next = y + dy * 0.5f;
      next = std::clamp(next, lo - limit, hi + limit);
    } else {
      next = std::clamp(next, lo, hi);
    }
  }
  inner_->setPositionY(next);
}

void ScrollView::update(float dt) {
  if (dt <= 0) return;
  float y = inner_->position().y;
  if (autoElapsed_ >= 0) {
    autoElapsed_ += dt;
    float t = autoTime_ > 0 ? std::min(1.0f, autoElapsed_ / autoTime_) : 1.0f;
    // The cubic curve starts fast and slows down: at half the time, 0.875 of the way is done.
    float e = autoAttenuated_ ? 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t) : t;
    inner_->setPositionY(t >= 1 ? autoTo_ : autoFrom_ + (autoTo_ - autoFrom_) * e);
    if (t >= 1) autoElapsed_ = -1;
    return;
  }
  if (tracking_) return;  // the finger holds the content
  float lo = minInnerY(), hi = 0;
  if (velocity_ != 0) {
    y += velocity_ * dt;
    // The exponential form gives the same decay per second at any frame rate. A release at 3000
    // glides about 1000 units in all.
    velocity_ *= std::exp(-kGlideDecay * dt);
    if (std::fabs(velocity_) < kRestVelocity) velocity_ = 0;
  }
  if (y < lo || y > hi) {
    float bound = y < lo ? lo : hi;
    if (bounce_) {
      // Past an end: the glide dies quickly and a spring pulls back.
      velocity_ *= std::exp(-6 * kGlideDecay * dt);
      // The spring waits until the outward speed is below 100, so the two never pull against each
      // other.
      if (std::fabs(velocity_) < kRestVelocity * 50) velocity_ = 0;
      if (velocity_ == 0) y += (bound - y) * (1.0f - std::exp(-kSpringRate * dt));
      // The spring only nears the end, so the last half unit is snapped.
      if (std::fabs(bound - y) < 0.5f) y = bound;
    } else {
      y = bound;
      velocity_ = 0;
    }
  }
  inner_->setPositionY(y);
}

void ScrollView::onEnter() {
  Layout::onEnter();
  schedule([this](float dt) { update(dt); }, 0, kRepeatForever, 0, kUpdateKey);
}

void ScrollView::onExit() {
  // The scheduled callback holds a bare this, so it is removed whenever the view leaves the stage.
  unschedule(kUpdateKey);
  Layout::onExit();
}

void ScrollView::visit(Renderer& renderer, const Affine& parentTransform, uint8_t parentOpacity) {
  if (!isVisible()) return;
  Affine m = parentTransform * nodeToParentTransform();
  Size s = contentSize();
  // All four corners are needed because rotation or mirroring can make any of them the extreme. A
  // rotated view is clipped to its upright bounding box.
  Vec2 p[4] = {m.apply({0, 0}), m.apply({s.width, 0}), m.apply({0, s.height}), m.apply({s.width, s.height})};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Vec2& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  Stage& stage = Stage::instance();
  stage.pushClip(renderer, Rect(x0, y0, x1 - x0, y1 - y0));
  // Gets the parent's transform, not m, as the base applies this node's own transform itself.
  Layout::visit(renderer, parentTransform, parentOpacity);
  stage.popClip(renderer);
}

void ScrollView::beginDrag(Touch* touch) {
  tracking_ = true;
  dragging_ = false;
  velocity_ = 0;
  autoElapsed_ = -1;  // a touch stops a timed scroll and a glide
  dragStartY_ = touch->location().y;
  dragSamples_.clear();
  dragSamples_.emplace_back(double(clock::steadyMillis()), dragStartY_);
}

void ScrollView::dragTo(Touch* touch) {
  if (!tracking_) return;
  float y = touch->location().y;
  // Travel before the threshold is not made up, since only the step from the previous location is
  // applied. At 320 dpi the threshold is 16.
  if (!dragging_ && std::fabs(y - dragStartY_) >= dragThreshold()) dragging_ = true;
  if (!dragging_) return;
  moveInner(y - touch->previousLocation().y, bounce_);
  double now = double(clock::steadyMillis());
  dragSamples_.emplace_back(now, y);
  // Only the last stretch of the drag decides the release speed.
  while (dragSamples_.size() > 2 && now - dragSamples_.front().first > kVelocityWindowMs)
    dragSamples_.erase(dragSamples_.begin());
}

void ScrollView::endDrag() {
  // A repeated call returns here and leaves the release velocity intact.
  if (!tracking_) return;
  tracking_ = false;
  velocity_ = 0;
  if (dragging_ && dragSamples_.size() >= 2) {
    double now = double(clock::steadyMillis());
    const auto& first = dragSamples_.front();
    const auto& last = dragSamples_.back();
    // Measured up to the release, so a finger that stopped before lifting
    // throws nothing.
    double span = (now - first.first) / 1000.0;
    // Samples of y 100 at 0 ms and 160 at 80 ms, released at 100 ms, give 60 / 0.1 = 600 per
    // second.
    if (span > 0 && now - last.first <= kVelocityWindowMs)
      velocity_ = std::clamp(float((last.second - first.second) / span), -kMaxVelocity, kMaxVelocity);
  }
  dragging_ = false;
  dragSamples_.clear();
}

bool ScrollView::onTouchBegan(Touch* touch) {
  if (!Widget::onTouchBegan(touch)) return false;
  beginDrag(touch);
  return true;
}

void ScrollView::onTouchMoved(Touch* touch) {
  Widget::onTouchMoved(touch);
  dragTo(touch);
}

void ScrollView::onTouchEnded(Touch* touch) {
  Widget::onTouchEnded(touch);
  endDrag();
}

void ScrollView::onTouchCancelled(Touch* touch) {
  Widget::onTouchCancelled(touch);
  endDrag();
}

void ScrollView::interceptTouch(TouchEvent event, Widget* sender, Touch* touch) {
  switch (event) {
    case TouchEvent::Began:
      beginDrag(touch);
      break;
    case TouchEvent::Moved:
      dragTo(touch);
      // Until the threshold is passed the item keeps its touch, so a slightly shaky tap still
      // works.
      if (dragging_ && sender && sender != this) {
        // The list has the drag now: the item's touch ends Cancelled.
        sender->stolen_ = true;
        sender->setHighlighted(false);
      }
      break;
    case TouchEvent::Ended:
    case TouchEvent::Cancelled:
      endDrag();
      break;
  }
}

// ---------------------------------------------------------------------------
// ListView

ListView* ListView::create() { return initAutoreleased(new ListView()); }

ListView::~ListView() {
  for (Widget* w : items_) w->release();
}

void ListView::pushBackCustomItem(Widget* item) {
  if (!item || item->parent()) return;
  markPropagating(item);
  // The list's own reference keeps the pointer in items_ valid if the item is taken out of the
  // inner layout elsewhere, until doLayout() drops it.
  item->retain();
  items_.push_back(item);
  inner_->addChild(item);
  doLayout();
}

void ListView::removeAllItems() {
  std::vector<Widget*> gone;
  // The list is emptied first, so a layout triggered during removal finds no half-removed items.
  gone.swap(items_);
  for (Widget* w : gone) {
    if (w->parent() == inner_) inner_->removeChild(w, true);
    w->release();
  }
  doLayout();
}

void ListView::setItemsMargin(float m) {
  margin_ = m;
  doLayout();
}

void ListView::setGravity(ListGravity g) {
  gravity_ = g;
  doLayout();
}

void ListView::doLayout() {
  // Items taken out of the list by hand are forgotten.
  for (size_t i = items_.size(); i-- > 0;) {
    if (items_[i]->parent() != inner_) {
      items_[i]->release();
      items_.erase(items_.begin() + ptrdiff_t(i));
    }
  }
  float total = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    Widget* w = items_[i];
    total += w->contentSize().height * std::fabs(w->scaleY());
    // Margins go only between items: three of 100 with margin 10 total 320.
    if (i > 0) total += margin_;
  }
  setInnerContainerSize(Size(contentSize().width, total));
  Size in = inner_->contentSize();
  // Starts from the real inner height, so a short list sits at the top and leaves its gap below.
  float cursor = in.height;
  for (Widget* w : items_) {
    float h = w->contentSize().height * std::fabs(w->scaleY());
    float wd = w->contentSize().width * std::fabs(w->scaleX());
    Vec2 a = w->anchorPoint();
    float bottom = cursor - h;
    float x;
    switch (gravity_) {
      case ListGravity::Left: x = a.x * wd; break;
      case ListGravity::Right: x = in.width - (1.0f - a.x) * wd; break;
      default: x = in.width * 0.5f + (a.x - 0.5f) * wd; break;
    }
    // The position is that of the anchor, hence the offset: in a height of 400, a first item of
    // 100 with anchor 0.5 gets y 350.
    w->setPosition(x, bottom + a.y * h);
    cursor = bottom - margin_;
  }
  layoutDirty_ = false;
}

void ListView::visit(Renderer& renderer, const Affine& parentTransform, uint8_t parentOpacity) {
  // Picks up items resized, rescaled or removed since the last pass, before the clip and drawing
  // use their places.
  doLayout();
  ScrollView::visit(renderer, parentTransform, parentOpacity);
}

}  // namespace eng::ui
