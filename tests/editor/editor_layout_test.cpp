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

HeadlessHost& host() { return *flows::session().host; }
ProcessImage* engine() { return ProcessImage::instance(); }

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = flows::session();
    if (!s.driver || !s.driver->editorUp()) GTEST_SKIP() << "the headless application did not start";
    for (auto* item : engine()->fixItems->items) item->value = item->doSnap(item->defaultValue);
  }
  void select(const std::string& setId) {
    for (auto* set : engine()->fixItems->sets)
      if (set->id == setId) engine()->selectedSet = set;
    fixScene->showSliders(true);
    host().wait(0.2);
  }
  // A slider as the editor sees it: percent first, then the event.
  void send(int slot, int percent, eng::ui::SliderEvent e) {
    fixScene->sliders[slot]->setPercent(percent);
    fixScene->sliderAction(fixScene->sliders[slot], e);
  }
};

TEST_F(Editor, BottomSlotsAreCentredAndCappedAt114Dp) {
  float w = eng::Stage::instance().visibleSize().width;
  float s = std::min(w / 5, KVTLayer::DP(114));
  EXPECT_FLOAT_EQ(fixScene->buttonSize.width, s);
  EXPECT_FLOAT_EQ(fixScene->firstButtonPosition.x, w * 0.5f - s * 2.5f + s * 0.5f);
  EXPECT_FLOAT_EQ(fixScene->firstButtonPosition.y, s * 0.5f + KVTLayer::DP(2));
  EXPECT_FLOAT_EQ(fixScene->buttonSave->position().x, fixScene->firstButtonPosition.x + 4 * s);
  EXPECT_FLOAT_EQ(fixScene->buttonOpen->contentSize().width, s / 1.5f);
  EXPECT_FLOAT_EQ(fixScene->barSize.height, KVTLayer::DP(92));
}

TEST_F(Editor, SlidersFillTheLowestSlots) {
  select("idVibrance");  // three items
  for (int i = 0; i < FixScene::kSliderCount; ++i) EXPECT_EQ(fixScene->sliders[i]->isVisible(), i >= 4) << i;
  EXPECT_EQ(fixScene->sliders[4]->tag(), 0);
  EXPECT_EQ(fixScene->sliders[6]->tag(), 2);
  EXPECT_NEAR(fixScene->sliders[5]->position().y - fixScene->sliders[6]->position().y, KVTLayer::DP(70), 1e-3);
}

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
    idVibrance->value = r.start;
    send(4, r.drag, eng::ui::SliderEvent::Changed);
    EXPECT_NEAR(idVibrance->value, r.expected, 1e-6) << r.start << " -> " << r.drag;
  }
  host().wait(0.2);
}

TEST_F(Editor, ATapNearTheBaseSnapsToIt) {
  select("idExposure");  // exposure: default and base 0.5, slot 3
  send(3, 52, eng::ui::SliderEvent::Pressed);
  EXPECT_FLOAT_EQ(idExposure->value, 0.5f);
  EXPECT_EQ(fixScene->sliders[3]->percent(), 50);
  send(3, 54, eng::ui::SliderEvent::Pressed);
  EXPECT_FLOAT_EQ(idExposure->value, 0.54f);
  send(3, 54, eng::ui::SliderEvent::Released);
  host().wait(0.2);
}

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
  host().wait(0.2);
  EXPECT_TRUE(fixScene->buttonEffects->isVisible()) << "the first completion was not re-armed";
  host().wait(0.1);
  EXPECT_FALSE(fixScene->buttonEffects->isVisible());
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
  EXPECT_EQ(engine()->selectedSet, before);
}

}  // namespace
