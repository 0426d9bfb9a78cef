// The adjustment menu (tiles of sets under group headers) and the history
// list (the changed adjustments): what the editor puts into its two list
// popups, and what a choice does.
#include <algorithm>
#include <string>
#include <vector>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/ui/scroll.h"
#include "gpu/process_image.h"
#include "i18n/language_store.h"
#include "widgets/kvt_list.h"

namespace {

using eng::ui::Layout;
using eng::ui::ListView;
using eng::ui::Text;
using eng::ui::Widget;

// Gap between tiles side by side and between rows when the list height is worked out. It is not
// scaled by DP.
constexpr float kItemsMargin = 30;

eng::Size windowSize() { return eng::Stage::instance().windowSize(); }

// Lists the set's items by name and adds the value to those that were changed. With the separator
// ", ", an untouched A and a B at 5 give "A, B 5".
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
  // The header takes touches but passes them on, so that a drag begun on it can still reach the
  // list around it.
  header->setTouchEnabled(true);
  header->setPropagateTouchEvents(true);
  header->setContentSize(size);
  eng::NineSlice* frame = eng::NineSlice::create("");
  frame->setAnchorPoint({0, 0});
  frame->setContentSize(size);
  Text* text = makeText(caption, fontSize, {255, 255, 255, 255}, eng::HAlign::Center, eng::VAlign::Bottom);
  // The text area is as large as the frame, so the alignment alone puts the caption in the middle
  // and at the bottom.
  text->setTextAreaSize(size);
  text->setPosition(size.width * 0.5f, size.height * 0.5f);
  frame->addChild(text);
  header->addChild(frame);
  return header;
}

// The common base of the menu and history tiles: a stretched white picture at 220 of 255, so
// slightly see-through. The caller still has to set the anchor, the listener and the tag that
// tells which entry was chosen.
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
  // The height stays 0 until finishList knows the content. The width counts already: the builders
  // read it back to size their rows, so this function must run before them. A window 1000 wide
  // with a fraction of 0.9 gives rows 900 wide.
  list->setContentSize(eng::Size(fraction * win.width, 0));
  float e = scene->buttonEffects->contentSize().height;
  list->setPosition(win.width * 0.5f, e * 0.5f + KVTLayer::DP(5) + scene->firstButtonPosition.y);
  // The builders append rows, so those of an earlier run have to go first or they would show up
  // twice.
  list->removeAllItems();
}

// Gives the list its final size once the rows are in: the full window width, and the height of the
// content up to the room left above the buttons and the ad. In a window 1000 high with 200 taken,
// content of 300 gives 300 and content of 950 gives 800, the rest being reached by scrolling.
void finishList(FixScene* scene, ListView* list, float contentHeight) {
  eng::Size win = windowSize();
  float e = scene->buttonEffects->contentSize().height;
  float available = win.height - (e * 0.5f + float(os.getAdmobHeight()) + KVTLayer::DP(5) + scene->firstButtonPosition.y);
  list->setContentSize(eng::Size(win.width, contentHeight < available ? contentHeight : available));
  list->doLayout();
}

