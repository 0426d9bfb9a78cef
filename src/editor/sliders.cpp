// The seven adjustment sliders: building and scaling them, binding them to
// the selected set, turning touches into item values (a finer gear near the
// starting value, the item's snapping), and starting one processing run
// 0.05 s after the last release.
#include <cmath>
#include <cstdlib>

#include "bridge/analytics.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/actions.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/timers.h"
#include "gpu/process_image.h"
#include "widgets/kvt_dialog.h"

float startValue = 0;

namespace {

constexpr int kTagLabel = 111;
constexpr int kTagReset = 112;
constexpr int kTagMarker = 113;
constexpr const char* kExecuteKey = "sliderActionScheduleKey";

FixItems::Item* itemOf(ProcessImage* engine, int index) {
  FixItems::Set* set = engine ? engine->selectedSet : nullptr;
  if (!set || index < 0 || index >= int(set->items.size())) return nullptr;
  return set->items[size_t(index)];
}

// The thumb shows the nearest percent: truncation would put 0.35f (just
// under 0.35) at 34, and a release would read the value back a step lower.
int percentOf(float value) { return int(std::lround(double(value) * 100.0)); }

}  // namespace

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

KVTSlider* FixScene::createSlider(int) {
  KVTSlider* slider = KVTSlider::create();
  if (!slider) return nullptr;
  slider->loadBarTexture("white_sides_with_padding.png");
  slider->loadThumbTextures("white_with_padding.png", "", "");
  slider->setOpacity(150);
  if (slider->thumb()) {
    slider->thumb()->setOpacity(180);
    if (slider->thumb()->texture()) slider->thumb()->texture()->setAliased(true);
  }
  slider->setPercent(50);

  eng::ui::Text* label = eng::ui::Text::create("", "default", DP(25));
  label->setTextHorizontalAlignment(eng::HAlign::Center);
  label->setTextVerticalAlignment(eng::VAlign::Center);
  label->enableOutline({0, 0, 0, 255}, 2);
  label->setTag(kTagLabel);
  slider->addChild(label);

  eng::ui::Button* reset = createButtonTop("cross_small_white.png", kTagReset);
  reset->addTouchEventListener([this, slider](eng::ui::Widget*, eng::ui::TouchEvent e) {
    if (e != eng::ui::TouchEvent::Ended && e != eng::ui::TouchEvent::Cancelled) return;
    eng::log("slider reset button called");
    FixItems::Item* item = itemOf(processImage, slider->tag());
    if (!item) return;
    slider->setPercent(percentOf(item->baseValue));
    sliderAction(slider, eng::ui::SliderEvent::Released);
  });
  slider->addChild(reset);

  eng::ui::ImageView* marker = eng::ui::ImageView::create("slider_basevalue.png");
  marker->ignoreContentAdaptWithSize(false);
  marker->setTag(kTagMarker);
  slider->addChild(marker, -10);

  slider->addEventListener([this](eng::ui::Slider* sender, eng::ui::SliderEvent e) { sliderAction(sender, e); });
  return slider;
}

