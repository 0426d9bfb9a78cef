// Scroll view and list view.
//
// A scroll view shows an inner container larger than itself, moved by drags
// with inertia after release and a bounce back at the ends. The inner
// container's y is 0 when scrolled to the bottom and (view height - inner
// height) when at the top. A list view stacks its items vertically in the
// inner container, top to bottom, separated by the items margin and placed
// by gravity.
//
// Touches: a touch on the view itself drags it; a touch on an item goes to
// the item, and the items (pushBackCustomItem marks each item's widgets as
// propagating) hand every phase to the list too. Once a drag passes a few
// units the list takes it over and the item's touch ends Cancelled; a tap
// leaves the list still and the item gets Ended. The per-frame step is a
// scheduled callback of the view, active while it is running.
#pragma once
#include <vector>

#include "engine/ui/controls.h"

namespace eng::ui {

class ScrollView : public Layout {
 public:
  static ScrollView* create();
  ~ScrollView() override;
  Layout* innerContainer() const { return inner_; }
  void setInnerContainerSize(Size size);
  void setBounceEnabled(bool on) { bounce_ = on; }
  void jumpToTop();
  void jumpToBottom();
  void jumpToPercentVertical(float percent);  // 0 = top, 100 = bottom
  void scrollToTop(float seconds, bool attenuated);
  void setContentSize(Size size) override;
  void update(float dt);  // inertia, bounce and timed scrolls; scheduled per frame
  bool isScrolling() const;
  void onEnter() override;
  void onExit() override;
  void visit(Renderer& renderer, const Affine& parentTransform, uint8_t parentOpacity) override;

 protected:
  ScrollView() = default;
  bool init() override;
  bool clipsTouches() const override { return true; }
  void beginDrag(Touch* touch);
  void dragTo(Touch* touch);
  void endDrag();
  bool onTouchBegan(Touch* touch) override;
  void onTouchMoved(Touch* touch) override;
  void onTouchEnded(Touch* touch) override;
  void onTouchCancelled(Touch* touch) override;
  void interceptTouch(TouchEvent event, Widget* sender, Touch* touch) override;
  void moveInner(float dy, bool allowOvershoot);
  float minInnerY() const;
  Layout* inner_ = nullptr;
  bool bounce_ = false, dragging_ = false;
  float velocity_ = 0;
  float autoFrom_ = 0, autoTo_ = 0, autoTime_ = 0, autoElapsed_ = -1;
  bool autoAttenuated_ = false, tracking_ = false;
  float dragStartY_ = 0;
  std::vector<std::pair<double, float>> dragSamples_;
};

enum class ListGravity { Left, Right, CenterHorizontal };

class ListView : public ScrollView {
 public:
  static ListView* create();
  ~ListView() override;
  void pushBackCustomItem(Widget* item);  // the list keeps a reference too
  void removeAllItems();
  const std::vector<Widget*>& items() const { return items_; }
  Widget* itemAt(size_t i) const { return i < items_.size() ? items_[i] : nullptr; }
  void setItemsMargin(float m);
  float itemsMargin() const { return margin_; }
  void setGravity(ListGravity g);
  void doLayout();  // positions the items now (also done before each draw)
  void visit(Renderer& renderer, const Affine& parentTransform, uint8_t parentOpacity) override;

 protected:
  ListView() = default;
  std::vector<Widget*> items_;
  float margin_ = 0;
  ListGravity gravity_ = ListGravity::CenterHorizontal;
  bool layoutDirty_ = true;
};

}  // namespace eng::ui
