#include "editor/kvt_slider.h"

#include <new>

KVTSlider* KVTSlider::create() {
  KVTSlider* s = new (std::nothrow) KVTSlider();
  if (!s) return nullptr;
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  s->setTouchEnabled(true);
  s->autorelease();
  return s;
}

void KVTSlider::onTouchEnded(eng::Touch* touch) {
  // The ordinary end-of-touch handling, then the release alone: the editor
  // must not see a last "changed" that would undo the snapped value.
  eng::ui::Widget::onTouchEnded(touch);
  sendSliderEvent(eng::ui::SliderEvent::Released);
}
