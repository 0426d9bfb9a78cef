/*
 * Works the editor as a user would: it finds the live widgets through the editor's globals, maps
 * them to surface pixels and sends touches through host_, which also passes the time.
 * waitForEditor() comes first, since the other methods need the scene in place. A method returns
 * false when its widget is missing, in many cases with the reason in error_. waitForSave()
 * differs: true says only that the save ended, and wrotePhoto_ tells whether a photo came of it.
 */
#include "hosts/headless/editor_driver.h"

#include <sys/stat.h>

#include <algorithm>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/stage.h"
#include "engine/ui/scroll.h"
#include "gpu/process_image.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"

namespace {

// Climbs to the topmost parent and compares it with the running scene, so a node that is detached
// or belongs to another scene does not count. Null gives false.
bool inScene(const eng::Node* node) {
  const eng::Node* n = node;
  while (n && n->parent()) n = n->parent();
  return n && n == eng::Stage::instance().runningScene();
}

// Both corners are converted because scaling or mirroring on the way up can change their distance
// or swap them; min and abs keep the rectangle's size positive.
eng::Rect worldRect(const eng::Node* node) {
  eng::Size s = node->contentSize();
  eng::Vec2 a = node->convertToWorldSpace({0, 0});
  eng::Vec2 b = node->convertToWorldSpace({s.width, s.height});
  return eng::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

}  // namespace

bool EditorDriver::editorUp() const {
  auto& stage = eng::Stage::instance();
  // The global alone is not enough: the scene can exist while it is still sliding in or is not the
  // one running.
  return fixScene && !stage.inTransition() && inScene(fixScene);
}

bool EditorDriver::waitForEditor(double maxSeconds) {
  bool up = host_.waitUntil([this] { return editorUp(); }, maxSeconds);
  if (!up) error_ = "the editor did not come up";
  else host_.wait(0.6);  // let the entrance animations settle
  return up;
}

// An unknown name gives -1 and leaves error_ untouched.
int EditorDriver::buttonTag(const std::string& name) {
  static const std::pair<const char*, int> names[] = {
      {"save", FixScene::kTagSave},       {"open", FixScene::kTagOpen},     {"effects", FixScene::kTagEffects},
      {"compare", FixScene::kTagCompare}, {"zoomin", FixScene::kTagZoomIn}, {"zoomout", FixScene::kTagZoomOut},
      {"history", FixScene::kTagHistory}, {"info", FixScene::kTagInfo}};
  for (const auto& [n, tag] : names)
    if (name == n) return tag;
  return -1;
}

static eng::ui::Button* buttonFor(int tag) {
  if (!fixScene) return nullptr;
  switch (tag) {
    case FixScene::kTagSave: return fixScene->buttonSave;
    case FixScene::kTagOpen: return fixScene->buttonOpen;
    case FixScene::kTagEffects: return fixScene->buttonEffects;
    case FixScene::kTagCompare: return fixScene->buttonCompare;
    case FixScene::kTagZoomIn: return fixScene->buttonZoomIn;
    case FixScene::kTagZoomOut: return fixScene->buttonZoomOut;
    case FixScene::kTagHistory: return fixScene->buttonHistory;
    case FixScene::kTagInfo: return fixScene->buttonInfo;
    default: return nullptr;
  }
}

// The centre of the node, so a tap lands well inside it whatever its anchor or scale.
eng::Vec2 EditorDriver::pixelsOf(const eng::Node* node) const {
  eng::Rect r = worldRect(node);
  return host_.toPixels({r.origin.x + r.size.width * 0.5f, r.origin.y + r.size.height * 0.5f});
}

bool EditorDriver::tapNode(const eng::Node* node) {
  if (!node) {
    error_ = "no such widget";
    return false;
  }
  host_.tap(pixelsOf(node));
  return true;
}

bool EditorDriver::pressButton(int tag) {
  eng::ui::Button* b = buttonFor(tag);
  if (!b) {
    error_ = "no button with tag " + std::to_string(tag);
    return false;
  }
  return tapNode(b);
}

bool EditorDriver::holdButton(int tag, double seconds) {
  eng::ui::Button* b = buttonFor(tag);
  if (!b) return false;
  eng::Vec2 p = pixelsOf(b);
  host_.touchDown(0, p);
  // The finger rests for the whole wait, then one more frame runs so that the editor sees the
  // release before the caller goes on.
  host_.wait(seconds);
  host_.touchUp(0, p);
  host_.frames(1);
  return true;
}

bool EditorDriver::dragSlider(int slot, int percent) {
  if (!fixScene || slot < 0 || slot >= FixScene::kSliderCount) return false;
  KVTSlider* s = fixScene->sliders[slot];
  if (!s->isVisible()) {
    error_ = "slider " + std::to_string(slot) + " is not shown";
    return false;
  }
  eng::Size cs = s->contentSize();
  // Find the track positions whose percent the slider reports as asked.
  auto at = [&](float fraction) { return s->convertToWorldSpace({cs.width * fraction, cs.height * 0.5f}); };
  // A bisection, which relies on the percent growing from left to right. Asked for 50 on an even
  // track, the first middle 0.5 reports 50, so `hi` moves there and the search goes on to its
  // left. Thirty halvings leave `hi` at the leftmost place that reaches the percent, to about a
  // billionth of the track.
  float lo = 0, hi = 1;
  for (int i = 0; i < 30; ++i) {
    float mid = (lo + hi) * 0.5f;
    if (s->percentAt(at(mid)) < percent) lo = mid;
    else hi = mid;
  }
  eng::Vec2 target = at(hi);
  // The drag starts where the slider stands now, as a finger would take hold of its knob.
  eng::Vec2 from = at(float(s->percent()) / 100.0f);
  host_.drag(host_.toPixels(from), host_.toPixels(target), 0.25);
  return true;
}

bool EditorDriver::tapMenuSet(const std::string& setId) {
  if (!fixScene || !kvt_list || !kvt_list->shown) {
    error_ = "the adjustment menu is not open";
    return false;
  }
  auto& sets = fixScene->processImage->fixItems->sets;
  int index = -1;
  for (size_t i = 0; i < sets.size(); ++i)
    if (sets[i]->id == setId) index = int(i);
  if (index < 0) {
    error_ = "no set " + setId;
    return false;
  }
  eng::ui::ListView* list = kvt_list->listView;
  eng::Node* tile = nullptr;
  // A tile's tag is the index of its set, and tiles sit one level below the list's rows.
  for (eng::ui::Widget* row : list->items())
    for (eng::Node* t : row->children())
      if (t->name() == "MainNode" && t->tag() == index) tile = t;
  if (!tile) return false;
  // Scroll until the tile is inside the list's window.
  eng::Rect view = worldRect(list);
  // Up to 21 positions, 0 to 100 in steps of 5. A tile already in view is left where it is.
  for (int p = 0; p <= 100; p += 5) {
    eng::Rect r = worldRect(tile);
    float cy = r.origin.y + r.size.height * 0.5f;
    // The centre has to be more than 2 units inside the edge, or the tap could miss the list.
    if (cy > view.minY() + 2 && cy < view.maxY() - 2) break;
    list->jumpToPercentVertical(float(p));
    list->doLayout();
    host_.frames(1);
  }
  return tapNode(tile);
}

bool EditorDriver::tapHistoryEntry(int index) {
  if (!undo_list || !undo_list->shown) {
    error_ = "the history is not open";
    return false;
  }
  // The tag alone does not settle it: only a child that is a Layout is taken as a history cell.
  for (eng::ui::Widget* row : undo_list->listView->items())
    for (eng::Node* cell : row->children())
      if (cell->tag() == index && dynamic_cast<eng::ui::Layout*>(cell)) return tapNode(cell);
  error_ = "no history entry " + std::to_string(index);
  return false;
}

bool EditorDriver::tapDialogButton(int index) {
  if (!dialog || !dialog->shown || index < 0 || index >= int(dialog->buttons.size())) {
    error_ = "no dialog button " + std::to_string(index);
    return false;
  }
  return tapNode(dialog->buttons[size_t(index)]);
}

bool EditorDriver::waitForSave(double maxSeconds) {
  // Both are needed: with no save active yet, the count is zero before the work has begun, and
  // only the dialog shows that it ended.
  bool done = host_.waitUntil([] { return os.activeSaves() == 0 && dialog && dialog->shown; }, maxSeconds);
  host_.wait(0.35);  // the dialog slides in over 0.25 s
  // Reset on each call, so an earlier save's success is not read as this one's.
  wrotePhoto_ = false;
  if (!done) {
    error_ = "the save did not complete";
    return false;
  }
  // A dialog comes up for a failed save too: only a photo that reached the
  // gallery, whole and non-empty on disk, counts as written. The bridge
  // knows the file whichever host (C++ or Java) took it into its gallery.
  const std::string saved = os.lastSavedPath;
  // Still true, because the save did end; the caller has to look at wrotePhoto_ as well.
  if (saved.empty()) {
    error_ = "the save ended without a photo written (see the log)";
    return true;
  }
  // `saved` is a copy, so the shared path can be emptied. Otherwise a later save that writes
  // nothing would be credited with this file.
  os.lastSavedPath.clear();
  struct stat st;
  // The path must lead to a regular file with at least one byte; a missing file, a folder or an
  // empty file leaves wrotePhoto_ false.
  if (::stat(saved.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    error_ = "the gallery was given " + saved + ", which is not a photo on disk";
    return true;
  }
  wrotePhoto_ = true;
  return true;
}
