#include "editor/editor_commands.h"

#include <algorithm>
#include <cstdlib>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/font.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "gpu/process_image.h"
#include "i18n/language_store.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"
#include "widgets/kvt_toast.h"
#include "zoom/pinch_zoom.h"

namespace editor {

namespace {

FixItems* model() { return fixScene && fixScene->processImage ? fixScene->processImage->fixItems : nullptr; }

EditSnapshot currentSnapshot(FixScene& scene) {
  return EditSnapshot::of(*scene.processImage->fixItems, scene.processImage->selectedSet);
}

// Puts a step on screen: values, the set's sliders, their labels and
// colours, the history badge and buttons, and one processing run.
void show(FixScene& scene, const EditSnapshot& step) {
  ProcessImage* engine = scene.processImage;
  if (FixItems::Set* set = step.applyTo(*engine->fixItems)) engine->selectedSet = set;
  if (scene.slidersShown) scene.showSliders(true);
  scene.historyBadge->setString(engine->fixItems->getUpdatedCount());
  scene.updateHistoryAndCompareAvailability();
  scene.requestExecution();
}

bool waitShown() { return kvt_wait_obj && kvt_wait_obj->shown; }

// A list popup is on screen. `shown` alone does not say it: the first
// layout's default show leaves it set with the frame hidden.
bool listOpen(const KVTList* list) { return list && list->shown && list->container && list->container->isVisible(); }

}  // namespace

void restartHistory(FixScene& scene, bool saved) {
  scene.undoStack.restart(currentSnapshot(scene));
  scene.savedEdits = currentSnapshot(scene);
  if (!saved) {
    for (size_t i = 0; i < scene.savedEdits.values.size(); ++i)
      scene.savedEdits.values[i] = scene.processImage->fixItems->items[i]->defaultValue;
  }
}

void recordStep(FixScene& scene) { scene.undoStack.record(currentSnapshot(scene)); }

bool canUndo() { return fixScene && fixScene->undoStack.canUndo(); }
bool canRedo() { return fixScene && fixScene->undoStack.canRedo(); }

namespace {

// Undo and redo show the set where the change they take back or make again
// was made: the step with the higher index. A step that only chose another
// set in the history goes back to the set it left.
bool move(bool back) {
  if (!fixScene || popupOpen()) return false;
  UndoStack& stack = fixScene->undoStack;
  const EditSnapshot* from = stack.current();
  EditSnapshot left = from ? *from : EditSnapshot();
  const EditSnapshot* to = back ? stack.undo() : stack.redo();
  if (!to) return false;
  EditSnapshot step = *to;
  if (back && !step.sameValues(left)) step.set = left.set;
  eng::log(back ? "undo" : "redo");
  show(*fixScene, step);
  return true;
}

}  // namespace

bool undo() { return move(true); }
bool redo() { return move(false); }

bool hasUnsavedEdits() {
  FixItems* items = model();
  return items && !EditSnapshot::of(*items, nullptr).sameValues(fixScene->savedEdits);
}

bool popupOpen() { return (dialog && dialog->shown) || listOpen(kvt_list) || listOpen(undo_list); }

bool back() {
  if (!fixScene) return false;
  if (dialog && dialog->shown) {
    // Dismissing the close question keeps the window, as Cancel does.
    fixScene->closeAfterSave = nullptr;
    dialog->close(KVTDialog::Mode::Default);
    return true;
  }
  for (KVTList* list : {kvt_list, undo_list}) {
    if (listOpen(list)) {
      list->close();
      return true;
    }
  }
  return false;
}

void askBeforeClosing(std::function<void()> close) {
  if (!fixScene || !hasUnsavedEdits()) {
    close();
    return;
  }
  // The edits on screen are the ones being written: closing waits for that
  // save as it always does.
  FixItems* items = model();
  if (os.activeSaves() > 0 && EditSnapshot::of(*items, nullptr).sameValues(fixScene->savingEdits)) {
    close();
    return;
  }
  dialog->show(KVTDialog::Mode::Slide, _("idUnsavedEdits"), {_("idSave"), _("idDiscard"), _("idCancel")},
               [close](int index) {
                 dialog->close(KVTDialog::Mode::Default);
                 if (index == 1) close();
                 if (index != 0 || !fixScene) return;
                 fixScene->closeAfterSave = close;
                 // A save that could not start (nothing to read back) leaves
                 // the window open.
                 if (!pressButton(FixScene::kTagSave) || os.activeSaves() == 0) fixScene->closeAfterSave = nullptr;
               },
               "white.png");
}

bool pressButton(int tag) {
  if (!fixScene || popupOpen()) return false;
  // Under the wait indicator (an open, a save, a processing run) only the
  // zoom steps go on: the rest would start a flow inside another.
  if (waitShown() && tag != FixScene::kTagZoomIn && tag != FixScene::kTagZoomOut) return false;
  eng::ui::Button* button = nullptr;
  switch (tag) {
    case FixScene::kTagSave: button = fixScene->buttonSave; break;
    case FixScene::kTagOpen: button = fixScene->buttonOpen; break;
    case FixScene::kTagEffects: button = fixScene->buttonEffects; break;
    case FixScene::kTagCompare: button = fixScene->buttonCompare; break;
    case FixScene::kTagZoomIn: button = fixScene->buttonZoomIn; break;
    case FixScene::kTagZoomOut: button = fixScene->buttonZoomOut; break;
    case FixScene::kTagHistory: button = fixScene->buttonHistory; break;
    case FixScene::kTagInfo: button = fixScene->buttonInfo; break;
    default: return false;
  }
  if (!button || !button->isEnabled() || !button->isVisible()) return false;
  fixScene->buttonAction(button, eng::ui::TouchEvent::Ended);
  return true;
}

void compare(bool down) {
  if (!fixScene) return;
  eng::ui::Button* button = fixScene->buttonCompare;
  bool& held = fixScene->compareHeld;
  if (down) {
    if (held || popupOpen() || !button->isEnabled()) return;
    held = true;
    fixScene->buttonAction(button, eng::ui::TouchEvent::Began);
  } else if (held) {
    // Only the release of a press that started here ends a compare.
    held = false;
    fixScene->buttonAction(button, eng::ui::TouchEvent::Ended);
  }
}

namespace {

// Zoom `z` where the user can see it: within the limits, the pan held by
// the limits of that zoom (centred at the fit), no fling carrying it on.
void zoomTo(float z, bool centre) {
  if (!fixScene || popupOpen() || !mPinchZoomListener || !fixScene->buttonZoomIn->isEnabled()) return;
  DynamicZoomControl& c = mPinchZoomListener->control;
  c.flingActive = false;
  c.state.zoom = z;
  c.limitZoom();
  c.updatePanLimits();
  if (centre) {
    c.state.panX = (c.panMinX + c.panMaxX) * 0.5f;
    c.state.panY = (c.panMinY + c.panMaxY) * 0.5f;
  } else {
    c.state.panX = std::clamp(c.state.panX, c.panMinX, c.panMaxX);
    c.state.panY = std::clamp(c.state.panY, c.panMinY, c.panMaxY);
  }
  mPinchZoomListener->updateSprite();
}

float actualPixelsZoom() {
  float base = mPinchZoomListener ? mPinchZoomListener->baseScaleX : 0;
  return base > 0 ? 1.0f / base : 1.0f;
}

}  // namespace

void zoomToFit() { zoomTo(1.0f, true); }
void zoomToActualPixels() { zoomTo(actualPixelsZoom(), false); }

void toggleFitAndActualPixels() {
  if (!mPinchZoomListener) return;
  if (mPinchZoomListener->control.state.zoom > 1.0f + 1e-3f) zoomToFit();
  else zoomToActualPixels();
}

bool isOverPhoto(eng::Vec2 p) {
  if (!fixScene || popupOpen()) return false;
  // Above the topmost visible slider, or above the bar when they are down.
  return p.y > fixScene->imageAreaStart.y;
}

bool scrollOpenList(float notches) {
  for (KVTList* list : {kvt_list, undo_list}) {
    if (!listOpen(list) || !list->listView) continue;
    eng::ui::ListView* view = list->listView;
    eng::ui::Layout* inner = view->innerContainer();
    float top = std::min(0.0f, view->contentSize().height - inner->contentSize().height);
    // Three rows of the flat style per notch, as desktop lists scroll.
    float y = inner->position().y - notches * KVTLayer::DP(70) * 1.5f;
    inner->setPosition(inner->position().x, std::clamp(y, top, 0.0f));
    return true;
  }
  return false;
}

void tell(Notice notice) {
  if (!fixScene || !toast) return;
  std::string text = notice == Notice::UriCopied ? _("idUriCopied") : _("idNoOpener");
  eng::Size v = eng::Stage::instance().visibleSize();
  eng::Vec2 from(v.width * 0.5f, fixScene->imageAreaStart.y + KVTLayer::DP(40));
  toast->showToast(text, eng::Color3(255, 255, 255), from, {from.x, from.y + KVTLayer::DP(50)}, 2.5f, 0.25f);
}

std::string displayPath(const std::string& uri, const std::string& home) {
  const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return uri;
  std::string path = uri.substr(scheme.size());
  if (!home.empty() && home != "/" && path.compare(0, home.size(), home) == 0 &&
      (path.size() == home.size() || path[home.size()] == '/'))
    path = "~" + path.substr(home.size());
  return path;
}

std::string folderUri(const std::string& uri) {
  const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return "";
  size_t slash = uri.find_last_of('/');
  if (slash < scheme.size()) return "";  // "file://x.jpg" names no folder
  return uri.substr(0, slash + 1);
}

bool offersFolder(const std::string& uri) { return FixScene::offerShowInFolder && !folderUri(uri).empty(); }

std::string savedMessage(const std::string& uri) {
  const char* home = std::getenv("HOME");
  std::string text = _("idPhotoSaved");
  if (!folderUri(uri).empty()) text += "\n" + displayPath(uri, home ? home : "");
  return text;
}

std::vector<std::string> savedButtons(const std::string& uri) {
  if (offersFolder(uri)) return {_("idShare"), _("idShowInFolder"), _("idCancel")};
  return {_("idShare"), _("idCancel")};
}

void showKeysPanel(FixScene& scene) {
  scene.keysPanel.reset();
  if (FixScene::keysHelp.empty() || !dialog || !dialog->shown) return;
  eng::ui::Text* text = eng::ui::Text::create(FixScene::keysHelp, "system", KVTLayer::DP(18));
  text->setTextHorizontalAlignment(eng::HAlign::Left);
  text->setTextVerticalAlignment(eng::VAlign::Top);
  text->setTextColor(eng::Color4(255, 255, 255, 255));
  text->setAnchorPoint({0.5f, 1});
  scene.keysPanel = text;
  dialog->addChild(text);
  layoutKeysPanel(scene);
}

void layoutKeysPanel(FixScene& scene) {
  eng::ui::Text* text = scene.keysPanel.get();
  // The next show of the dialog took the panel away with its other children.
  if (!text || text->parent() != dialog || !dialog->shown || !dialog->messageText) {
    scene.keysPanel.reset();
    return;
  }
  eng::Size win = eng::Stage::instance().windowSize();
  float width = std::min(KVTLayer::DP(640), 0.92f * win.width);
  // From below the window's top edge down to just above the message: the
  // largest size at which the whole list fits there, down to 9 dp.
  eng::ui::Text* message = dialog->messageText;
  float top = win.height - KVTLayer::DP(12);
  float bottom = message->position().y + message->contentSize().height * 0.5f + KVTLayer::DP(12);
  eng::TextStyle style;
  style.font = "system";
  style.box = eng::Size(width, 0);
  float size = KVTLayer::DP(9);
  for (int dp = 18; dp >= 9; --dp) {
    size = KVTLayer::DP(float(dp));
    style.size = size;
    if (eng::font::measure(FixScene::keysHelp, style).height <= top - bottom) break;
  }
  text->setFontSize(size);
  text->setTextAreaSize(eng::Size(width, std::max(0.0f, top - bottom)));
  text->setPosition(win.width * 0.5f, top);
}

}  // namespace editor
