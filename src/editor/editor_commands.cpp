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
  // A save still being rendered goes to the worker first, and the window
  // waits for it like for any other.
  if (fixScene) fixScene->finishSaveBeingRendered();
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

std::string inputText(InputText text) {
  using T = InputText;
  switch (text) {
    case T::None: return "";
    case T::Open: return _("idKeyOpen");
    case T::Save: return _("idKeySave");
    case T::Undo: return _("idKeyUndo");
    case T::Redo: return _("idKeyRedo");
    case T::Compare: return _("idKeyCompare");
    case T::ZoomIn: return _("idKeyZoomIn");
    case T::ZoomOut: return _("idKeyZoomOut");
    case T::ZoomFit: return _("idKeyZoomFit");
    case T::ZoomActual: return _("idKeyZoomActual");
    case T::FullScreen: return _("idKeyFullScreen");
    case T::WritePreset: return _("idKeyWritePreset");
    case T::Back: return _("idKeyBack");
    case T::Quit: return _("idKeyQuit");
    case T::Finger: return _("idMouseFinger");
    case T::Wheel: return _("idMouseWheel");
    case T::DoubleClick: return _("idMouseDoubleClick");
    case T::RightDrag: return _("idMouseRightDrag");
    case T::Drop: return _("idMouseDrop");
    case T::LeftButtonName: return _("idMouseLeftName");
    case T::WheelName: return _("idMouseWheelName");
    case T::DoubleClickName: return _("idMouseDoubleClickName");
    case T::RightDragName: return _("idMouseRightDragName");
    case T::DropName: return _("idMouseDropName");
  }
  return "";
}

namespace {

// The words of key names that keyboards of other languages print otherwise.
std::string keyWord(const std::string& word) {
  if (word == "Ctrl") return _("idKeyCtrl");
  if (word == "Shift") return _("idKeyShift");
  if (word == "Space") return _("idKeySpace");
  return word;
}

}  // namespace

