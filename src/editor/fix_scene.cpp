// FixScene, the editor's root layer, in one place. Every section works on
// the same members (the buttons, the seven slider slots, the engine, the
// popups), so the class is kept whole rather than split into parts that
// would each reach back into it.
//
// Index of this file
//   [SECTION] Process-wide objects
//   [SECTION] Construction
//   [SECTION] Sizes and layout
//   [SECTION] Buttons and their enable rules
//   [SECTION] The bar's slide
//   [SECTION] Sliders
//   [SECTION] Menus
//   [SECTION] Button dispatch and compare
//   [SECTION] Open
//   [SECTION] About
//   [SECTION] Save and share
//   [SECTION] Every frame: a photo delivered without a request
//   [SECTION] Background and return
//   [SECTION] The work kept for the next process
#include "editor/fix_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bridge/analytics.h"
#include "bridge/os_support.h"
#include "editor/about_settings.h"
#include "editor/editor_commands.h"
#include "editor/editor_globals.h"
#include "editor/kvt_slider.h"
#include "engine/actions.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/timers.h"
#include "engine/ui/scroll.h"
#include "gpu/gl_state_check.h"
#include "gpu/process_image.h"
#include "i18n/language_store.h"
#include "photo/save_in_steps.h"
#include "photo/session_store.h"
#include "photo/working_photo.h"
#include "settings/settings.h"
#include "shell/launch_stats.h"
#include "widgets/kvt_crop_rect.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"
#include "widgets/kvt_toast.h"
#include "zoom/pinch_zoom.h"

// --------------------------------------------------------------------------
// [SECTION] Process-wide objects

FixScene* fixScene = nullptr;
KVTDialog* dialog = nullptr;
KVTWait* kvt_wait_obj = nullptr;
KVTList* kvt_list = nullptr;
KVTList* undo_list = nullptr;
KVTCropRect* cropView = nullptr;
KVTToast* toast = nullptr;

bool FixScene::sceneLoaded = false;
bool FixScene::newFrame = false;
bool FixScene::executeOnSliderMove = false;
bool FixScene::offerShowInFolder = false;
std::vector<editor::KeyHelp> FixScene::keysHelp;
FixScene::HandedOverEdits FixScene::handedOver;
float startValue = 0;

namespace {

// Clears whichever global still points to `popup`.
void forgetPopup(const KVTLayer* popup) {
  auto forget = [popup](auto*& global) {
    if (global == popup) global = nullptr;
  };
  forget(dialog);
  forget(kvt_wait_obj);
  forget(kvt_list);
  forget(undo_list);
  forget(cropView);
  forget(toast);
}

}  // namespace

namespace {
constexpr const char* kRestoreKey = "restoreKeptSessionKey";
}

// A save in steps (fix_scene.h): the photo of the tap, its name and the frame
// that put the indicator up.
struct FixScene::SaveInFrames {
  std::unique_ptr<photo::SaveInSteps> steps;
  const eng::Image* picture = nullptr;
  std::string fileName;
  unsigned long shownInFrame = 0;
};

// --------------------------------------------------------------------------
// [SECTION] Construction
// The processing engine on the onboarding picture (or the photo that
// survived a restart), the buttons, the slider slots, the node tree and the
// popups.

eng::Scene* FixScene::scene() {
  eng::Scene* s = eng::Scene::create();
  FixScene* layer = FixScene::create();
  fixScene = layer;
  if (layer) s->addChild(layer);
  return s;
}

