// The editor's construction and layout: which nodes it holds, where each one
// goes for the current window, and the enable rules of the buttons.
#include "editor/fix_scene.h"

#include <algorithm>

#include "bridge/analytics.h"
#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/zoom/pinch_zoom.h"
#include "engine/actions.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/timers.h"
#include "gpu/gl_state_check.h"
#include "gpu/process_image.h"
#include "i18n/language_store.h"
#include "widgets/kvt_crop_rect.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"
#include "widgets/kvt_toast.h"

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

namespace {

eng::Size visible() { return eng::Stage::instance().visibleSize(); }
eng::Vec2 origin() { return eng::Stage::instance().visibleOrigin(); }

}  // namespace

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
}

bool FixScene::init() {
  if (!KVTLayer::init()) return false;
  KVTLanguageStore::loadLanguages();
  initAllVariableForSizePosition();

  backgroundSprite = eng::Sprite::create("darkgray.png");
  if (!backgroundSprite) backgroundSprite = eng::Sprite::create();
  showZoomButtons = true;

  ProcessImage* survivor = ProcessImage::instance();
  if (survivor && os.loadedImage && os.loadedImage->hasPixels()) {
    // The activity was restarted (the GL context was lost) while the process
    // lived on: the photo and its adjustments are still here, only their GPU
    // state is gone. Build that again instead of starting over.
    processImage = survivor;
    processImage->reacquireGpuState(os.loadedImage);
    checkAndReportGLStateErrors("PrcssImgCrt");
  } else {
    // The onboarding picture is the first working image.
    eng::Image* onboard = new eng::Image();
    onboard->initWithFile("onboard.jpg");
    processImage = ProcessImage::create(onboard);
    if (!os.loadedImage || !os.loadedImage->hasPixels()) {
      delete os.loadedImage;
      os.loadedImage = onboard;
    } else {
      delete onboard;
    }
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

  // The popups live as long as the editor that made them. A new editor
  // (after the host restarted its activity) makes its own, so the previous
  // editor's are given back first.
  for (KVTLayer* old : std::initializer_list<KVTLayer*>{dialog, kvt_wait_obj, kvt_list, undo_list, cropView, toast})
    if (old) old->release();
  dialog = KVTDialog::create(this);
  kvt_wait_obj = KVTWait::create(this, "loader.png");
  kvt_list = KVTList::create(this);
  undo_list = KVTList::create(this);
  cropView = KVTCropRect::create(this);
  toast = KVTToast::create(this);

  sceneLoaded = true;
  initializeHistoryMenuFlat();
  initializeMenuBox();

  onScreenSizeChange();
  kvt_list->defaultShow();
  undo_list->defaultShow();

  eng::Timers::instance().schedule(this, "stateUpdateSelector", 0, eng::kRepeatForever, 0, false,
                                   [this](float dt) { stateUpdateSelector(dt); });
  gai_event("UI", "Launch", "", 0);
  return true;
}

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
  if (cropView) cropView->onScreenSizeChange();
  setImageAreaRectPoint();
}

void FixScene::photoMargins(int& left, int& right, int& top, int& bottom) {
  left = 0;
  right = 0;
  top = os.getAdmobHeight();
  bottom = int(sliders[0]->position().y + DP(45));
}

void FixScene::setImageAreaRectPoint() {
  eng::Size v = visible();
  eng::Vec2 o = origin();
  imageAreaEnd = eng::Vec2(o.x + v.width, buttonZoomIn->position().y - buttonZoomIn->contentSize().height * 0.5f - DP(3));
  for (KVTSlider* s : sliders) {
    if (s->isVisible()) {
      imageAreaStart = eng::Vec2(o.x, s->position().y + 5);
      return;
    }
  }
  imageAreaStart = eng::Vec2(o.x, o.y + bottomBarBackground->contentSize().height + DP(5));
}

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
}

void FixScene::setButtonEnabled(eng::ui::Button* button, bool on, bool dim) {
  button->setEnabled(on);
  if (dim) button->setOpacity(on ? 255 : 80);
  // History and compare carry their caption along.
  if (button == buttonHistory || button == buttonCompare) {
    if (auto* caption = dynamic_cast<eng::ui::Widget*>(button->childByTag(button->tag()))) caption->setEnabled(on);
  }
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

void FixScene::hideBottomButton(bool) {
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