void FixScene::setSliderSizePosition(KVTSlider* slider) {
  float w = eng::Stage::instance().visibleSize().width;
  float a = DP(45);
  eng::Size cs = slider->contentSize();
  if (cs.width <= 0 || cs.height <= 0) return;
  sliderScaleX = (w - 2 * a) / cs.width;
  sliderScaleY = DP(70) / cs.height;
  slider->setScaleX(sliderScaleX);
  slider->setScaleY(sliderScaleY);

  if (eng::Sprite* thumb = slider->thumb()) {
    eng::Size ts = thumb->contentSize();
    if (ts.width > 0 && ts.height > 0) {
      thumb->setScaleX(DP(110) / ts.width / sliderScaleX);
      thumb->setScaleY(DP(70) / ts.height / sliderScaleY);
    }
  }
  if (eng::Node* label = slider->childByTag(kTagLabel)) {
    label->setPosition(cs.width * 0.5f, cs.height * 0.5f);
    label->setScaleX(1 / sliderScaleX);
    label->setScaleY(1 / sliderScaleY);
  }
  if (eng::Node* reset = slider->childByTag(kTagReset)) {
    eng::Size rs = reset->contentSize();
    reset->setPosition(-(a * 0.5f) / sliderScaleX, cs.height * 0.5f);
    if (rs.width > 0 && rs.height > 0) {
      reset->setScaleX(a / rs.width / sliderScaleX);
      reset->setScaleY(a / rs.height / sliderScaleY);
    }
  }
  if (eng::Node* marker = slider->childByTag(kTagMarker)) {
    eng::Size ms = marker->contentSize();
    if (ms.width > 0 && ms.height > 0) {
      marker->setScaleX(DP(70) / ms.width / sliderScaleX);
      marker->setScaleY(DP(70) / ms.height / sliderScaleY);
    }
    marker->setPosition(cs.width * 0.5f, cs.height * 0.5f);
  }
}

void FixScene::showSliders(bool) {
  // A hide still pending (a menu closed within its 0.16 s) would take the
  // sliders down again after this show: the show cancels it.
  unschedule("hideSlidersSchedulerKey");
  for (KVTSlider* s : sliders) {
    s->stopAllActions();
    s->setVisible(false);
  }
  FixItems::Set* set = processImage->selectedSet;
  if (set) {
    for (KVTSlider* s : sliders) {
      s->setScale(0.001f);
      s->runAction(eng::scaleTo(0.15f, sliderScaleX, sliderScaleY));
    }
    int n = int(set->items.size());
    for (int i = 0; i < n && i < kSliderCount; ++i) {
      FixItems::Item* item = set->items[size_t(i)];
      KVTSlider* slider = sliders[kSliderCount - n + i];
      slider->setVisible(true);
      slider->setTag(i);
      slider->setPercent(percentOf(item->value));
      if (auto* label = dynamic_cast<eng::ui::Text*>(slider->childByTag(kTagLabel)))
        label->setString(item->name + " " + item->displayValue());
      eng::Node* reset = slider->childByTag(kTagReset);
      eng::Node* marker = slider->childByTag(kTagMarker);
      if (reset) reset->setVisible(item->primary);
      if (marker) {
        marker->setVisible(item->primary);
        eng::Size cs = slider->contentSize();
        marker->setPosition(cs.width * item->baseValue, cs.height * 0.5f);
      }
      updateSliderColor(slider, i);
      updateSliderCloseButtonState(slider, i);
    }
    slidersShown = true;
    setImageAreaRectPoint();
    eng::log("Show function, Image Rect start Point x=%f,y=%f", imageAreaStart.x, imageAreaStart.y);
    eng::log("Show function, Image Rect End Point x=%f,y=%f", imageAreaEnd.x, imageAreaEnd.y);
  }
  updateHistoryAndCompareAvailability();
}

void FixScene::hideSliders(bool) {
  for (KVTSlider* s : sliders) {
    s->stopAllActions();
    s->runAction(eng::scaleTo(0.15f, 0.001f));
  }
  // Down from now on: a layout pass during the animation must not pop them
  // back up under the popup that is opening.
  slidersShown = false;
  scheduleOnce([this](float dt) { _hideSliders(dt); }, 0.16f, "hideSlidersSchedulerKey");
}

void FixScene::_hideSliders(float) {
  for (KVTSlider* s : sliders) s->setVisible(false);
  setImageAreaRectPoint();
  eng::log("Hide function, Image Rect start Point x=%f,y=%f", imageAreaStart.x, imageAreaStart.y);
  eng::log("Hide function, Image Rect End Point x=%f,y=%f", imageAreaEnd.x, imageAreaEnd.y);
  slidersShown = false;
}

