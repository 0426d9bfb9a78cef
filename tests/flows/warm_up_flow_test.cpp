// The editor's background warm-up end to end through the headless host: a
// user's flow with the worker drawing during its executions saves the same
// bytes as without it; a slider press, the background and a lost context
// stop it, and the editor made after the loss starts its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_commands.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/config.h"
#include "engine/files.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "tests/flows/flow_session.h"

namespace {

using flows::session;

HeadlessHost& host() { return *session().host; }
EditorDriver& driver() { return *session().driver; }

// Frames until the warm-up is running (or not), at most `seconds` of frames.
bool waitRunning(bool running, double seconds = 5) {
  for (int i = 0; i < int(seconds * 60); ++i) {
    if (fixScene->warmUp.running() == running) return true;
    host().frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return fixScene->warmUp.running() == running;
}

// Puts a finger on the thumb of slider `slot`, moves it to `percent`, runs
// `held` with the finger still down, and lets go.
void dragHolding(int slot, int percent, const std::function<void()>& held) {
  KVTSlider* s = fixScene->sliders[slot];
  eng::Size cs = s->contentSize();
  auto at = [&](float fraction) { return host().toPixels(s->convertToWorldSpace({cs.width * fraction, cs.height * 0.5f})); };
  float lo = 0, hi = 1;
  for (int i = 0; i < 30; ++i) {
    float mid = (lo + hi) * 0.5f;
    if (s->percentAt(s->convertToWorldSpace({cs.width * mid, cs.height * 0.5f})) < percent) lo = mid;
    else hi = mid;
  }
  const eng::Vec2 from = at(float(s->percent()) / 100.0f), to = at(hi);
  host().touchDown(0, from);
  host().frames(1);
  for (int i = 1; i <= 8; ++i) {
    host().touchMove(0, from + (to - from) * (float(i) / 8));
    host().frames(1);
  }
  held();
  host().touchUp(0, to);
  host().frames(1);
}

class WarmUpFlow : public flows::FreshSessionTest {
 protected:
  // Launches the editor; with `warm`, its warm-up draws slowly enough (the
  // driver's cache of the test build answers at once) to be at work during
  // the whole flow.
  void launch(bool warm) {
    flows::endSession();
    // Two radii of each family: a warm-up of cheap programs, which a cold
    // driver cache still compiles in seconds.
    eng::config::set("gl.refuse_programs", "fixblur3,noise3");
    ASSERT_TRUE(session().driver) << "no editor";
    ASSERT_EQ(maxValidBlurRadius, 2);
    if (!warm) return;
    fixScene->warmUp.options.lowestPriority = false;
    // The worker holds after a program once `drawn` reaches holdAt, so
    // that it cannot run out of programs however slow the flow's own
    // executions are on a small machine; the flow lets it go on.
    holdAt = 2;
    fixScene->warmUp.options.onDrawn = [this](const std::string&, bool) {
      ++drawn;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      while (holdAt >= 0 && drawn >= holdAt) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    eng::config::set("gpu.background_warm_up", "1");
    ASSERT_TRUE(waitRunning(true));
  }
  // Open, remove noise, undo and redo, save: the bytes of the saved photo.
  std::vector<uint8_t> userFlow(bool warm) {
    const std::string photo = flows::writeTestPhoto("warm_up.jpg", 1600, 1200);
    host().answerPickerWith(photo);
    EXPECT_TRUE(driver().pressButton(FixScene::kTagOpen));
    host().wait(0.5);  // the open's execution
    if (warm) {
      EXPECT_TRUE(fixScene->warmUp.running()) << "not at work during the open";
    }
    EXPECT_TRUE(driver().pressButton(FixScene::kTagEffects));
    host().wait(0.6);
    EXPECT_TRUE(driver().tapMenuSet("idRemoveNoise")) << driver().lastError();
    host().wait(0.6);
    const int slot = FixScene::kSliderCount - int(fixScene->processImage->selectedSet->items.size());
    dragHolding(slot, 80, [&] {
      if (warm) {
        const int atPress = drawn;
        holdAt = -1;
        EXPECT_TRUE(waitRunning(false, 60)) << "a held slider did not stop it";
        EXPECT_LE(drawn, atPress + 1) << "more than one program after the press";
        holdAt = drawn + 1;  // started again after the release, it holds after one
      }
    });
    host().wait(0.3);  // the release's execution
    if (warm) {
      EXPECT_TRUE(waitRunning(true)) << "not started again once idle";
    }
    EXPECT_TRUE(editor::undo());
    host().wait(0.2);
    EXPECT_TRUE(editor::redo());
    host().wait(0.2);
    if (warm) {
      EXPECT_TRUE(fixScene->warmUp.running()) << "not at work during undo and redo";
      holdAt = -1;
    }
    EXPECT_TRUE(driver().pressButton(FixScene::kTagSave));
    EXPECT_TRUE(driver().waitForSave(60)) << driver().lastError();
    driver().tapDialogButton(1);
    host().wait(0.3);
    if (host().galleryPaths().empty()) return {};
    return eng::files::readBytes(host().galleryPaths().back());
  }
  void TearDown() override {
    holdAt = -1;  // a worker held by a failed test still ends
    flows::FreshSessionTest::TearDown();
    eng::config::set("gl.refuse_programs", "");
  }
  std::atomic<int> drawn{0};
  std::atomic<int> holdAt{-1};
};

TEST_F(WarmUpFlow, SavedPhotoIsTheSameWithTheWarmUpAtWork) {
  launch(false);
  const std::vector<uint8_t> without = userFlow(false);
  ASSERT_FALSE(without.empty());
  EXPECT_EQ(fixScene->warmUp.drawn(), 0);  // the headless host's default

  launch(true);
  const std::vector<uint8_t> with = userFlow(true);
  ASSERT_FALSE(with.empty());
  EXPECT_GT(fixScene->warmUp.drawn(), 0);
  EXPECT_TRUE(with == without) << "the saved photos differ: " << with.size() << " and " << without.size() << " bytes";
}

TEST_F(WarmUpFlow, BackgroundAndALostContextStopIt) {
  launch(true);
  holdAt = -1;
  const int before = drawn;
  host().enterBackground();
  EXPECT_TRUE(waitRunning(false, 60)) << "still drawing in the background";
  EXPECT_LE(drawn, before + 1);
  host().loseContext();
  host().enterForeground();
  ASSERT_TRUE(driver().waitForEditor(30));
  EXPECT_EQ(host().restarts(), 1);
  // The editor made on the new context starts a worker of its own (the old
  // one was joined with its editor).
  fixScene->warmUp.options.onDrawn = [](const std::string&, bool) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  EXPECT_TRUE(waitRunning(true));
}

}  // namespace