std::string keyNames(const std::string& keys) {
  std::string out;
  for (size_t at = 0; at <= keys.size();) {
    size_t comma = keys.find(", ", at);
    std::string combo = keys.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!out.empty()) out += ", ";
    // "+" alone is the key, not a joint.
    if (combo == "+") {
      out += combo;
    } else {
      for (size_t from = 0;;) {
        size_t plus = combo.find('+', from);
        out += keyWord(combo.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
        if (plus == std::string::npos) break;
        out += "+";
        from = plus + 1;
      }
    }
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  return out;
}

namespace {

eng::ui::Text* keysText(const std::string& text, float size) {
  eng::ui::Text* t = eng::ui::Text::create(text, "system", size);
  t->setTextHorizontalAlignment(eng::HAlign::Left);
  t->setTextVerticalAlignment(eng::VAlign::Top);
  t->setTextColor(eng::Color4(255, 255, 255, 255));
  t->setAnchorPoint({0, 1});
  return t;
}

// The page's texts: the heading, then the key and text cell of each row.
std::vector<eng::ui::Text*> pageTexts(const eng::Node* panel) {
  std::vector<eng::ui::Text*> out;
  for (eng::Node* n : panel->children())
    if (auto* t = dynamic_cast<eng::ui::Text*>(n)) out.push_back(t);
  return out;
}

void layoutLink(FixScene& scene, float width) {
  eng::ui::Button* link = scene.keysLink.get();
  if (!link) return;
  if (link->parent() != dialog || !dialog->shown || !dialog->messageText) {
    scene.keysLink.reset();
    return;
  }
  eng::Size win = eng::Stage::instance().windowSize();
  eng::ui::Text* m = dialog->messageText;
  float messageTop = m->position().y - m->contentSize().height * 0.5f + m->textBounds().maxY();
  float h = KVTLayer::DP(64);
  link->setContentSize(eng::Size(width, h));
  link->titleRenderer()->setMaxBox(eng::Size(width - KVTLayer::DP(20), h), KVTLayer::DP(21));
  link->setPosition(win.width * 0.5f, std::min(messageTop + KVTLayer::DP(12) + h * 0.5f, win.height - h * 0.5f));
}

void layoutPage(FixScene& scene, float width) {
  eng::Node* panel = scene.keysPanel.get();
  if (!panel) return;
  if (panel->parent() != dialog || !dialog->shown || dialog->buttons.empty()) {
    scene.keysPanel.reset();
    return;
  }
  std::vector<eng::ui::Text*> texts = pageTexts(panel);
  if (texts.empty()) return;
  eng::Size win = eng::Stage::instance().windowSize();
  float left = win.width * 0.5f - width * 0.5f, top = win.height - KVTLayer::DP(10);
  eng::ui::Button* ok = dialog->buttons.back();
  float bottom = ok->position().y + ok->contentSize().height * 0.5f + KVTLayer::DP(16);

  eng::ui::Text* heading = texts[0];
  heading->setFontSize(KVTLayer::DP(24));
  heading->setMaxBox(eng::Size(width, 0), KVTLayer::DP(18));
  heading->setPosition(win.width * 0.5f, top);
  float first = top - heading->contentSize().height - KVTLayer::DP(10);

  // The largest size on a half-dp grid at which every row fits whole.
  const float gap = KVTLayer::DP(16);
  float keysWidth = 0, rowGap = 0;
  for (float dp = kKeysDesignDp;; dp -= 0.5f) {
    float size = KVTLayer::DP(dp);
    rowGap = size * 0.2f;
    float natural = 0;
    for (size_t i = 1; i + 1 < texts.size(); i += 2) {
      texts[i]->clearMaxBox();
      texts[i]->setFontSize(size);
      natural = std::max(natural, texts[i]->contentSize().width);
    }
    // The keys' column as wide as its widest entry, up to a third of the
    // page (a longer list of keys wraps after a comma).
    keysWidth = std::min(natural, width / 3);
    float used = 0;
    bool cut = false;
    for (size_t i = 1; i + 1 < texts.size(); i += 2) {
      texts[i]->setMaxBox(eng::Size(keysWidth, 0), size, eng::ui::Text::Fit::WrapThenShrink);
      texts[i + 1]->setFontSize(size);
      texts[i + 1]->setMaxBox(eng::Size(width - keysWidth - gap, 0), size, eng::ui::Text::Fit::WrapThenShrink);
      cut = cut || texts[i]->isCut() || texts[i + 1]->isCut();
      used += std::max(texts[i]->contentSize().height, texts[i + 1]->contentSize().height) + rowGap;
    }
    // Below the minimum only where the minimum does not fit (a small window).
    if ((!cut && used - rowGap <= first - bottom) || dp <= 9) break;
  }
  float y = first;
  for (size_t i = 1; i + 1 < texts.size(); i += 2) {
    texts[i]->setPosition(left, y);
    texts[i + 1]->setPosition(left + keysWidth + gap, y);
    y -= std::max(texts[i]->contentSize().height, texts[i + 1]->contentSize().height) + rowGap;
  }
}

}  // namespace

void showKeysPanel(FixScene& scene) {
  scene.keysLink.reset();
  scene.keysPanel.reset();
  if (FixScene::keysHelp.empty() || !dialog || !dialog->shown) return;
  eng::ui::Button* link = eng::ui::Button::create("");
  link->setScale9Enabled(true);
  link->setTitleText(_("idKeysTitle") + " >");
  link->setTitleFontSize(KVTLayer::DP(30));
  link->setTitleColor(eng::Color3(255, 255, 255));
  link->setTouchEnabled(true);
  link->addTouchEventListener([](eng::ui::Widget* sender, eng::ui::TouchEvent e) {
    if (e != eng::ui::TouchEvent::Ended || !fixScene) return;
    // The page's show rebuilds the dialog, which lets go of the link while
    // its touch is still being delivered.
    sender->retain();
    sender->autorelease();
    showKeys(*fixScene);
  });
  scene.keysLink = link;
  dialog->addChild(link);
  layoutKeysPanel(scene);
}

void showKeys(FixScene& scene) {
  if (!dialog || FixScene::keysHelp.empty()) return;
  dialog->show(KVTDialog::Mode::Slide, "", {_("idOK")}, [](int) { dialog->close(KVTDialog::Mode::Default); },
               "white.png");
  scene.keysLink.reset();
  eng::Node* panel = eng::Node::create();
  eng::ui::Text* heading = keysText(_("idKeysTitle"), KVTLayer::DP(24));
  heading->setTextHorizontalAlignment(eng::HAlign::Center);
  heading->setAnchorPoint({0.5f, 1});
  panel->addChild(heading);
  for (const KeyHelp& k : FixScene::keysHelp) {
    panel->addChild(keysText(k.keys.empty() ? inputText(k.gesture) : keyNames(k.keys), KVTLayer::DP(kKeysDesignDp)));
    panel->addChild(keysText(inputText(k.does), KVTLayer::DP(kKeysDesignDp)));
  }
  scene.keysPanel = panel;
  dialog->addChild(panel);
  layoutKeysPanel(scene);
}

float keysFontSize() {
  if (!fixScene || !fixScene->keysPanel) return 0;
  std::vector<eng::ui::Text*> texts = pageTexts(fixScene->keysPanel.get());
  return texts.size() > 1 ? texts[1]->drawnFontSize() : 0;
}

void layoutKeysPanel(FixScene& scene) {
  eng::Size win = eng::Stage::instance().windowSize();
  // Wide windows get a wider page: fewer wrapped rows, a larger size.
  float width = std::min(KVTLayer::DP(900), 0.94f * win.width);
  layoutLink(scene, width);
  layoutPage(scene, width);
}

}  // namespace editor