void FixScene::updateSliderColor(KVTSlider* slider, int index) {
  FixItems::Item* item = itemOf(processImage, index);
  eng::Sprite* thumb = slider->thumb();
  if (!item || !thumb) return;
  eng::Color3 colour(255, 255, 255);
  if (item->primary) {
    int n = std::abs(item->displayValueInt());
    if (item->baseValue != 0) n *= 2;
    int c = int(double(n) * 2.55);
    if (c >= 170) {
      int g = 3 * (255 - std::min(c, 255));
      colour = eng::Color3(255, uint8_t(std::max(0, g)), 0);
    } else if (c >= 1) {
      colour = eng::Color3(255, 255, 0);
    }
  }
  thumb->setColor(colour);
}

void FixScene::updateSliderCloseButtonState(KVTSlider* slider, int index) {
  FixItems::Item* item = itemOf(processImage, index);
  auto* reset = dynamic_cast<eng::ui::Button*>(slider->childByTag(kTagReset));
  if (!item || !reset) return;
  bool on = item->primary && item->updated();
  reset->setEnabled(on);
  reset->setOpacity(on ? 255 : 80);
}

void FixScene::sliderAction(eng::ui::Slider* sender, eng::ui::SliderEvent event) {
  int index = sender->tag();
  FixItems::Item* item = itemOf(processImage, index);
  if (!item) return;
  float p = float(double(sender->percent()) / 100.0);
  float old = item->value;
  if (event == eng::ui::SliderEvent::Pressed) {
    startValue = item->value;
    pressedItem_ = item;
  } else if (event == eng::ui::SliderEvent::Changed) {
    double dp = p, ds = startValue;
    if (std::fabs(dp - ds) < 0.15 && dp > 0.1 && dp < 0.9) p = startValue + (p - startValue) * 0.5f;
  }
  if (event == eng::ui::SliderEvent::Cancelled) {
    // Nothing was processed for this touch: everything goes back to the
    // value it began with (which the displayed image still shows).
    if (pressedItem_ == item) item->value = startValue;
    pressedItem_ = nullptr;
  } else if (event == eng::ui::SliderEvent::Released && sender->percent() == percentOf(item->value)) {
    // The thumb still shows the value the label showed during the drag: that
    // value is kept. Reading it back from the thumb would lose the half-speed
    // gear's steps and could snap it again (0.53 lies within the tolerance of
    // a base of 0.5 once more).
    pressedItem_ = nullptr;
  } else {
    if (event == eng::ui::SliderEvent::Released) pressedItem_ = nullptr;
    item->value = item->doSnap(p);
  }

  bool released = event == eng::ui::SliderEvent::Released;
  if (released || (item->value != old && executeOnSliderMove)) {
    requestExecution();
    if (released) gai_event("UI", "SliderMoveEnd", item->displayItemId(), item->displayValueInt());
  }

  KVTSlider* slider = static_cast<KVTSlider*>(sender);
  updateSliderColor(slider, index);
  updateSliderCloseButtonState(slider, index);
  sender->setPercent(percentOf(item->value));
  historyBadge->setString(processImage->fixItems->getUpdatedCount());
  if (auto* label = dynamic_cast<eng::ui::Text*>(sender->childByTag(kTagLabel)))
    label->setString(item->name + " " + item->displayValue());
  updateHistoryAndCompareAvailability();
}

void FixScene::requestExecution() {
  // Each request shows the indicator once; the one coalesced execution hides
  // it as many times, so the count is back at zero afterwards.
  kvt_wait_obj->show(false, false, 0.5f);
  ++pendingExecutionRequests_;
  eng::Timers::instance().schedule(this, kExecuteKey, 0, 0, 0.05f, false, [this](float) { runExecution(); });
}

void FixScene::runExecution() {
  // Without GPU state (its set-up failed) there is nothing to process.
  if (processImage->displayNode()) processImage->execute();
  executeOnSliderMove = false;
  newFrame = false;
  while (pendingExecutionRequests_ > 0) {
    --pendingExecutionRequests_;
    kvt_wait_obj->hide();
  }
}