FixScene* FixScene::create() {
  FixScene* layer = new (std::nothrow) FixScene();
  if (!layer) return nullptr;
  layer->wasInBackground = false;
  layer->slidersShown = true;
  if (!layer->init()) {
    delete layer;
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

FixScene::~FixScene() {
  // The scene went with its stage (a new session or an activity restart):
  // nothing may reach the layer through the global any more.
  if (fixScene == this) fixScene = nullptr;
  // The engine may live on for the next layer (an activity restart): the
  // edits made on it go with it.
  if (processImage) handedOver = {processImage, std::move(undoStack), savedEdits, savingEdits, std::move(closeAfterSave)};
  // Its popups hold callbacks into it: they go with it. A later editor
  // layer has made its own already, or will.
  for (KVTLayer* popup : ownPopups_) {
    if (!popup) continue;
    forgetPopup(popup);
    popup->releaseKept();
  }
}

bool FixScene::init() {
  if (!KVTLayer::init()) return false;
  KVTLanguageStore::loadLanguages();
  initAllVariableForSizePosition();

  backgroundSprite = eng::Sprite::create("darkgray.png");
  if (!backgroundSprite) backgroundSprite = eng::Sprite::create();
  showZoomButtons = true;

  bool freshStart = false;
  ProcessImage* survivor = ProcessImage::instance();
  if (survivor && os.loadedImage && os.loadedImage->hasPixels()) {
    // The activity was restarted (the GL context was lost) while the process
    // lived on: the photo and its adjustments are still here, only their GPU
    // state is gone. Build that again instead of starting over.
    processImage = survivor;
    gpuStateMissing = !processImage->reacquireGpuState(os.loadedImage);
    checkAndReportGLStateErrors("PrcssImgCrt");
  } else {
    freshStart = true;
    // The onboarding picture is the first working image.
    auto onboard = std::make_unique<eng::Image>();
    onboard->initWithFile("onboard.jpg");
    processImage = ProcessImage::create(onboard.get());
    photo::working().keepIfNone(std::move(onboard));
    checkAndReportGLStateErrors("PrcssImgCrt");
    processImage->selectedSet = processImage->fixItems->sets.empty() ? nullptr : processImage->fixItems->sets[0];
    processImage->setZoom(true);
  }

  buttonZoomIn = createButtonTop("zoomin.png", kTagZoomIn);
  buttonZoomOut = createButtonTop("zoomout.png", kTagZoomOut);
  bottomBar = eng::Node::create();
  bottomBarBackground = eng::NineSlice::create("");

  buttonOpen = createButtonBottom(_("idOpen"), "open.png", kTagOpen);
  buttonHistory = createButtonBottom(_("idHistory"), "undo.png", kTagHistory);
  buttonEffects = createButtonBottom(_("idEffects"), "editimage.png", kTagEffects);
  buttonCompare = createButtonBottom(_("idCompare"), "compare.png", kTagCompare);
  buttonSave = createButtonBottom(_("idSave"), "save.png", kTagSave);

  disableButtons();
  enableButtons();
  if (!showZoomButtons) {
    buttonZoomIn->setVisible(false);
    buttonZoomOut->setVisible(false);
  }

  historyBadge = eng::ui::Text::create(processImage->fixItems->getUpdatedCount(), "default", DP(25));
  historyBadge->setTextHorizontalAlignment(eng::HAlign::Center);
  historyBadge->setTextVerticalAlignment(eng::VAlign::Bottom);
  historyBadge->setTextColor({255, 255, 255, 255});
  // White on the white icon: a dark rim keeps the count readable.
  historyBadge->enableOutline({30, 30, 30, 255}, 3);
  buttonHistory->addChild(historyBadge, 2);

  auto handler = [this](eng::ui::Widget* sender, eng::ui::TouchEvent e) { buttonAction(sender, e); };
  for (eng::ui::Button* b : {buttonZoomIn, buttonZoomOut, buttonHistory, buttonEffects, buttonCompare, buttonOpen, buttonSave})
    b->addTouchEventListener(handler);

  for (int i = kSliderCount - 1; i >= 0; --i) sliders[i] = createSlider(i);

  buttonInfo = createButtonTop("info.png", kTagInfo);
  buttonInfo->addTouchEventListener(handler);

  addChild(backgroundSprite, -2);
  addChild(processImage->displayNode(), -1);
  addChild(buttonZoomIn, 0);
  addChild(buttonZoomOut, 0);
  addChild(bottomBarBackground, -1);
  for (eng::ui::Button* b : {buttonHistory, buttonEffects, buttonCompare, buttonOpen, buttonSave}) bottomBar->addChild(b, 0);
  addChild(bottomBar, 0);
  for (int i = kSliderCount - 1; i >= 0; --i) addChild(sliders[i], 0);
  addChild(buttonInfo, 0);

  dialog = KVTDialog::create(this);
  kvt_wait_obj = KVTWait::create(this, "loader.png");
  kvt_list = KVTList::create(this);
  undo_list = KVTList::create(this);
  cropView = KVTCropRect::create(this);
  toast = KVTToast::create(this);
  ownPopups_ = {dialog, kvt_wait_obj, kvt_list, undo_list, cropView, toast};

  sceneLoaded = true;
  initializeHistoryMenuFlat();
  initializeMenuBox();

  onScreenSizeChange();
  kvt_list->defaultShow();
  undo_list->defaultShow();
  // Rebuilt on the engine of the layer before: its history and what it had
  // saved, so unsaved edits stay unsaved. Otherwise a new history.
  HandedOverEdits taken = std::move(handedOver);
  handedOver = HandedOverEdits();
  if (!freshStart && taken.engine == processImage && taken.undoStack.current()) {
    undoStack = std::move(taken.undoStack);
    savedEdits = taken.savedEdits;
    savingEdits = taken.savingEdits;
    closeAfterSave = std::move(taken.closeAfterSave);
  } else {
    editor::restartHistory(*this);
  }
  // A restart whose context cannot hold the photo yet: as a failed open.
  if (gpuStateMissing) photoSetUpFailed();
  // The work an earlier process left: set up in the next frame, under the
  // wait indicator, as an opened photo is.
  if (freshStart && photo::sessionStore().kept()) {
    kvt_wait_obj->show(true, true, 1.0f);
    eng::Timers::instance().schedule(this, kRestoreKey, 0, 0, 0, false, [this](float) { restoreKeptSession(); });
  } else if (freshStart) {
    // The bytes of a saved photo that nothing changed after its save.
    photo::sessionStore().clear();
  }

  eng::Timers::instance().schedule(this, "stateUpdateSelector", 0, eng::kRepeatForever, 0, false,
                                   [this](float dt) { stateUpdateSelector(dt); });
  gai_event("UI", "Launch", "", 0);
  return true;
}

// --------------------------------------------------------------------------
// [SECTION] Sizes and layout
// Every position from the visible window size and DP.

namespace {

eng::Size visible() { return eng::Stage::instance().visibleSize(); }
eng::Vec2 origin() { return eng::Stage::instance().visibleOrigin(); }

}  // namespace

void FixScene::initAllVariableForSizePosition() {
  eng::Size v = visible();
  float w = v.width;
  buttonCount = 5;
  float s = w / 5;
  if (s > DP(114)) s = DP(114);
  buttonSize = eng::Size(s, s);
  eng::log("screen size width %f", w);
  eng::log("Button Size width %f", s);
  firstButtonPosition = eng::Vec2(w * 0.5f - s * 5 * 0.5f + s * 0.5f, s * 0.5f + DP(2));
  eng::log("Fix Button x postion %f", firstButtonPosition.x);
  barSize = eng::Size(w, DP(92));
}

void FixScene::onScreenSizeChange() {
  KVTLayer::onScreenSizeChange();
  eng::Size v = visible();
  float w = v.width, h = v.height;
  eng::Vec2 o = origin();
  initAllVariableForSizePosition();
  if (kvt_wait_obj) kvt_wait_obj->onScreenSizeChange();

  // The backdrop is stretched over the window.
  eng::Size bg = backgroundSprite->contentSize();
  backgroundSprite->setPosition(w * 0.5f, h * 0.5f);
  if (bg.width > 0 && bg.height > 0) {
    backgroundSprite->setScaleX(w / bg.width);
    backgroundSprite->setScaleY(h / bg.height);
  }

  buttonInfo->setPosition(w - DP(40), h - DP(170));

  // A bar animation of the old size would carry its buttons to the old
  // places: the layout puts them where they belong now (a pending completion
  // still hides or enables them).
  for (eng::ui::Button* b : {buttonEffects, buttonZoomIn, buttonZoomOut}) b->stopAllActions();
  buttonZoomIn->setPosition(w - buttonZoomIn->contentSize().width + DP(20), (h + h) / 3 + DP(35));
  buttonZoomOut->setPosition(buttonZoomIn->position().x, (h + h) / 3 - DP(35));

  bottomBarBackground->setContentSize(barSize);
  bottomBarBackground->setAnchorPoint({0, 0});
  bottomBarBackground->setPosition(o);

  // Slots: open 0, history 1, effects 2, compare 3, save 4.
  const std::pair<eng::ui::Button*, int> slots[] = {
      {buttonOpen, 0}, {buttonHistory, 1}, {buttonEffects, 2}, {buttonCompare, 3}, {buttonSave, 4}};
  for (const auto& [button, slot] : slots) {
    button->setContentSize(buttonSize / 1.5f);
    button->setPosition(firstButtonPosition.x + float(slot) * buttonSize.width, firstButtonPosition.y);
    setImagePostionInBottomButton(button);
  }
  eng::Size hs = buttonHistory->contentSize();
  historyBadge->setPosition(float(double(hs.width) * 0.85), float(double(hs.height) * 0.6));

  eng::log("Fix Button x postion %f", buttonEffects->position().x);
  eng::log("Fix Button x Size %f", buttonEffects->contentSize().width);
  eng::log("Compare Button x postion %f", buttonCompare->position().x);
  eng::log("Compare Button x Size %f", buttonCompare->contentSize().width);
  eng::log("Open Button x postion %f", buttonOpen->position().x);
  eng::log("Open Button x Size %f", buttonOpen->contentSize().width);
  eng::log("Save Button x postion %f", buttonSave->position().x);
  eng::log("Save Button x Size %f", buttonSave->contentSize().width);

  setSliderSizePosition(sliders[6]);
  sliders[6]->setPosition(w * 0.5f, firstButtonPosition.y + buttonOpen->contentSize().height);
  sliders[6]->setVisible(false);
  for (int i = 5; i >= 0; --i) {
    setSliderSizePosition(sliders[i]);
    sliders[i]->setPosition(sliders[i + 1]->position().x, sliders[i + 1]->position().y + DP(70));
    sliders[i]->setVisible(false);
  }

  int left, right, top, bottom;
  photoMargins(left, right, top, bottom);
  updatePinchZoomSize(left, right, top, bottom);

  if (slidersShown) showSliders(true);
  if (kvt_list) kvt_list->onScreenSizeChange();
  if (undo_list) undo_list->onScreenSizeChange();
  if (dialog) dialog->onScreenSizeChange();
  editor::layoutSettingsRow(*this);
  editor::layoutKeysPanel(*this);
  if (cropView) cropView->onScreenSizeChange();
  setImageAreaRectPoint();
}

void FixScene::photoMargins(int& left, int& right, int& top, int& bottom) {
  left = 0;
  right = 0;
  top = os.getAdmobHeight();
  // The photo's area ends above the slots the largest set fills (10 dp above
  // its top slider's track), whichever set is shown: the photo then rests in
  // one place while the user goes from set to set, and no set's sliders
  // cover it. The seven slots would leave a landscape window a strip.
  size_t most = 1;
  for (const FixItems::Set* set : processImage->fixItems->sets) most = std::max(most, set->items.size());
  int top_slot = kSliderCount - int(std::min<size_t>(most, kSliderCount));
  bottom = int(sliders[top_slot]->position().y + DP(45));
}

void FixScene::setImageAreaRectPoint() {
  eng::Size v = visible();
  eng::Vec2 o = origin();
  imageAreaEnd = eng::Vec2(o.x + v.width, buttonZoomIn->position().y - buttonZoomIn->contentSize().height * 0.5f - DP(3));
  for (KVTSlider* s : sliders) {
    if (s->isVisible()) {
      imageAreaStart = eng::Vec2(o.x, s->position().y + 5);
      if (dialog) dialog->keepClearBelow(s->position().y + DP(35));  // the sliders' top edge
      return;
    }
  }
  imageAreaStart = eng::Vec2(o.x, o.y + bottomBarBackground->contentSize().height + DP(5));
  if (dialog) dialog->keepClearBelow(firstButtonPosition.y + buttonOpen->contentSize().height * 0.5f);
}

// --------------------------------------------------------------------------
// [SECTION] Buttons and their enable rules

eng::ui::Button* FixScene::createButtonTop(const std::string& picture, int tag) {
  eng::ui::Button* b = eng::ui::Button::create(picture, picture, picture);
  eng::Size ps = b->normalPictureSize();
  b->setScale9Enabled(true);
  b->setCapInsets(eng::Rect(0, 0, ps.width, ps.height));
  b->setContentSize(eng::Size(DP(45), DP(45)));
  b->setPressedActionEnabled(true);
  b->setTag(tag);
  return b;
}

eng::ui::Button* FixScene::createButtonBottom(const std::string& caption, const std::string& picture, int tag) {
  eng::ui::Text* text = eng::ui::Text::create(caption, "default", DP(20));
  text->setTextHorizontalAlignment(eng::HAlign::Center);
  text->setTextVerticalAlignment(eng::VAlign::Bottom);
  text->setTextColor({255, 255, 255, 255});
  text->setTag(tag);
  text->setTouchEnabled(true);
  text->addTouchEventListener([this](eng::ui::Widget* sender, eng::ui::TouchEvent e) { buttonAction(sender, e); });
  text->setName("btnText");

  eng::ui::Button* b = eng::ui::Button::create(picture, picture, picture);
  eng::Size ps = b->normalPictureSize();
  b->setScale9Enabled(true);
  b->setCapInsets(eng::Rect(0, 0, ps.width, ps.height));
  b->setPressedActionEnabled(true);
  b->setContentSize(buttonSize);
  b->addChild(text);
  setImagePostionInBottomButton(b);
  b->setTag(tag);
  eng::log("Creat button size %f", b->contentSize().width);
  return b;
}

void FixScene::setImagePostionInBottomButton(eng::ui::Button* button) {
  eng::Node* caption = button->childByName("btnText");
  if (!caption) return;
  caption->setAnchorPoint({0.5f, 1});
  caption->setPosition(button->contentSize().width * 0.5f, DP(7));
  // It keeps to its slot, down to the screen's bottom edge.
  if (auto* text = dynamic_cast<eng::ui::Text*>(caption))
    text->setMaxBox(eng::Size(buttonSize.width - DP(4), firstButtonPosition.y - button->contentSize().height * 0.5f + DP(7)),
                    DP(14));
}

void FixScene::setButtonEnabled(eng::ui::Button* button, bool on, bool dim) {
  button->setEnabled(on);
  if (dim) button->setOpacity(on ? 255 : 80);
  // A caption acts like its button (same tag, same handler), so it is
  // enabled exactly when the button is, whichever rule switched it.
  if (auto* caption = dynamic_cast<eng::ui::Widget*>(button->childByName("btnText"))) caption->setEnabled(on);
}

void FixScene::disableButtons() {
  processImage->pinchZoomEnable(false);
  for (eng::ui::Button* b : {buttonEffects, buttonSave, buttonZoomIn, buttonZoomOut, buttonHistory, buttonCompare})
    if (b) setButtonEnabled(b, false);
}

void FixScene::enableButtons() {
  processImage->pinchZoomEnable(true);
  for (eng::ui::Button* b : {buttonEffects, buttonSave, buttonZoomIn, buttonZoomOut})
    if (b) setButtonEnabled(b, true);
  if (processImage->fixItems->getUpdatedItems(false).empty()) {
    setButtonEnabled(buttonHistory, false);
    setButtonEnabled(buttonCompare, false);
  }
}

void FixScene::updateHistoryAndCompareAvailability() {
  bool any = !processImage->fixItems->getUpdatedItems(false).empty();
  setButtonEnabled(buttonHistory, any);
  setButtonEnabled(buttonCompare, any);
}

// --------------------------------------------------------------------------
// [SECTION] The bar's slide
// Effects slides down behind the bar and the zoom buttons out to the
// right while a menu is open; a show cancels a pending hide.

void FixScene::hideBottomButton(bool) {
  // A show still under way would fight the move and re-enable the buttons
  // half-way through it.
  unschedule("showBottomButtonSchedulerKey");
  for (eng::ui::Button* b : {buttonEffects, buttonZoomIn, buttonZoomOut}) b->stopAllActions();
  setButtonEnabled(buttonEffects, false, false);
  setButtonEnabled(buttonHistory, false, false);
  buttonEffects->runAction(eng::moveTo(0.25f, {buttonEffects->position().x, buttonHistory->position().y - buttonSize.height}));
  for (eng::ui::Button* z : {buttonZoomIn, buttonZoomOut})
    z->runAction(eng::moveTo(0.25f, {z->position().x + DP(100), z->position().y}));
  scheduleOnce(
      [this](float) {
        setButtonEnabled(buttonEffects, true, false);
        setButtonEnabled(buttonHistory, true, false);
        buttonEffects->setVisible(false);
        buttonZoomIn->setVisible(false);
        buttonZoomOut->setVisible(false);
      },
      0.25f, "hideBottomButtonSchedulerKey");
}

void FixScene::showBottomButton(bool) {
  eng::Size v = visible();
  float w = v.width, h = v.height;
  // A hide still pending (a menu closed within its 0.25 s) would take the
  // buttons away again after this show: the show cancels it.
  unschedule("hideBottomButtonSchedulerKey");
  for (eng::ui::Button* b : {buttonEffects, buttonZoomIn, buttonZoomOut}) b->stopAllActions();
  setButtonEnabled(buttonEffects, false, false);
  setButtonEnabled(buttonHistory, false, false);
  if (showZoomButtons) {
    buttonZoomIn->setVisible(true);
    buttonZoomOut->setVisible(true);
  }
  buttonEffects->setVisible(true);
  buttonEffects->setPosition(buttonEffects->position().x, buttonHistory->position().y - buttonSize.height);
  buttonEffects->runAction(eng::moveTo(0.25f, {buttonEffects->position().x, buttonHistory->position().y}));
  buttonZoomIn->setPosition(w - buttonZoomIn->contentSize().width + DP(120), (h + h) / 3 + DP(35));
  buttonZoomOut->setPosition(buttonZoomIn->position().x, (h + h) / 3 - DP(35));
  for (eng::ui::Button* z : {buttonZoomIn, buttonZoomOut})
    z->runAction(eng::moveTo(0.25f, {z->position().x - DP(100), z->position().y}));
  scheduleOnce(
      [this](float) {
        setButtonEnabled(buttonEffects, true, false);
        setButtonEnabled(buttonHistory, true, false);
      },
      0.25f, "showBottomButtonSchedulerKey");
}

// --------------------------------------------------------------------------
// [SECTION] Sliders
// Binding the slots to the selected set, turning touches into item values
// (a finer gear near the starting value, the item's snapping), and one
// processing run 0.05 s after the last release.

namespace {

constexpr int kTagLabel = 111;
constexpr int kTagReset = 112;
constexpr int kTagMarker = 113;
constexpr const char* kExecuteKey = "sliderActionScheduleKey";
constexpr const char* kPreviewKey = "sliderPreviewScheduleKey";

FixItems::Item* itemOf(ProcessImage* engine, int index) {
  FixItems::Set* set = engine ? engine->selectedSet : nullptr;
  if (!set || index < 0 || index >= int(set->items.size())) return nullptr;
  return set->items[size_t(index)];
}

// The thumb shows the nearest percent: truncation would put 0.35f (just
// under 0.35) at 34, and a release would read the value back a step lower.
int percentOf(float value) { return int(std::lround(double(value) * 100.0)); }

}  // namespace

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
    // Unscaled, so in screen units: the track, less a margin at each end.
    if (auto* text = dynamic_cast<eng::ui::Text*>(label)) text->setMaxBox(eng::Size(w - 2 * a - DP(20), DP(70)), DP(18));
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
  // Live while the set's last execution was cheap; decided again at every
  // move, so a set that turns slow stops following the drag.
  if (event == eng::ui::SliderEvent::Pressed || event == eng::ui::SliderEvent::Changed)
    executeOnSliderMove = livePreview.cheap(processImage->selectedSet);
  if (event == eng::ui::SliderEvent::Pressed) {
    warmUp.interrupt();  // the GPU is the user's now
    startValue = item->value;
    pressedItem_ = item;
    previewedTouch_ = false;
  } else if (event == eng::ui::SliderEvent::Changed) {
    double dp = p, ds = startValue;
    if (std::fabs(dp - ds) < 0.15 && dp > 0.1 && dp < 0.9) p = startValue + (p - startValue) * 0.5f;
  }
  if (event == eng::ui::SliderEvent::Cancelled) {
    // Everything goes back to the value the touch began with. The displayed
    // image still shows it, unless the photo followed the thumb: it is
    // then processed once more at that value.
    if (pressedItem_ == item) {
      item->value = startValue;
      if (previewedTouch_) requestPreview();
    }
    pressedItem_ = nullptr;
    previewedTouch_ = false;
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
  if (released) {
    requestExecution();
    gai_event("UI", "SliderMoveEnd", item->displayItemId(), item->displayValueInt());
  } else if (item->value != old && executeOnSliderMove) {
    // The photo follows the thumb; the release still processes once more.
    requestPreview();
    previewedTouch_ = true;
  }
  // A release (or a reset) is one step of the edit history.
  if (released) editor::recordStep(*this);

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
  if (processImage->displayNode()) {
    unschedule(kPreviewKey);  // this execution shows the last value already
    livePreview.timeExecution(processImage->selectedSet, [this] { processImage->execute(); });
    keepSessionValues();
  }
  executeOnSliderMove = false;
  newFrame = false;
  while (pendingExecutionRequests_ > 0) {
    --pendingExecutionRequests_;
    kvt_wait_obj->hide();
  }
}

void FixScene::requestPreview() {
  // Delay 0 runs in the next frame. A request while one is pending joins it
  // (rather than re-arming it, which a move in every frame would put off
  // until the drag stops): one execution a frame at most, and at least one
  // for every frame with a move.
  if (eng::Timers::instance().isScheduled(this, kPreviewKey)) return;
  eng::Timers::instance().schedule(this, kPreviewKey, 0, 0, 0, false, [this](float) { runPreview(); });
}

void FixScene::runPreview() {
  if (!processImage->displayNode()) return;
  livePreview.timeExecution(processImage->selectedSet, [this] { processImage->execute(); });
}

// --------------------------------------------------------------------------
// [SECTION] Menus
// What the editor puts into its two list popups: the adjustment menu
// (tiles of sets under group headers) and the history of changed
// adjustments, and what a choice does.

namespace {

using eng::ui::Layout;
using eng::ui::ListView;
using eng::ui::Text;
using eng::ui::Widget;

constexpr float kItemsMargin = 30;

eng::Size windowSize() { return eng::Stage::instance().windowSize(); }

std::string setText(const FixItems::Set* set, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < set->items.size(); ++i) {
    const FixItems::Item* item = set->items[i];
    if (i > 0) text += separator;
    text += item->name;
    if (item->updated()) text += " " + item->displayValue();
  }
  return text;
}

Text* makeText(const std::string& s, float size, eng::Color4 colour, eng::HAlign h, eng::VAlign v) {
  Text* t = Text::create(s, "default", size);
  t->setTextHorizontalAlignment(h);
  t->setTextVerticalAlignment(v);
  t->setTextColor(colour);
  return t;
}

// A header row: a frame without picture holding a centred caption.
Layout* makeHeader(const std::string& caption, eng::Size size, float fontSize, const char* name) {
  Layout* header = Layout::create();
  if (name) header->setName(name);
  header->setTouchEnabled(true);
  header->setPropagateTouchEvents(true);
  header->setContentSize(size);
  eng::NineSlice* frame = eng::NineSlice::create("");
  frame->setAnchorPoint({0, 0});
  frame->setContentSize(size);
  Text* text = makeText(caption, fontSize, {255, 255, 255, 255}, eng::HAlign::Center, eng::VAlign::Bottom);
  text->setTextAreaSize(size);
  text->setMaxBox(eng::Size(size.width - KVTLayer::DP(10), 0), fontSize * 0.7f);
  text->setPosition(size.width * 0.5f, size.height * 0.5f);
  frame->addChild(text);
  header->addChild(frame);
  return header;
}

Layout* makeTile(eng::Size size, float x, float y) {
  Layout* tile = Layout::create();
  tile->setContentSize(size);
  tile->setTouchEnabled(true);
  tile->setPropagateTouchEvents(true);
  tile->setPosition(x, y);
  tile->setBackGroundImage("white.png");
  tile->setBackGroundImageScale9Enabled(true);
  tile->setBackGroundImageOpacity(220);
  return tile;
}

// Placement shared by every builder: the list sits just above the bottom
// buttons, as wide as the window, its rows `fraction` of it.
void placeList(FixScene* scene, ListView* list, float fraction) {
  eng::Size win = windowSize();
  eng::log("screenSize.width 123 %f", win.width);
  list->setContentSize(eng::Size(fraction * win.width, 0));
  float e = scene->buttonEffects->contentSize().height;
  list->setPosition(win.width * 0.5f, e * 0.5f + KVTLayer::DP(5) + scene->firstButtonPosition.y);
  list->removeAllItems();
}

void finishList(FixScene* scene, ListView* list, float contentHeight) {
  eng::Size win = windowSize();
  float e = scene->buttonEffects->contentSize().height;
  float available = win.height - (e * 0.5f + float(os.getAdmobHeight()) + KVTLayer::DP(5) + scene->firstButtonPosition.y);
  list->setContentSize(eng::Size(win.width, contentHeight < available ? contentHeight : available));
  list->doLayout();
}

float sumOfHeights(ListView* list) {
  float t = 0;
  for (Widget* item : list->items()) t += item->contentSize().height;
  size_t n = list->items().size();
  return t + kItemsMargin * float(n > 0 ? n - 1 : 0);
}

// Rows of up to two set tiles, `DP(125)` high, as the box styles draw them.
void appendBoxRows(FixScene* scene, ListView* list, KVTList* popup, const std::vector<FixItems::Set*>& sets, int& tag) {
  float DP125 = KVTLayer::DP(125);
  float rowWidth = list->contentSize().width;
  for (size_t k = 0; k < sets.size(); k += 2) {
    Layout* row = Layout::create();
    row->setName("MainMenu");
    row->setTouchEnabled(true);
    row->setPropagateTouchEvents(true);
    row->setContentSize(eng::Size(rowWidth, DP125));
    float c = (rowWidth - kItemsMargin) * 0.5f;
    for (size_t j = 0; j < 2; ++j) {
      if (k + j >= sets.size()) {
        row->setContentSize(eng::Size(c, DP125));
        break;
      }
      FixItems::Set* set = sets[k + j];
      Layout* tile = makeTile(eng::Size(c, DP125), j == 0 ? 0 : c + kItemsMargin, 0);
      tile->setName("MainNode");
      tile->setAnchorPoint({0, 0});
      tile->addTouchEventListener([popup](Widget* sender, eng::ui::TouchEvent e) { popup->selectedItemEvent(sender, e); });
      tile->setTag(tag++);
      Text* title = makeText(set->name, KVTLayer::DP(21), {0, 0, 0, 255}, eng::HAlign::Center, eng::VAlign::Center);
      title->setName("SubmenuText");
      title->setAnchorPoint({0.5f, 1});
      title->setTextAreaSize(eng::Size(c, KVTLayer::DP(30)));
      title->setMaxBox(eng::Size(c - KVTLayer::DP(12), 0), KVTLayer::DP(15));
      title->setPosition(c * 0.5f, DP125);
      tile->addChild(title);
      Text* body = makeText(setText(set, "\n"), KVTLayer::DP(16), {70, 70, 70, 255}, eng::HAlign::Center, eng::VAlign::Center);
      body->setName("SlideText");
      body->setAnchorPoint({0.5f, 1});
      body->setTextAreaSize(eng::Size(c, DP125 - title->contentSize().height));
      body->setMaxBox(eng::Size(c - KVTLayer::DP(12), 0), KVTLayer::DP(12));
      body->setPosition(title->position().x, title->position().y - title->contentSize().height + KVTLayer::DP(4));
      tile->addChild(body);
      row->addChild(tile, 0);
    }
    list->pushBackCustomItem(row);
  }
  (void)scene;
}

}  // namespace

// Both styles of the adjustment menu: a tile's tag is its set's index.
void FixScene::chooseSetOfTile(Widget* tile) {
  int tag = tile->tag();
  auto& sets = processImage->fixItems->sets;
  if (tag >= 0 && tag < int(sets.size())) processImage->selectedSet = sets[size_t(tag)];
  eng::log("on item click selectedSet: %d", tag);
}

// Every popup closing brings the sliders and the bar back.
void FixScene::menuClosed() {
  showSliders(true);
  showBottomButton(true);
  eng::log("on close");
}

void FixScene::initializeMenuBox() {
  kvt_list->initialize(
      [this] {
        ListView* list = kvt_list->listView;
        list->setName("MenuBox");
        placeList(this, list, 0.9f);
        float listWidth = list->contentSize().width;
        int tag = 0;
        for (FixItems::Group* group : processImage->fixItems->groups) {
          list->pushBackCustomItem(makeHeader(group->name, eng::Size(listWidth, DP(50)), DP(25), "MainGroup"));
          appendBoxRows(this, list, kvt_list, group->sets, tag);
        }
        finishList(this, list, sumOfHeights(list));
      },
      [this](Widget* item) { chooseSetOfTile(item); },
      [this] { menuClosed(); },
      "cross_white.png");
}

void FixScene::initializeHistoryMenuFlat() {
  undo_list->initialize(
      [this] {
        ListView* list = undo_list->listView;
        placeList(this, list, 0.8f);
        eng::Size win = windowSize();
        float listWidth = list->contentSize().width;
        size_t q = win.width > DP(640) ? 2 : 1;
        std::vector<FixItems::Item*> entries = processImage->fixItems->getUpdatedItems(false);
        eng::Size rowSize(listWidth - DP(20), DP(70));
        list->pushBackCustomItem(makeHeader(_("idHistory"), rowSize, DP(30), nullptr));
        for (size_t r = 0; r < entries.size(); r += q) {
          Layout* row = Layout::create();
          row->setTouchEnabled(true);
          row->setPropagateTouchEvents(true);
          row->setContentSize(rowSize);
          float c = (rowSize.width - kItemsMargin * float(q - 1)) / float(q);
          float x = 0;
          for (size_t j = 0; j < q; ++j, x += c + kItemsMargin) {
            if (r + j >= entries.size()) {
              row->setContentSize(eng::Size(float(entries.size() - r) * c, DP(70)));
              break;
            }
            FixItems::Item* item = entries[r + j];
            Layout* cell = makeTile(eng::Size(c, DP(70)), x, 0);
            cell->setAnchorPoint({0, 0});
            cell->addTouchEventListener([](Widget* sender, eng::ui::TouchEvent e) { undo_list->selectedItemEvent(sender, e); });
            cell->setTag(int(r + j));
            eng::ui::ImageView* icon = eng::ui::ImageView::create("edit_black.png");
            icon->ignoreContentAdaptWithSize(false);
            icon->setAnchorPoint({1, 0.5f});
            icon->setContentSize(eng::Size(DP(30), DP(30)));
            icon->setOpacity(120);
            icon->setPosition(c - DP(15), DP(70) * 0.5f);
            cell->addChild(icon);
            Text* label = makeText(item->name + " " + item->displayValue(), DP(25), {0, 0, 0, 255}, eng::HAlign::Center,
                                   eng::VAlign::Center);
            label->setOpacity(190);
            label->setTextAreaSize(eng::Size(c, DP(50)));
            // Centred, and clear of the icon at the right on both sides.
            label->setMaxBox(eng::Size(c - 2 * DP(50), 0), DP(18));
            label->setPosition(c * 0.5f, DP(70) * 0.5f);
            cell->addChild(label);
            row->addChild(cell, 0);
          }
          list->pushBackCustomItem(row);
        }
        size_t n = list->items().size();
        finishList(this, list, DP(70) * float(n) + kItemsMargin * float(n > 0 ? n - 1 : 0));
      },
      [this](Widget* entry) {
        std::vector<FixItems::Item*> items = processImage->fixItems->getUpdatedItems(false);
        int tag = entry->tag();
        // The list may have changed while the history was open: a stale
        // entry chooses nothing.
        if (tag >= 0 && tag < int(items.size())) processImage->selectedSet = items[size_t(tag)]->set;
        editor::recordStep(*this);
        eng::log("on item click");
      },
      [this] { menuClosed(); },
      "cross_white.png");
}

void FixScene::initializeMenuFlat() {
  kvt_list->initialize(
      [this] {
        ListView* list = kvt_list->listView;
        list->setName("MenuFlat");
        placeList(this, list, 0.8f);
        eng::Size win = windowSize();
        float listWidth = list->contentSize().width;
        size_t q = win.width > DP(640) ? 2 : 1;
        eng::Size rowSize(listWidth - DP(20), DP(70));
        int tag = 0;
        for (FixItems::Group* group : processImage->fixItems->groups) {
          list->pushBackCustomItem(makeHeader(group->name, rowSize, DP(25), "MainGroup"));
          for (size_t k = 0; k < group->sets.size(); k += q) {
            Layout* row = Layout::create();
            row->setName("MainMenu");
            row->setTouchEnabled(true);
            row->setPropagateTouchEvents(true);
            row->setContentSize(rowSize);
            float c = (rowSize.width - kItemsMargin * float(q - 1)) / float(q);
            for (size_t j = 0; j < q && k + j < group->sets.size(); ++j) {
              FixItems::Set* set = group->sets[k + j];
              Layout* tile = makeTile(eng::Size(c, DP(70)), float(j) * (c + kItemsMargin), 0);
              tile->setAnchorPoint({0, 0});
              tile->addTouchEventListener([](Widget* s, eng::ui::TouchEvent e) { kvt_list->selectedItemEvent(s, e); });
              tile->setTag(tag++);
              Text* title = makeText(set->name, DP(22), {0, 0, 0, 255}, eng::HAlign::Center, eng::VAlign::Center);
              title->setName("SubmenuText");
              title->setTextAreaSize(eng::Size(c, DP(50)));
              title->setMaxBox(eng::Size(c - DP(12), 0), DP(15));
              title->setPosition(c * 0.5f, DP(70) - DP(23));
              tile->addChild(title);
              std::string names;
              for (size_t i = 0; i < set->items.size(); ++i) names += (i ? ", " : "") + set->items[i]->name;
              Text* body = makeText(names, DP(18), {70, 70, 70, 255}, eng::HAlign::Center, eng::VAlign::Center);
              body->setName("SlideText");
              body->setTextAreaSize(eng::Size(c, DP(40)));
              body->setMaxBox(eng::Size(c - DP(12), 0), DP(13));
              body->setPosition(c * 0.5f, title->position().y - DP(25));
              tile->addChild(body);
              row->addChild(tile, 0);
            }
            list->pushBackCustomItem(row);
          }
        }
        size_t n = list->items().size();
        finishList(this, list, DP(70) * float(n) + kItemsMargin * float(n > 0 ? n - 1 : 0));
      },
      [this](Widget* item) { chooseSetOfTile(item); },
      [this] { menuClosed(); },
      "cross_white.png");
}

void FixScene::initializeHistoryMenuBox() {
  undo_list->initialize(
      [this] {
        ListView* list = undo_list->listView;
        placeList(this, list, 0.9f);
        float listWidth = list->contentSize().width;
        list->pushBackCustomItem(makeHeader(_("idHistory"), eng::Size(listWidth, DP(50)), DP(30), nullptr));
        int tag = 0;
        appendBoxRows(this, list, undo_list, processImage->fixItems->getUpdatedSets(), tag);
        finishList(this, list, sumOfHeights(list));
      },
      [this](Widget* entry) {
        std::vector<FixItems::Set*> sets = processImage->fixItems->getUpdatedSets();
        int tag = entry->tag();
        if (tag >= 0 && tag < int(sets.size())) processImage->selectedSet = sets[size_t(tag)];
        eng::log("on item click");
      },
      [this] { menuClosed(); },
      "cross_white.png");
}

void FixScene::updateList(ListView* listView) {
  std::string separator = listView->name() == "MenuBox" ? "\n" : ", ";
  auto& groups = processImage->fixItems->groups;
  size_t g = 0, s = 0;
  bool firstHeader = true;
  for (Widget* item : listView->items()) {
    if (item->name() == "MainGroup") {
      if (!firstHeader) ++g;
      firstHeader = false;
      s = 0;
    } else if (item->name() == "MainMenu") {
      size_t k = 0;
      for (eng::Node* tile : item->children()) {
        if (g < groups.size() && s + k < groups[g]->sets.size()) {
          if (auto* text = dynamic_cast<Text*>(tile->childByName("SlideText")))
            text->setString(setText(groups[g]->sets[s + k], separator));
        }
        ++k;
      }
      s += k;
    }
  }
}

// --------------------------------------------------------------------------
// [SECTION] Button dispatch and compare

namespace {

using eng::ui::TouchEvent;

// Milliseconds of the open and save timings.
int64_t msSince(int64_t startNanos) { return (eng::clock::wallNanos() - startNanos) / 1000000; }

}  // namespace

void FixScene::buttonAction(eng::ui::Widget* sender, TouchEvent event) {
  int t = sender->tag();
  if (event == TouchEvent::Began && t == kTagCompare) {
    if (processImage->displayNode()) processImage->showOriginal(true);
    showCompareToast("idOriginal", 1.5f);
  }
  if (event != TouchEvent::Ended && event != TouchEvent::Cancelled) return;
  if (t == kTagCompare) {
    gai_event("UI", "ButtonCompare", "", 0);
    setButtonEnabled(buttonCompare, false, false);
    scheduleOnce(
        [this](float) {
          setButtonEnabled(buttonCompare, true, false);
          if (processImage->displayNode()) processImage->showOriginal(false);
          showCompareToast("idAfter", 0.5f);
        },
        0.25f, "tagCompareKey1");
    return;
  }
  if (event != TouchEvent::Ended) return;
  switch (t) {
    case kTagSave:
      gai_event("UI", "ButtonSave", "", 0);
      savePhoto();
      break;
    case kTagOpen:
      gai_event("UI", "ButtonOpen", "", 0);
      openPhoto();
      break;
    case kTagEffects:
      gai_event("UI", "ButtonFix", "", 0);
      updateList(kvt_list->listView);
      hideSliders(true);
      hideBottomButton(true);
      kvt_list->show();
      break;
    case kTagZoomIn:
      gai_event("UI", "ButtonZoomIn", "", 0);
      processImage->setZoom(true);
      break;
    case kTagZoomOut:
      gai_event("UI", "ButtonZoomOut", "", 0);
      processImage->setZoom(false);
      break;
    case kTagHistory:
      gai_event("UI", "ButtonUndo", "", 0);
      if (processImage->fixItems->getUpdatedItems(false).empty()) break;
      hideSliders(true);
      hideBottomButton(true);
      undo_list->refresh();
      undo_list->show();
      break;
    case kTagInfo:
      gai_event("UI", "ButtonAbout", "", 0);
      showAbout();
      break;
    default:
      break;
  }
}

void FixScene::showCompareToast(const std::string& textId, float holdTime) {
  eng::Vec2 at = buttonCompare->convertToWorldSpace({buttonCompare->contentSize().width * 0.5f,
                                                     buttonCompare->contentSize().height * 0.5f});
  eng::Vec2 from = convertToNodeSpace(at);
  // The label rises from just above the sliders (the buttons when none is
  // up), never across them.
  float clear = buttonCompare->position().y + buttonCompare->contentSize().height * 0.5f;
  for (KVTSlider* s : sliders)
    if (s->isVisible()) clear = std::max(clear, s->position().y + DP(35));
  from.y = std::max(from.y, clear + DP(20));
  toast->showToast(_(textId), eng::Color3(255, 255, 255), from, {from.x, from.y + DP(50)}, holdTime, 0.25f);
}

// --------------------------------------------------------------------------
// [SECTION] Open
// The picker request, the photo it delivers (or the failed-open
// placeholder), and the set-up shared with the reload.

void FixScene::openPhoto() {
  // The request outlives the editor layer if the photo never comes; a later
  // delivery then finds no indicator to show.
  os.selectImage([] { if (kvt_wait_obj) kvt_wait_obj->show(true, true, 1.0f); }, onSelect);
}

void onSelect(eng::Image* image, EXIFInfo exif, long ms) {
  FixScene* scene = fixScene;
  eng::log("FixScene onSelect");
  if (!scene) return;  // no editor (yet): nothing to show the photo in
  bool opened = image && image->hasPixels();
  if (opened) {
    gai_event("UI", "ImageOpened", "", 0);
    scene->enableButtons();
  } else {
    eng::log("Failed to open image");
    dialog->show(KVTDialog::Mode::Slide, _("idImageLoadFailed"), {_("idOK")},
                 [](int) { dialog->close(KVTDialog::Mode::Default); }, "white.png");
    // The placeholder becomes the working image in place of what arrived.
    image = photo::working().useAppPicture("logo_gray.png");
    scene->hideSliders(true);
    scene->disableButtons();
  }
  if (image->hasPixels()) {
    os.actionStartTime = eng::clock::wallNanos();
    scene->setUpPhoto(image, exif);
    long elapsed = long(msSince(os.actionStartTime) + ms);
    eng::log("Open timeTaken: %ld", elapsed);
    gai_timing("Open", elapsed, "");
  } else {
    scene->onScreenSizeChange();
    kvt_wait_obj->hide();
    scene->enableButtons();
  }
  eng::log("_onSelect END");
}

bool FixScene::replaceDisplayNode(const eng::Image* image) {
  if (eng::Node* old = processImage->displayNode()) {
    old->stopAllActions();
    old->removeFromParent();
  }
  int left, right, top, bottom;
  photoMargins(left, right, top, bottom);
  bool ok = processImage->setImage(image, left, right, top, bottom);
  if (eng::Node* node = processImage->displayNode()) addChild(node, -1);
  return ok;
}

void FixScene::photoSetUpFailed() {
  eng::log("Failed to open image");
  if (!dialog->shown)
    dialog->show(KVTDialog::Mode::Slide, _("idImageLoadFailed"), {_("idOK")},
                 [](int) { dialog->close(KVTDialog::Mode::Default); }, "white.png");
  hideSliders(true);
  disableButtons();
}

// The image given is always the working photo (the one delivered, or the
// placeholder); its working-size reduction takes its place.
void FixScene::setUpPhoto(eng::Image* /*image*/, const EXIFInfo& exif) {
  processImage->resetState();
  editor::restartHistory(*this);
  historyBadge->setString(processImage->fixItems->getUpdatedCount());
  bool ok = replaceDisplayNode(photo::working().reduce(exif.Orientation));
  checkAndReportGLStateErrors("onSlctSetImg");
  if (!ok) photoSetUpFailed();
  keepSessionPhoto();
  onScreenSizeChange();
  kvt_wait_obj->hide();
}

// --------------------------------------------------------------------------
// [SECTION] About

void FixScene::showAbout() {
  dialog->show(KVTDialog::Mode::Slide, "Orvella by Kivent Technologies",
               {settings::aboutButtonTitle() + " >", "Privacy Policy >", _("idOK")},
               [](int index) {
                 dialog->close(KVTDialog::Mode::Default);
                 if (index == 0) os.gotoURL(settings::makerUrl());
                 if (index == 1) os.gotoURL(settings::privacyPolicyUrl());
               },
               "white.png");
  editor::showSettingsRow(*this);
  editor::showKeysPanel(*this);
}

// --------------------------------------------------------------------------
// [SECTION] Save and share

namespace {

std::string localFileName() {
  time_t now = time_t(eng::clock::wallNanos() / 1000000000);
  struct tm local;
  localtime_r(&now, &local);
  char buf[100];
  strftime(buf, sizeof buf, "%Y%m%d_%H%M%S.jpg", &local);
  return buf;
}

}  // namespace

namespace {

constexpr const char* kSaveStepKey = "FixScene.saveInSteps";
// The render's share of each frame of a save in steps: one 1024-pixel tile
// on llvmpipe (about 70 ms), several on a GPU, so the indicator keeps
// turning and the window keeps answering.
constexpr double kSaveStepSeconds = 1.0 / 30;

}  // namespace

void FixScene::savePhoto() {
  if (saveInFrames_) {
    eng::log("tagSave: the last save is still being rendered");
    return;
  }
  int count = getSavedCounter("saved_images_count") + 1;
  int days = getSetDaysSinceInstallation();
  setSavedCounter("saved_images_count", count);
  gai_dimension(10, std::to_string(count));
  gai_event("", "SaveStats", "SavedImagesCount", count);
  gai_event("", "SaveStats", "DaysSinceInstallation", days);
  eng::log("SaveStats savedImagesCount: %d", count);
  eng::log("SaveStats daysSinceInstallation: %d", days);

  // Reading the working result back is quick; opening the photo again at
  // its size and rendering it is not, and waits for the indicator.
  photo::WorkingPhoto& photo = photo::working();
  std::unique_ptr<photo::SaveInSteps> steps = photo::SaveInSteps::start(photo, *processImage);
  std::unique_ptr<eng::Image> image;
  if (!steps) {
    image = photo.resultToSave(*processImage);
    if (!image) {
      eng::log("tagSave *image == NULL");
      return;
    }
  }
  kvt_wait_obj->show(true, true, 1.0f);
  os.actionStartTime = eng::clock::wallNanos();
  savingEdits = EditSnapshot::of(*processImage->fixItems, nullptr);
  processImage->fixItems->gaiEventSaveUpdatedItems("SliderOnSave");
  if (!steps) {
    handOverSave(std::move(image), localFileName());
    return;
  }
  saveInFrames_.reset(new SaveInFrames{std::move(steps), photo.picture(), localFileName(),
                                       eng::Stage::instance().frameCount()});
  eng::Timers::instance().schedule(this, kSaveStepKey, 0, eng::kRepeatForever, 0, false,
                                   [this](float) { stepSave(false); });
}

void FixScene::stepSave(bool toTheEnd) {
  SaveInFrames* save = saveInFrames_.get();
  if (!save) {
    eng::Timers::instance().unschedule(this, kSaveStepKey);
    return;
  }
  // A tap arrives between frames: the next frame draws the indicator, and
  // only the one after it may block.
  if (!toTheEnd && eng::Stage::instance().frameCount() < save->shownInFrame + 2) return;
  if (photo::working().picture() != save->picture) {
    // A photo delivered meanwhile took the place of the one being saved, and
    // with it the size and the metadata the save would write.
    eng::log("tagSave: the photo was replaced before its save was rendered");
    eng::Timers::instance().unschedule(this, kSaveStepKey);
    saveInFrames_.reset();
    onSaved("");
    return;
  }
  bool finished = save->steps->step(kSaveStepSeconds);
  while (toTheEnd && !finished) finished = save->steps->step(1e9);
  if (!finished) return;
  eng::Timers::instance().unschedule(this, kSaveStepKey);
  std::unique_ptr<eng::Image> image = save->steps->take();
  std::string fileName = save->fileName;
  saveInFrames_.reset();
  if (!image) {
    eng::log("tagSave *image == NULL");
    onSaved("");
    return;
  }
  handOverSave(std::move(image), fileName);
}

void FixScene::finishSaveBeingRendered() {
  if (saveInFrames_) stepSave(true);
}

void FixScene::handOverSave(std::unique_ptr<eng::Image> image, const std::string& fileName) {
  photo::WorkingPhoto::save(std::move(image), fileName, "Kivent", [](std::string uri) {
    if (fixScene) fixScene->onSaved(uri);
  });
}

void FixScene::onSaved(const std::string& uri) {
  long ms = long(msSince(os.actionStartTime));
  eng::log("Save timeTaken: %ld, %s", ms, uri.c_str());
  gai_timing("Save", ms, "");
  if (uri.empty()) {
    // The worker could not write the photo: say so instead of offering to
    // share, and a close that waited for it stays open.
    closeAfterSave = nullptr;
    kvt_wait_obj->hide();
    dialog->show(KVTDialog::Mode::Slide, _("idPhotoSaveFailed"), {_("idOK")},
                 [](int) { dialog->close(KVTDialog::Mode::Default); }, "white.png");
    return;
  }
  // Saved: nothing is left to bring back after the process ends, until the
  // next change.
  keepSessionAfterSave();
  os.showInterstitial();
  kvt_wait_obj->hide();
  savedEdits = savingEdits;
  if (closeAfterSave) {
    // The window was closed with unsaved edits and the user chose Save.
    std::function<void()> close = std::move(closeAfterSave);
    closeAfterSave = nullptr;
    close();
    return;
  }
  std::string savedUri = uri;
  bool withFolder = editor::offersFolder(uri);
  dialog->show(KVTDialog::Mode::Slide, editor::savedMessage(uri), editor::savedButtons(uri),
               [savedUri, withFolder](int index) {
                 dialog->close(KVTDialog::Mode::Default);
                 if (withFolder && index == 1) {
                   os.gotoURL(editor::folderUri(savedUri));
                   return;
                 }
                 if (index != 0) return;
                 gai_event("UI", "ShareStart", "", 0);
                 eng::log("URI to share: %s", savedUri.c_str());
                 os.shareImage(savedUri, [](bool shared) {
                   eng::log("FixScene on export done %d", shared ? 1 : 0);
                   gai_event("UI", shared ? "ShareDone" : "ShareCancel", "", 0);
                 });
               },
               "white.png");
}

// --------------------------------------------------------------------------
// [SECTION] Every frame: a photo delivered without a request

namespace {
constexpr const char* kReloadKey = "os.pendingImageReload";
}

void FixScene::stateUpdateSelector(float) {
  newFrame = true;
  processImage->updateFling();
  warmUp.frame(processImage->displayNode() && !pressedItem_ && pendingExecutionRequests_ == 0);
  if (os.pendingImageReload) {
    eng::log("os.pendingImageReload true");
    os.pendingImageReload = false;
    kvt_wait_obj->show(true, true, 1.0f);
    eng::Timers::instance().schedule(this, kReloadKey, 0, 0, 0, false, [this](float) { reloadSetUp(); });
  }
}

void FixScene::reloadSetUp() {
  eng::Image* image = os.loadedImage;
  if (!image || !image->hasPixels()) {
    // Bytes delivered without a request that did not decode: handled as a
    // failed open (the placeholder, the message, the buttons); onSelect
    // hides the indicator shown when this was scheduled.
    onSelect(image, os.exifInfo, 0);
    return;
  }
  processImage->resetState();
  editor::restartHistory(*this);
  historyBadge->setString(processImage->fixItems->getUpdatedCount());
  bool ok = replaceDisplayNode(photo::working().reduce(os.exifInfo.Orientation));
  checkAndReportGLStateErrors("sttUpdtSetImg");
  if (ok) enableButtons();
  else photoSetUpFailed();
  keepSessionPhoto();
  onScreenSizeChange();
  kvt_wait_obj->hide();
}

// --------------------------------------------------------------------------
// [SECTION] Background and return

namespace {
constexpr const char* kReturnKey = "FixScene.returnFromBackground";
}

void FixScene::onBackground() {
  eng::log("FixScene onBackground");
  KVTLayer::onBackground();
  warmUp.interrupt();
  ProcessImage::logMemoryUsage("FixScene onBackground");
  // The context may not outlive the background: a save being rendered ends
  // in it now.
  finishSaveBeingRendered();
  wasInBackground = true;
}

void FixScene::onForeground() {
  KVTLayer::onForeground();
  ProcessImage::logMemoryUsage("FixScene onForeground");
  eng::log("FixScene onForeground");
  if (wasInBackground && os.doImageReloadOnForeground) {
    eng::log("applicationWasInBackground true");
    wasInBackground = false;
    kvt_wait_obj->show(true, true, 1.0f);
    eng::Timers::instance().schedule(this, kReturnKey, 0, 0, 0, false, [this](float) { returnSetUp(); });
  } else {
    eng::log("(applicationWasInBackground && os.doImageReloadOnForeground) false");
  }
  os.doImageReloadOnForeground = true;
  onScreenSizeChange();
}

void FixScene::returnSetUp() {
  if (os.loadedImage && os.loadedImage->hasPixels()) {
    ProcessImage::logMemoryUsage("FixScene onForeground beforeSetImage");
    bool ok = replaceDisplayNode(os.loadedImage);
    ProcessImage::logMemoryUsage("FixScene onForeground afterSetImage");
    checkAndReportGLStateErrors("FxScnEntrFrGrndSetImg");
    if (!ok) photoSetUpFailed();
  }
  onScreenSizeChange();
  kvt_wait_obj->hide();
}

// --------------------------------------------------------------------------
// [SECTION] The work kept for the next process
// The working photo's bytes and its values, kept in the data directory so
// that a kill or a crash loses nothing; the next launch sets them up again.

void FixScene::keepSessionPhoto() {
  photo::WorkingPhoto& photo = photo::working();
  // A bundled picture (the placeholder) is no work of the user's.
  if (photo.encoded().empty() || !processImage->displayNode())
    photo::sessionStore().clear();
  else
    photo::sessionStore().keepPhoto(photo.encoded(), *processImage->fixItems, processImage->selectedSet);
  // On disk now: the bytes need not stay in memory beside the picture.
  photo.dropEncoded();
}

void FixScene::keepSessionValues() {
  photo::SessionStore& store = photo::sessionStore();
  // The first change after a save keeps the saved photo again.
  if (store.saved() && editor::hasUnsavedEdits())
    store.resume(*processImage->fixItems, processImage->selectedSet);
  else
    store.keepValues(*processImage->fixItems, processImage->selectedSet);
}

void FixScene::keepSessionAfterSave() {
  photo::SessionStore& store = photo::sessionStore();
  store.markSaved();
  // An undo or redo while the photo was written: what is on screen is
  // still unsaved work.
  if (!EditSnapshot::of(*processImage->fixItems, nullptr).sameValues(savingEdits))
    store.resume(*processImage->fixItems, processImage->selectedSet);
}

void FixScene::restoreKeptSession() {
  photo::SessionStore& store = photo::sessionStore();
  photo::KeptSession kept;
  // A photo the host delivered meanwhile replaces the kept one.
  if (os.pendingImageReload || !store.load(kept)) {
    kvt_wait_obj->hide();
    return;
  }
  eng::log("FixScene restoreKeptSession: %zu bytes", kept.photo.size());
  photo::working().openDelivered(kept.photo);
  eng::Image* image = os.loadedImage;
  if (!image || !image->hasPixels()) {
    eng::log("FixScene restoreKeptSession: the kept photo does not decode");
    store.clear();
    kvt_wait_obj->hide();
    return;
  }
  processImage->resetState();
  if (FixItems::Set* set = photo::SessionStore::applyValues(kept, *processImage->fixItems))
    processImage->selectedSet = set;
  // The kept values start the edit history; nothing saved them.
  editor::restartHistory(*this, false);
  historyBadge->setString(processImage->fixItems->getUpdatedCount());
  // setImage processes once, with the kept values.
  bool ok = replaceDisplayNode(photo::working().reduce(os.exifInfo.Orientation));
  checkAndReportGLStateErrors("rstrSssnSetImg");
  photo::working().dropEncoded();  // the kept file has them
  if (ok) enableButtons();
  else photoSetUpFailed();
  onScreenSizeChange();
  updateHistoryAndCompareAvailability();
  kvt_wait_obj->hide();
  if (!ok) return;
  eng::Size v = visible();
  eng::Vec2 at(v.width * 0.5f, v.height * 0.5f);
  toast->showToast(_("idSessionRestored"), eng::Color3(255, 255, 255), at, {at.x, at.y + DP(50)}, 2.5f, 0.25f);
}
