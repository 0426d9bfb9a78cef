// The editor's layout, slider handling and button rules on a real headless
// session, checked against the numbers the screen is built from.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "gpu/process_image.h"
#include "model/catalogue.h"
#include "tests/flows/flow_session.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"
#include "widgets/kvt_layer.h"

namespace {

// Drives one editor session through direct slider events, taps and resizes, then compares
// positions, values, labels and log lines with worked numbers. A slider event goes to the scene,
// which changes the item's value, label and thumb; a release also raises the wait indicator and
// starts delayed processing. The session is not ended between tests, so each one must let its
// delayed work finish and put back what the next relies on.
HeadlessHost& host() { return *flows::session().host; }
ProcessImage* engine() { return ProcessImage::instance(); }

class Editor : public ::testing::Test {
 protected:
  // Item values survive from one test to the next in the shared session, so each is set to its
  // snapped default here. The skip returns before that loop, because without a running editor
  // there may be no items to reach. The selected set is not reset; a test that needs one selects
  // it.
  void SetUp() override {
    auto& s = flows::session();
    if (!s.driver || !s.driver->editorUp()) GTEST_SKIP() << "the headless application did not start";
    for (auto* item : engine()->fixItems->items) item->value = item->doSnap(item->defaultValue);
  }
  // An id that matches no set leaves the earlier selection standing, and the sliders are then
  // shown for that one.
  void select(const std::string& setId) {
    for (auto* set : engine()->fixItems->sets)
      if (set->id == setId) engine()->selectedSet = set;
    fixScene->showSliders(true);
    host().wait(0.2);
  }
  // A slider as the editor sees it: percent first, then the event.
  void send(int slot, int percent, eng::ui::SliderEvent e) {
    fixScene->sliders[slot]->setPercent(percent);
    // The handler is called directly, with no touch passing through the host, so a test can send
    // any event at any percent, even a Changed with no Pressed before it.
    fixScene->sliderAction(fixScene->sliders[slot], e);
  }
};

TEST_F(Editor, BottomSlotsAreCentredAndCappedAt114Dp) {
  // A 4.59-inch phone at 480 dpi: one dp is 1.95585 pixels, DP(114) 222.967.
  ASSERT_NEAR(KVTLayer::DP(1), 1.95585f, 1e-4);
  // Landscape, 1920 wide: 1920 / 5 = 384 is above the cap, so five slots of
  // 222.967 are centred on x = 960 and the bar's ends stay empty.
  host().resize(1920, 1080);
  host().wait(0.3);
  EXPECT_NEAR(fixScene->buttonSize.width, 222.967, 0.01);
  // The centres step by one slot from 960 - 2 x 222.967 = 514.067, which puts the third button on
  // the middle of the screen.
  const std::pair<eng::ui::Button*, float> slots[] = {{fixScene->buttonOpen, 514.067f},
                                                      {fixScene->buttonHistory, 737.033f},
                                                      {fixScene->buttonEffects, 960.0f},
                                                      {fixScene->buttonCompare, 1182.967f},
                                                      {fixScene->buttonSave, 1405.933f}};
  for (const auto& [button, x] : slots) {
    EXPECT_NEAR(button->position().x, x, 0.01) << "tag " << button->tag();
    EXPECT_NEAR(button->position().y, 115.395, 0.01) << "tag " << button->tag();  // half a slot + 2 dp
    EXPECT_NEAR(button->contentSize().width, 148.645, 0.01) << "tag " << button->tag();  // two thirds
  }
  EXPECT_NEAR(fixScene->barSize.height, 179.938, 0.01);  // 92 dp
  // Portrait, 1080 wide: 216 per slot is below the cap; the slots fill the width.
  host().resize(1080, 1920);
  host().wait(0.3);
  // 1080 / 5 = 216. The first centre is half a slot, 108; the third is 108 + 2 x 216 = 540 and the
  // fifth 108 + 4 x 216 = 972.
  EXPECT_FLOAT_EQ(fixScene->buttonSize.width, 216);
  EXPECT_FLOAT_EQ(fixScene->buttonOpen->position().x, 108);
  EXPECT_FLOAT_EQ(fixScene->buttonEffects->position().x, 540);
  EXPECT_FLOAT_EQ(fixScene->buttonSave->position().x, 972);
}

TEST_F(Editor, EveryPercentOfEveryItemEndsOnTheValueItsLabelShowed) {
  // A drag from the item's default to each percent: after the release the
  // value, the label, the thumb, the history entry and the save report are
  // what the label showed during the drag.
  int failures = 0;
  // Each row sets ok alongside its EXPECTs so that failures can count bad rows; at 20 the loops
  // stop, which keeps one broken rule from printing thousands of lines.
  eng::LogCapture log;
  for (FixItems::Set* set : engine()->fixItems->sets) {
    engine()->selectedSet = set;
    fixScene->showSliders(true);
    int n = int(set->items.size());
    for (int i = 0; i < n && failures < 20; ++i) {
      // Items occupy the last slots: with seven slots, a set of three uses slots 4, 5 and 6.
      int slot = FixScene::kSliderCount - n + i;
      KVTSlider* slider = fixScene->sliders[slot];
      FixItems::Item* item = set->items[size_t(i)];
      auto* label = dynamic_cast<eng::ui::Text*>(slider->childByTag(111));
      ASSERT_NE(label, nullptr);
      for (int p = 0; p <= 100 && failures < 20; ++p) {
        // The value and thumb go back to the default before the press, so each drag starts there
        // and not where the previous percent ended.
        item->value = item->doSnap(item->defaultValue);
        slider->setPercent(int(std::lround(item->value * 100.0)));
        fixScene->sliderAction(slider, eng::ui::SliderEvent::Pressed);  // on the thumb
        send(slot, p, eng::ui::SliderEvent::Changed);
        float shownValue = item->value;
        std::string shownLabel = label->string();
        // The label is the item's name, one separating character and the number; cutting off the
        // first two leaves the text the save must report.
        std::string shownNumber = shownLabel.substr(item->name.size() + 1);
        int shownPercent = slider->percent();
        fixScene->sliderAction(slider, eng::ui::SliderEvent::Released);
        std::string row = item->id + " at " + std::to_string(p);
        bool ok = true;
        ok &= item->value == shownValue;
        EXPECT_EQ(item->value, shownValue) << row;
        ok &= label->string() == shownLabel;
        EXPECT_EQ(label->string(), shownLabel) << row;
        EXPECT_EQ(slider->percent(), shownPercent) << row;
        EXPECT_EQ(shownPercent, int(std::lround(shownValue * 100.0))) << row << ": the thumb is off the value";
        if (item->primary && item->updated()) {
          // Cleared so that a report from an earlier row cannot satisfy this one.
          log.clear();
          engine()->fixItems->gaiEventSaveUpdatedItems("SliderOnSave");
          bool reported = log.contains("SliderOnSave: " + item->displayItemId() + " " + shownNumber);
          ok &= reported;
          EXPECT_TRUE(reported) << row << ": the save reports something else than " << shownNumber;
          if (item->primary && p % 10 == 3) {
            // The history entry (every tenth row: the list is rebuilt each time).
            undo_list->refresh();
            bool listed = false;
            for (eng::ui::Widget* r : undo_list->listView->items())
              for (eng::Node* cell : r->children())
                for (eng::Node* c : cell->children())
                  if (auto* t = dynamic_cast<eng::ui::Text*>(c)) listed = listed || t->string() == shownLabel;
            ok &= listed;
            EXPECT_TRUE(listed) << row << ": no history entry \"" << shownLabel << "\"";
          }
        }
        if (!ok) ++failures;
      }
      item->value = item->doSnap(item->defaultValue);
    }
  }
  // The releases above have left processing pending; once it has run, every raise of the indicator
  // must have been matched by a lowering.
  host().wait(0.2);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
}

TEST_F(Editor, ACancelledTouchPutsTheValueLabelAndThumbBack) {
  select("idLights");
  idShadows->value = 0.62f;
  // The value was written directly, so the sliders are shown again to bring the label to 0.62
  // before it is remembered.
  fixScene->showSliders(true);
  auto* label = dynamic_cast<eng::ui::Text*>(fixScene->sliders[4]->childByTag(111));
  std::string before = label->string();
  send(4, 62, eng::ui::SliderEvent::Pressed);
  send(4, 90, eng::ui::SliderEvent::Changed);
  ASSERT_FLOAT_EQ(idShadows->value, 0.90f);
  send(4, 90, eng::ui::SliderEvent::Cancelled);
  EXPECT_FLOAT_EQ(idShadows->value, 0.62f);
  EXPECT_EQ(label->string(), before);
  EXPECT_EQ(fixScene->sliders[4]->percent(), 62);
  // A tap that jumps the thumb and is cancelled goes back too.
  send(4, 20, eng::ui::SliderEvent::Pressed);
  // The press alone already moves the value, so a cancellation has to restore what was there
  // before the press, not the value at the press.
  send(4, 20, eng::ui::SliderEvent::Cancelled);
  EXPECT_FLOAT_EQ(idShadows->value, 0.62f);
  EXPECT_EQ(fixScene->sliders[4]->percent(), 62);
  EXPECT_EQ(kvt_wait_obj->showCount, 0) << "a cancellation started processing";
}

TEST_F(Editor, SlidersFillTheLowestSlots) {
  select("idVibrance");  // three items
  for (int i = 0; i < FixScene::kSliderCount; ++i) EXPECT_EQ(fixScene->sliders[i]->isVisible(), i >= 4) << i;
  // A slider's tag is its item's index in the set, not its slot: slot 4 holds item 0 and slot 6
  // item 2.
  EXPECT_EQ(fixScene->sliders[4]->tag(), 0);
  EXPECT_EQ(fixScene->sliders[6]->tag(), 2);
  EXPECT_NEAR(fixScene->sliders[5]->position().y - fixScene->sliders[6]->position().y, KVTLayer::DP(70), 1e-3);
}

// From 0.30, a drag to 40 moves 0.10 and counts half, giving 0.35, while one to 50 is far enough
// to count in full. Near either end of the range even a short move counts in full: 0.05 to 8 gives
// 0.08, and 0.95 to 93 gives 0.93.
TEST_F(Editor, TheGearHalvesMovesNearTheStartValue) {
  struct Row {
    float start;
    int drag;
    float expected;
  } rows[] = {{0.30f, 40, 0.35f}, {0.30f, 50, 0.50f}, {0.05f, 8, 0.08f}, {0.95f, 93, 0.93f}};
  select("idVibrance");  // vibrance: default 0, primary, in slot 4
  for (const Row& r : rows) {
    idVibrance->value = r.start;
    send(4, int(r.start * 100 + 0.5f), eng::ui::SliderEvent::Pressed);
    // A press can itself change the value, as a tap near the base does, so the start value is
    // written again before the drag.
    idVibrance->value = r.start;
    send(4, r.drag, eng::ui::SliderEvent::Changed);
    EXPECT_NEAR(idVibrance->value, r.expected, 1e-6) << r.start << " -> " << r.drag;
  }
  host().wait(0.2);
}

TEST_F(Editor, ATapNearTheBaseSnapsToIt) {
  select("idExposure");  // exposure: default and base 0.5, slot 3
  // Two percent from the base is pulled back to 50; the press at 54, four away, keeps its own
  // value.
  send(3, 52, eng::ui::SliderEvent::Pressed);
  EXPECT_FLOAT_EQ(idExposure->value, 0.5f);
  EXPECT_EQ(fixScene->sliders[3]->percent(), 50);
  send(3, 54, eng::ui::SliderEvent::Pressed);
  EXPECT_FLOAT_EQ(idExposure->value, 0.54f);
  send(3, 54, eng::ui::SliderEvent::Released);
  host().wait(0.2);
}

// The thumb is white at the base of 50 and pure yellow at +33; from +34 green falls, which takes
// it towards red at +50.
TEST_F(Editor, ThumbColourFollowsTheLabel) {
  select("idExposure");
  struct Row {
    int percent;
    eng::Color3 colour;
  } rows[] = {{50, {255, 255, 255}}, {83, {255, 255, 0}}, {84, {255, 246, 0}},
              // +50: 100 x 2.55 is 254.99... in double, truncated to 254.
              {100, {255, 3, 0}}};
  for (const Row& r : rows) {
    send(3, r.percent, eng::ui::SliderEvent::Changed);
    eng::Color3 c = fixScene->sliders[3]->thumb()->color();
    EXPECT_TRUE(c == r.colour) << r.percent << ": " << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  send(3, 50, eng::ui::SliderEvent::Released);
  host().wait(0.2);
}

TEST_F(Editor, ReleasesWithinTheDelayRunOneExecutionAndLeaveTheIndicatorDown) {
  select("idLights");
  eng::LogCapture log;
  send(3, 70, eng::ui::SliderEvent::Released);
  host().frames(1);
  send(4, 30, eng::ui::SliderEvent::Released);
  // Each release raises the indicator at once, though the processing waits. The single execution
  // that follows must lower it for both, or it would stay up.
  EXPECT_EQ(kvt_wait_obj->showCount, 2);
  host().wait(0.2);
  EXPECT_EQ(log.count("Base Execute Called"), 1);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
}

TEST_F(Editor, TheResetButtonReturnsToTheBase) {
  select("idLights");
  send(3, 80, eng::ui::SliderEvent::Released);
  host().wait(0.2);
  auto* reset = dynamic_cast<eng::ui::Button*>(fixScene->sliders[3]->childByTag(112));
  ASSERT_NE(reset, nullptr);
  EXPECT_TRUE(reset->isEnabled());
  EXPECT_EQ(reset->opacity(), 255);
  flows::session().driver->pixelsOf(reset);
  // This goes through the host as a real tap, so it also proves that the button can be hit where
  // it is drawn.
  host().tap(flows::session().driver->pixelsOf(reset));
  host().wait(0.2);
  EXPECT_FLOAT_EQ(idFillLight->value, 0.5f);
  EXPECT_FALSE(reset->isEnabled());
  EXPECT_EQ(reset->opacity(), 80);
}

TEST_F(Editor, TwoHidesWithinTheAnimationLeaveOneCompletion) {
  fixScene->hideBottomButton(true);
  host().wait(0.1);
  fixScene->hideBottomButton(true);
  // This is 0.3 s after the first hide but only 0.2 s after the second. A completion left over
  // from the first would have hidden the buttons by now; the one from the second comes within the
  // next 0.1 s.
  host().wait(0.2);
  EXPECT_TRUE(fixScene->buttonEffects->isVisible()) << "the first completion was not re-armed";
  host().wait(0.1);
  EXPECT_FALSE(fixScene->buttonEffects->isVisible());
  // Brings the bar back for the tests that follow and checks that the buttons can be pressed
  // again, not merely seen.
  fixScene->showBottomButton(true);
  host().wait(0.4);
  EXPECT_TRUE(fixScene->buttonEffects->isVisible());
  EXPECT_TRUE(fixScene->buttonEffects->isEnabled());
}

TEST_F(Editor, AStaleHistoryEntryChoosesNothing) {
  select("idLights");
  FixItems::Set* before = engine()->selectedSet;
  eng::ui::Widget* stale = eng::ui::Widget::create();
  stale->setTag(99);  // the list changed while the history was open
  undo_list->onItemSelected(stale);
  // Compared by pointer, so a selection that became null or moved to another set fails alike.
  EXPECT_EQ(engine()->selectedSet, before);
}

}  // namespace
