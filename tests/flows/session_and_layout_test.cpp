// The user's work across processes, the layout across window sizes and the
// live preview of a drag, end to end through the headless host: real scene,
// real touches, real files. Each test launches sessions of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/config.h"
#include "engine/files.h"
#include "engine/stage.h"
#include "engine/texture.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "i18n/language_store.h"
#include "photo/session_store.h"
#include "photo/working_photo.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_toast.h"
#include "zoom/pinch_zoom.h"

namespace {

using flows::Session;
using flows::session;

HeadlessHost& host() { return *session().host; }
EditorDriver& driver() { return *session().driver; }
ProcessImage* engine() { return ProcessImage::instance(); }

std::vector<float> values() {
  std::vector<float> v;
  for (FixItems::Item* item : engine()->fixItems->items) v.push_back(item->value);
  return v;
}

bool allDefaults() {
  for (FixItems::Item* item : engine()->fixItems->items)
    if (item->value != item->doSnap(item->defaultValue)) return false;
  return true;
}

std::string toastText() { return toast && toast->label ? toast->label->string() : ""; }

// The sessions of one test program share its process: the working photo
// of the last one would still be in memory. A new process has none.
void forgetProcessMemory() { photo::working().useAppPicture(""); }

// Each test launches its own sessions: one a test before it left running
// (the editor tests share theirs) ends first.
class OwnSessionsTest : public flows::FreshSessionTest {
 protected:
  void SetUp() override { flows::endSession(); }
};

class SessionFlow : public OwnSessionsTest {};

// Launch, open, adjust, end the process without closing; the next launch
// has the same photo with the same values and says so. After a save the
// launch after that starts on the onboarding picture.
TEST_F(SessionFlow, AKilledSessionComesBackWithItsPhotoAndValuesUntilSaved) {
  std::string data = eng::test::freshDir("flow-kept-data");
  std::string photoPath = flows::writeTestPhoto("kept.jpg", 1600, 1200);
  std::vector<float> adjusted;
  std::string setId;
  {
    Session& s = session(1080, 1920, 480, data);
    if (!s.driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
    EXPECT_FALSE(photo::sessionStore().kept());  // the onboarding picture is nobody's work
    host().answerPickerWith(photoPath);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
    host().wait(0.5);
    ASSERT_TRUE(driver().dragSlider(6, 85));
    host().wait(0.5);
    adjusted = values();
    setId = engine()->selectedSet->id;
    ASSERT_FALSE(allDefaults());
    // The bytes as opened, not the working copy.
    EXPECT_EQ(eng::files::readBytes(photo::sessionStore().photoPath()), eng::files::readBytes(photoPath));
  }
  flows::endSession();  // no close, no save: as a kill
  forgetProcessMemory();

  {
    Session& s = session(1080, 1920, 480, data);
    ASSERT_TRUE(s.driver && driver().editorUp());
    host().wait(0.5);
    ASSERT_NE(os.loadedImage, nullptr);
    EXPECT_EQ(os.openedWidth, 1600);
    EXPECT_EQ(os.openedHeight, 1200);
    EXPECT_EQ(imageTexture->pixelWidth(), 1600);
    EXPECT_EQ(imageTexture->pixelHeight(), 1200);
    EXPECT_EQ(values(), adjusted);
    EXPECT_EQ(engine()->selectedSet->id, setId);
    EXPECT_EQ(toastText(), _("idSessionRestored"));
    EXPECT_TRUE(fixScene->buttonHistory->isEnabled());
    EXPECT_EQ(kvt_wait_obj->showCount, 0);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
    ASSERT_TRUE(driver().waitForSave());
    ASSERT_TRUE(driver().lastSaveWrotePhoto());
    EXPECT_FALSE(photo::sessionStore().kept());
  }
  flows::endSession();
  forgetProcessMemory();

  {
    Session& s = session(1080, 1920, 480, data);
    ASSERT_TRUE(s.driver && driver().editorUp());
    host().wait(0.5);
    EXPECT_NE(imageTexture->pixelHeight(), 1200);  // the onboarding picture
    EXPECT_TRUE(allDefaults());
    EXPECT_NE(toastText(), _("idSessionRestored"));
  }
}

// A save clears the kept session, but the next change keeps the photo and
// its values again: open, adjust, save, adjust again, end without closing.
TEST_F(SessionFlow, ChangesAfterASaveAreKeptAgain) {
  std::string data = eng::test::freshDir("flow-after-save-data");
  std::string photoPath = flows::writeTestPhoto("after_save.jpg", 1200, 800);
  std::vector<float> adjusted;
  {
    Session& s = session(1080, 1920, 480, data);
    if (!s.driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
    host().answerPickerWith(photoPath);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
    host().wait(0.5);
    ASSERT_TRUE(driver().dragSlider(6, 80));
    host().wait(0.5);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
    ASSERT_TRUE(driver().waitForSave());
    ASSERT_TRUE(driver().lastSaveWrotePhoto());
    EXPECT_FALSE(photo::sessionStore().kept()) << "a saved photo would come back";
    ASSERT_TRUE(driver().tapDialogButton(1));  // Cancel: the saved dialog goes
    host().wait(0.5);
    ASSERT_TRUE(driver().dragSlider(6, 30));
    host().wait(0.5);
    adjusted = values();
    EXPECT_TRUE(photo::sessionStore().kept()) << "the change after the save is not kept";
    EXPECT_EQ(eng::files::readBytes(photo::sessionStore().photoPath()), eng::files::readBytes(photoPath));
  }
  flows::endSession();  // no close, no second save: as a kill
  forgetProcessMemory();

  {
    Session& s = session(1080, 1920, 480, data);
    ASSERT_TRUE(s.driver && driver().editorUp());
    host().wait(0.5);
    EXPECT_EQ(imageTexture->pixelWidth(), 1200);
    EXPECT_EQ(imageTexture->pixelHeight(), 800);
    EXPECT_EQ(values(), adjusted);
    EXPECT_EQ(toastText(), _("idSessionRestored"));
  }
}

// A photo opened over a kept one replaces it; a failed open (the
// placeholder) keeps nothing.
TEST_F(SessionFlow, AnotherPhotoReplacesTheKeptOneAndAFailedOpenClearsIt) {
  Session& s = session(1080, 1920, 480);
  if (!s.driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
  struct Size { int w, h; };
  for (Size size : {Size{800, 600}, Size{640, 960}}) {
    // One at a time: each test photo is written into a fresh folder.
    std::string p = flows::writeTestPhoto("photo.jpg", size.w, size.h);
    host().answerPickerWith(p);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
    host().wait(0.5);
    EXPECT_EQ(eng::files::readBytes(photo::sessionStore().photoPath()), eng::files::readBytes(p));
  }
  std::string bad = eng::test::freshDir("flow-bad") + "bad.jpg";
  ASSERT_TRUE(eng::files::writeAtomic(bad, "not a photo"));
  host().answerPickerWith(bad);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.5);
  EXPECT_FALSE(photo::sessionStore().kept());
  ASSERT_TRUE(driver().tapDialogButton(0));
  host().wait(0.5);
}

// ---------------------------------------------------------------------------
// Window sizes

struct Rect {
  float left, bottom, right, top;
};

Rect photoRect() {
  eng::Sprite* s = engine()->displayNode();
  float w = float(s->texture()->pixelWidth()) * std::abs(s->scaleX());
  float h = float(s->texture()->pixelHeight()) * std::abs(s->scaleY());
  return {s->position().x - w / 2, s->position().y - h / 2, s->position().x + w / 2, s->position().y + h / 2};
}

// The area the layout leaves the photo, in view coordinates (y up).
Rect photoArea() {
  int l, r, t, b;
  fixScene->photoMargins(l, r, t, b);
  eng::Size win = eng::Stage::instance().windowSize();
  return {float(l), float(b), win.width - float(r), win.height - float(t)};
}

// Flings and spring-backs run on the real clock: frames until the image
// rests inside its limits. A fling keeps the limits it started with, so a
// zoom step during it can take a second spring-back.
void settle() {
  host().frames(2);  // a spring-back starts in the frame after the change
  EXPECT_TRUE(host().waitUntil(
      [] {
        DynamicZoomControl& c = mPinchZoomListener->control;
        c.updatePanLimits();
        return !c.flingActive && !c.panOutsideLimits();
      },
      20));
}

void zoomOutToOne() {
  for (int i = 0; i < 12 && mPinchZoomListener->control.state.zoom > 1; ++i) {
    ASSERT_TRUE(driver().pressButton(FixScene::kTagZoomOut));
  }
}

void expectWholeAndCentred(const std::string& row) {
  ASSERT_FLOAT_EQ(mPinchZoomListener->control.state.zoom, 1.0f) << row;
  Rect p = photoRect(), a = photoArea();
  EXPECT_GE(p.left, a.left - 0.5f) << row;
  EXPECT_LE(p.right, a.right + 0.5f) << row;
  EXPECT_GE(p.bottom, a.bottom - 0.5f) << row;
  EXPECT_LE(p.top, a.top + 0.5f) << row;
  EXPECT_NEAR((p.left + p.right) / 2, (a.left + a.right) / 2, 0.5f) << row;
  EXPECT_NEAR((p.bottom + p.top) / 2, (a.bottom + a.top) / 2, 0.5f) << row;
  // Fitted: it touches the area's edges along one axis.
  bool fills = std::abs((p.right - p.left) - (a.right - a.left)) < 1 || std::abs((p.top - p.bottom) - (a.top - a.bottom)) < 1;
  EXPECT_TRUE(fills) << row;
  // Nothing under the sliders: every shown slider's track ends below it.
  for (KVTSlider* s : fixScene->sliders)
    if (s->isVisible()) {
      EXPECT_LE(s->position().y + KVTLayer::DP(35), p.bottom + 0.5f) << row;
    }
}

class ResizeFlow : public OwnSessionsTest {};

// A zoomed, panned photo through the sizes a phone's rotation and a desktop
// window go through: after every size change the layout is the new window's,
// the pan stays within its limits, and back at zoom 1 (by the buttons or by
// a pinch, which is what the wheel does) the photo is whole and centred in
// its area above the sliders.
TEST_F(ResizeFlow, ThePhotoIsFittedAndCentredInItsAreaAtEverySize) {
  Session& s = session(1080, 1920, 240);
  if (!s.driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
  for (const char* name : {"landscape.jpg", "portrait.jpg"}) {
    bool landscape = name[0] == 'l';
    host().answerPickerWith(flows::writeTestPhoto(name, landscape ? 1600 : 900, landscape ? 1200 : 1400));
    ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
    host().wait(0.5);
    struct Size { int w, h; };
    int k = 0;
    for (Size size : {Size{540, 960}, Size{1400, 900}, Size{800, 1100}, Size{1920, 1080}}) {
      std::string row = std::string(name) + " " + std::to_string(size.w) + "x" + std::to_string(size.h);
      SCOPED_TRACE(row);
      // Zoomed and panned to the left before the window changes.
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(driver().pressButton(FixScene::kTagZoomIn));
      Rect a = photoArea();
      eng::Vec2 mid = host().toPixels({(a.left + a.right) / 2, (a.bottom + a.top) / 2});
      host().drag(mid, {mid.x - 150, mid.y + 60}, 0.3);
      host().wait(0.2);  // still gliding when the window changes
      host().resize(size.w, size.h);
      host().wait(0.5);
      settle();
      eng::Size win = eng::Stage::instance().windowSize();
      ASSERT_EQ(int(win.width), size.w);
      ASSERT_EQ(int(win.height), size.h);
      // The layout follows: the bar spans the window, the sliders too.
      EXPECT_FLOAT_EQ(fixScene->bottomBarBackground->contentSize().width, float(size.w));
      EXPECT_NEAR(fixScene->sliders[6]->position().x, size.w / 2.0f, 0.5f);
      EXPECT_GT(mPinchZoomListener->control.state.zoom, 1.5f);  // the zoom is kept
      DynamicZoomControl& c = mPinchZoomListener->control;
      c.updatePanLimits();
      EXPECT_FALSE(c.panOutsideLimits()) << c.state.panX << " " << c.state.panY << " x " << c.panMinX << ".."
                                         << c.panMaxX << " y " << c.panMinY << ".." << c.panMaxY << " fling "
                                         << c.flingActive;
      if (k++ % 2 == 0) {
        zoomOutToOne();
      } else {
        // The wheel's pinch: fingers closing around the photo's centre.
        Rect p = photoRect();
        host().pinch(host().toPixels({(p.left + p.right) / 2, (p.bottom + p.top) / 2}), 300, 20, 0.3);
      }
      host().wait(0.5);
      settle();
      expectWholeAndCentred(row);
      host().screenshot(eng::test::outputPath("flow_resize_" + std::string(landscape ? "l" : "p") + "_" +
                                              std::to_string(size.w) + "x" + std::to_string(size.h) + ".png"));
    }
    host().resize(1080, 1920);
    host().wait(0.5);
  }
}

// ---------------------------------------------------------------------------
// Live preview

// Executions the editor ran, each timed by its live-preview bookkeeping.
int executions() { return fixScene->livePreview.count(); }

class LivePreviewFlow : public OwnSessionsTest {};

// A set whose last execution took under 30 ms follows the drag, at most once
// a frame, and still processes once after the release; a set not measured
// yet or slower processes only after the release.
TEST_F(LivePreviewFlow, CheapSetsFollowTheDragSlowOnesWaitForTheRelease) {
  Session& s = session(1080, 1920, 480);
  if (!s.driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
  // A small photo: one execution takes a few ms even on a software GPU.
  host().answerPickerWith(flows::writeTestPhoto("small.jpg", 160, 120));
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.5);
  const FixItems::Set* set = engine()->selectedSet;
  // The first draws of a program compile it (a software GPU compiles at
  // first use): one release first, so the rows measure processing alone.
  for (int percent : {70, 5, 90, 30}) {
    ASSERT_TRUE(driver().dragSlider(6, percent));
    host().wait(0.3);
  }
  // The budget decides, against what the set's last execution measured; a
  // budget above or below any measurement makes the rows independent of
  // this machine's speed.
  struct Row {
    const char* name;
    bool measured;
    double budgetMs;
    bool live;
  };
  // The last row keeps the real budget: the set's own last measurement
  // decides, and the drag must then do what that decision says (this test
  // asserts no speed; the measured time goes into the test's record).
  for (Row row : {Row{"not measured", false, 1e9, false}, Row{"cheap", true, 1e9, true},
                  Row{"slow", true, 0.001, false}, Row{"real budget", true, LivePreview::kLiveBudgetMs, false}}) {
    SCOPED_TRACE(row.name);
    eng::config::set("editor.live_preview_ms", std::to_string(row.budgetMs));
    if (!row.measured) fixScene->livePreview.forget(set);
    bool real = row.budgetMs == LivePreview::kLiveBudgetMs;
    if (real) {
      row.live = fixScene->livePreview.cheap(set);
      ::testing::Test::RecordProperty("real_budget_last_ms", std::to_string(fixScene->livePreview.lastMs(set)));
      ::testing::Test::RecordProperty("real_budget_live", row.live ? "yes" : "no");
    }
    int before = executions();
    // A 0.5 s drag: 30 frames of moves, then the release.
    KVTSlider* slider = fixScene->sliders[6];
    eng::Size cs = slider->contentSize();
    eng::Vec2 from = host().toPixels(slider->convertToWorldSpace({cs.width * float(slider->percent()) / 100, cs.height / 2}));
    // Each row drags the other way from where the last one left the thumb.
    float target = slider->percent() > 50 ? 0.1f : 0.9f;
    eng::Vec2 to = host().toPixels(slider->convertToWorldSpace({cs.width * target, cs.height / 2}));
    host().touchDown(1, from);
    for (int f = 1; f <= 30; ++f) {
      host().touchMove(1, from + (to - from) * (float(f) / 30));
      host().frames(1);
    }
    int during = executions() - before;
    // Measured again at every preview: on a loaded machine a set can turn
    // slow during the drag, and then stops following it.
    if (!real) {
      EXPECT_TRUE(FixScene::executeOnSliderMove == row.live);
    }
    host().touchUp(1, to);
    host().wait(0.3);
    int after = executions() - before - during;
    if (row.live) {
      EXPECT_GE(during, real ? 1 : 10);  // it follows
      EXPECT_LE(during, 31);  // at most one a frame
    } else {
      EXPECT_EQ(during, 0);
    }
    EXPECT_EQ(after, 1);  // the release's execution, as before
    EXPECT_FALSE(FixScene::executeOnSliderMove);
    EXPECT_EQ(kvt_wait_obj->showCount, 0);
    EXPECT_GE(fixScene->livePreview.lastMs(set), 0);  // the release measured the set
  }
  eng::config::set("editor.live_preview_ms", "30");
}

}  // namespace

// ---------------------------------------------------------------------------
// A real kill: a child process of this test program opens a photo, adjusts
// it, says so and runs on until SIGKILL ends it; the next launch here finds
// its work.

namespace {

constexpr const char* kChildDirEnv = "ORVELLA_KILLED_CHILD_DIR";

// Runs only in the child (started with the variable set): never returns.
TEST(KilledChild, AdjustsAPhotoAndRunsUntilKilled) {
  const char* dir = std::getenv(kChildDirEnv);
  if (!dir) GTEST_SKIP() << "run by SessionFlow.ARealKill only";
  std::string data = dir;
  Session& s = session(1080, 1920, 480, data + "data/");
  if (!s.driver || !driver().editorUp()) std::_Exit(3);
  host().answerPickerWith(flows::writeTestPhoto("child.jpg", 1200, 900));
  if (!driver().pressButton(FixScene::kTagOpen)) std::_Exit(4);
  host().wait(0.5);
  if (!driver().dragSlider(6, 20)) std::_Exit(5);
  host().wait(0.5);
  std::string line;
  for (float v : values()) line += std::to_string(v) + " ";
  eng::files::writeAtomic(data + "ready", line);
  for (;;) host().frames(1);  // busy until the kill
}

}  // namespace

TEST_F(SessionFlow, ARealKillLosesNothing) {
  std::string dir = eng::test::freshDir("flow-killed");
  ::mkdir((dir + "data").c_str(), 0755);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv(kChildDirEnv, dir.c_str(), 1);
    ::execl("/proc/self/exe", "test_flows", "--gtest_filter=KilledChild.*", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  bool ready = false;
  for (int i = 0; i < 1800 && !ready; ++i) {  // up to three minutes on a loaded machine
    ready = eng::files::exists(dir + "ready");
    int status = 0;
    if (!ready && ::waitpid(pid, &status, WNOHANG) == pid) FAIL() << "the child ended first: " << status;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(ready) << "the child never got its photo adjusted";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::string childValues = eng::files::readText(dir + "ready");

  Session& s = session(1080, 1920, 480, dir + "data/");
  ASSERT_TRUE(s.driver && driver().editorUp());
  host().wait(0.5);
  std::string line;
  for (float v : values()) line += std::to_string(v) + " ";
  EXPECT_EQ(line, childValues);
  EXPECT_EQ(imageTexture->pixelWidth(), 1200);
  EXPECT_EQ(imageTexture->pixelHeight(), 900);
  EXPECT_EQ(toastText(), _("idSessionRestored"));
}
