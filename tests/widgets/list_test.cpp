#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/controls.h"
#include "engine/ui/scroll.h"
#include "tests/widgets/widget_fixture.h"
#include "widgets/kvt_list.h"

namespace {

using eng::ui::TouchEvent;

// A list popup filled the way the editor fills its menus: rows of a fixed
// height, the list at the bottom centre, at most `room` high.
class ListTest : public widget_test::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    if (IsSkipped()) return;
    list = popup(KVTList::create(root));
    list->initialize([this] { build(); }, [this](eng::ui::Widget* w) { events.push_back("item " + std::to_string(w->tag())); },
                     [this] { events.push_back("close"); }, "cross_white.png");
    list->defaultShow();
    step(1.0 / 60);
  }

  void build() {
    ++refreshes;
    eng::ui::ListView* lv = list->listView;
    lv->removeAllItems();
    float w = window().width;
    for (int i = 0; i < rows; ++i) {
      auto* row = eng::ui::Layout::create();
      row->setContentSize(eng::Size(w * 0.8f, 150));
      row->setTouchEnabled(true);
      row->setPropagateTouchEvents(true);
      row->setTag(i);
      row->addTouchEventListener([this](eng::ui::Widget* s, TouchEvent e) { list->selectedItemEvent(s, e); });
      lv->pushBackCustomItem(row);
    }
    float content = rows * 150.0f + 30.0f * (rows - 1);
    lv->setContentSize(eng::Size(w, std::min(content, room)));
    lv->setPosition(w * 0.5f, 300);
    lv->doLayout();
  }

  void open() {
    list->refresh();
    list->show();
  }

  // Distance of the inner container from its top position.
  float scrolledFromTop() {
    eng::ui::Layout* inner = list->listView->innerContainer();
    return std::fabs(inner->position().y + inner->contentSize().height - list->listView->contentSize().height);
  }

  KVTList* list = nullptr;
  int rows = 12;
  float room = 1200;
  int refreshes = 0;
  std::vector<std::string> events;
};

TEST_F(ListTest, ItemTapSelectsThenClosesThenHides) {
  rows = 3;
  open();
  step(0.3);
  eng::Vec2 item = list->listView->itemAt(1)->convertToWorldSpace(eng::Vec2(20, 20));
  tap(item);
  EXPECT_EQ(events, (std::vector<std::string>{"item 1", "close"}));
  EXPECT_FALSE(list->shown);
  // Still on screen while it shrinks away, hidden after 0.135 s.
  EXPECT_TRUE(list->container->isVisible());
  step(0.15);
  EXPECT_FALSE(list->container->isVisible());
  EXPECT_FALSE(list->background->isVisible());
  EXPECT_EQ(editorTaps, 0);
  // Closed: taps reach the editor again, and closing again reports nothing.
  tap(eng::Vec2(50, 1800));
  EXPECT_EQ(editorTaps, 1);
  list->close();
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(ListTest, FrameIgnoresTapsWhileOpening) {
  open();
  eng::Vec2 dimmed(50, 1850);  // above the list, on the dimming picture
  step(0.1);
  tap(dimmed);
  EXPECT_TRUE(list->shown);
  tap(list->closeButton->convertToWorldSpace(eng::Vec2(5, 5)));
  EXPECT_TRUE(list->shown);
  EXPECT_EQ(editorTaps, 0);  // the dimming picture still keeps them from the editor
  step(0.2);
  tap(dimmed);
  EXPECT_FALSE(list->shown);
  EXPECT_EQ(events, std::vector<std::string>{"close"});
}

TEST_F(ListTest, CloseButtonSitsUnderTheList) {
  open();
  step(0.3);
  EXPECT_EQ(list->closeButton->position(), eng::Vec2(540, 300 - KVTLayer::DP(50)));
  eng::Size cs = list->closeButton->contentSize();
  tap(list->closeButton->convertToWorldSpace(eng::Vec2(cs.width * 0.5f, cs.height * 0.5f)));
  EXPECT_FALSE(list->shown);
}

TEST_F(ListTest, ScrollHintAtTheTop) {
  open();
  EXPECT_LT(scrolledFromTop(), 1.0f);
  step(1.0 / 60);
  // Jumped to the middle of its range ...
  eng::ui::ScrollView* lv = list->listView;
  float range = lv->innerContainer()->contentSize().height - lv->contentSize().height;
  ASSERT_GT(range, 100);
  EXPECT_NEAR(scrolledFromTop(), range * 0.5f, 2.0f);
  // ... and is back at its start once the 0.5 s scroll after 0.0625 s is over.
  step(0.6);
  EXPECT_LT(scrolledFromTop(), 1.0f);
}

TEST_F(ListTest, NoScrollHintWhenScrolledAway) {
  list->refresh();
  list->listView->jumpToBottom();
  float before = scrolledFromTop();
  ASSERT_GT(before, 50);
  list->show();
  step(0.7);
  EXPECT_NEAR(scrolledFromTop(), before, 1.0f);
}

TEST_F(ListTest, RotationCoversNewWindowAndRefreshesOnce) {
  open();
  step(0.3);
  int before = refreshes;
  rotateTo(1920, 1080, 480);
  list->onScreenSizeChange();
  EXPECT_EQ(refreshes, before + 1);
  eng::Rect dim = widget_test::worldBox(list->background);
  EXPECT_NEAR(dim.minX(), 0, 0.5f);
  EXPECT_NEAR(dim.minY(), 0, 0.5f);
  EXPECT_NEAR(dim.size.width, 1920, 0.5f);
  EXPECT_NEAR(dim.size.height, 1080, 0.5f);
  EXPECT_EQ(list->contentSize(), eng::Size(1920, 1080));
  EXPECT_EQ(list->position(), eng::Vec2(960, 540));
}

}  // namespace