// Adds up the real heights, as the box styles mix headers of 50 DP with rows of 125 DP. Heights of
// 50, 125 and 125 make 300, plus two gaps of 30, so 360. The test for an empty list matters
// because n is unsigned and 0 - 1 would wrap round to a huge number.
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
    // Two tiles and one gap fill the row: at a width of 900 each tile is 435 wide and the second
    // starts at 465.
    float c = (rowWidth - kItemsMargin) * 0.5f;
    for (size_t j = 0; j < 2; ++j) {
      // An odd number of sets leaves one tile in the last row, which is narrowed to that tile so
      // that no empty half remains: five sets give rows of two, two and one.
      if (k + j >= sets.size()) {
        row->setContentSize(eng::Size(c, DP125));
        break;
      }
      FixItems::Set* set = sets[k + j];
      Layout* tile = makeTile(eng::Size(c, DP125), j == 0 ? 0 : c + kItemsMargin, 0);
      tile->setName("MainNode");
      tile->setAnchorPoint({0, 0});
      // The popup is captured as a pointer because the menu and the history share this builder,
      // and a touch must reach the one that owns the tile.
      tile->addTouchEventListener([popup](Widget* sender, eng::ui::TouchEvent e) { popup->selectedItemEvent(sender, e); });
      // The counter belongs to the caller and runs on from call to call, so tags are not restarted
      // per group: groups of three and four sets get 0 to 2 and 3 to 6.
      tile->setTag(tag++);
      Text* title = makeText(set->name, KVTLayer::DP(21), {0, 0, 0, 255}, eng::HAlign::Center, eng::VAlign::Center);
      title->setName("SubmenuText");
      title->setAnchorPoint({0.5f, 1});
      title->setTextAreaSize(eng::Size(c, KVTLayer::DP(30)));
      title->setPosition(c * 0.5f, DP125);
      tile->addChild(title);
      Text* body = makeText(setText(set, "\n"), KVTLayer::DP(16), {70, 70, 70, 255}, eng::HAlign::Center, eng::VAlign::Center);
      body->setName("SlideText");
      body->setAnchorPoint({0.5f, 1});
      // The body gets the height the title leaves over and starts at the title's lower edge, moved
      // up by 4 DP.
      body->setTextAreaSize(eng::Size(c, DP125 - title->contentSize().height));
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
  // A tag outside the list leaves the selection as it was. The lookup depends on `sets` having the
  // order in which the builders walk the groups, since that is how the tags were counted.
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
        // updateList recognises the box style by this name and then puts one item on a line.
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

// The history with one entry per changed item, where the box style has one per changed set.
// Choosing an entry selects the set the item belongs to.
void FixScene::initializeHistoryMenuFlat() {
  undo_list->initialize(
      [this] {
        ListView* list = undo_list->listView;
        placeList(this, list, 0.8f);
        eng::Size win = windowSize();
        float listWidth = list->contentSize().width;
        // Two columns in a window wider than 640 DP, otherwise one.
        size_t q = win.width > DP(640) ? 2 : 1;
        std::vector<FixItems::Item*> entries = processImage->fixItems->getUpdatedItems(false);
        eng::Size rowSize(listWidth - DP(20), DP(70));
        list->pushBackCustomItem(makeHeader(_("idHistory"), rowSize, DP(30), nullptr));
        for (size_t r = 0; r < entries.size(); r += q) {
          Layout* row = Layout::create();
          row->setTouchEnabled(true);
          row->setPropagateTouchEvents(true);
          row->setContentSize(rowSize);
          // A row of 780 gives one column the full 780, and two columns 375 each with the gap of
          // 30 between them.
          float c = (rowSize.width - kItemsMargin * float(q - 1)) / float(q);
          float x = 0;
          for (size_t j = 0; j < q; ++j, x += c + kItemsMargin) {
            if (r + j >= entries.size()) {
              // Reached with two columns and an odd number of entries: one entry is left, so the
              // row shrinks to the width of one cell.
              row->setContentSize(eng::Size(float(entries.size() - r) * c, DP(70)));
              break;
            }
            FixItems::Item* item = entries[r + j];
            Layout* cell = makeTile(eng::Size(c, DP(70)), x, 0);
            cell->setAnchorPoint({0, 0});
            cell->addTouchEventListener([](Widget* sender, eng::ui::TouchEvent e) { undo_list->selectedItemEvent(sender, e); });
            // The tag is the entry's position in getUpdatedItems(false). The choice callback makes
            // the same call and looks the tag up there, so the two calls must keep the same
            // argument.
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
            label->setPosition(c * 0.5f, DP(70) * 0.5f);
            cell->addChild(label);
            row->addChild(cell, 0);
          }
          list->pushBackCustomItem(row);
        }
        size_t n = list->items().size();
        // Header and rows are all 70 DP high here, so the count is enough: a header and three rows
        // make four times 70 DP plus three gaps.
        finishList(this, list, DP(70) * float(n) + kItemsMargin * float(n > 0 ? n - 1 : 0));
      },
      [this](Widget* entry) {
        std::vector<FixItems::Item*> items = processImage->fixItems->getUpdatedItems(false);
        int tag = entry->tag();
        // The list may have changed while the history was open: a stale
        // entry chooses nothing.
        if (tag >= 0 && tag < int(items.size())) processImage->selectedSet = items[size_t(tag)]->set;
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
            // A last row that is not full keeps its whole width here, with its tile at the left,
            // unlike the rows of the box style.
            for (size_t j = 0; j < q && k + j < group->sets.size(); ++j) {
              FixItems::Set* set = group->sets[k + j];
              Layout* tile = makeTile(eng::Size(c, DP(70)), float(j) * (c + kItemsMargin), 0);
              tile->setAnchorPoint({0, 0});
              tile->addTouchEventListener([](Widget* s, eng::ui::TouchEvent e) { kvt_list->selectedItemEvent(s, e); });
              // Counts on across the groups, as chooseSetOfTile expects.
              tile->setTag(tag++);
              Text* title = makeText(set->name, DP(22), {0, 0, 0, 255}, eng::HAlign::Center, eng::VAlign::Center);
              title->setName("SubmenuText");
              title->setTextAreaSize(eng::Size(c, DP(50)));
              title->setPosition(c * 0.5f, DP(70) - DP(23));
              tile->addChild(title);
              std::string names;
              // Names without values at this point; buttonAction calls updateList before the menu
              // is shown, and that adds the values of changed items.
              for (size_t i = 0; i < set->items.size(); ++i) names += (i ? ", " : "") + set->items[i]->name;
              Text* body = makeText(names, DP(18), {70, 70, 70, 255}, eng::HAlign::Center, eng::VAlign::Center);
              body->setName("SlideText");
              body->setTextAreaSize(eng::Size(c, DP(40)));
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

// Reuses the tiles of the box menu for the changed sets. A tag is here an index into
// getUpdatedSets(), not into all sets, which is why the choice has its own lookup instead of
// chooseSetOfTile.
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

// Refreshes the tile texts in place by walking the rows in the order in which they were built: g
// is the current group and s the index of the row's first set within it. The row names "MainGroup"
// and "MainMenu" and the child name "SlideText" must therefore match those the builders give.
void FixScene::updateList(ListView* listView) {
  std::string separator = listView->name() == "MenuBox" ? "\n" : ", ";
  auto& groups = processImage->fixItems->groups;
  size_t g = 0, s = 0;
  bool firstHeader = true;
  for (Widget* item : listView->items()) {
    if (item->name() == "MainGroup") {
      // g already stands at the first group, so the first header does not move it on.
      if (!firstHeader) ++g;
      firstHeader = false;
      s = 0;
    } else if (item->name() == "MainMenu") {
      size_t k = 0;
      for (eng::Node* tile : item->children()) {
        // Tiles beyond the present groups or sets keep their text instead of reading past the end.
        if (g < groups.size() && s + k < groups[g]->sets.size()) {
          if (auto* text = dynamic_cast<Text*>(tile->childByName("SlideText")))
            text->setString(setText(groups[g]->sets[s + k], separator));
        }
        ++k;
      }
      // Moves on by the tiles the row really holds, so one and two columns both work: five sets in
      // two columns start their rows at 0, 2 and 4.
      s += k;
    }
  }
}
