/*
 * Checks the modal popups KVTDialog and KVTWait in a 1080 x 1920 window, with one fixture for
 * each. The dialog tests show a message, step the clock until its animation is over and then tap.
 * A button press arrives through the callback, while a tap that gets past the popup raises
 * editorTaps, so the two together tell who took a touch. The wait tests follow its count of nested
 * requests and what it draws and blocks. On rotation the window is turned first and
 * onScreenSizeChange called after it, so that the new size is the one laid out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/log.h"
#include "tests/widgets/widget_fixture.h"
#include "widgets/kvt_dialog.h"

namespace {

using widget_test::WidgetTest;

class DialogTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    if (IsSkipped()) return;
    dialog = popup(KVTDialog::create(root));
  }
  void showAbout(Mode mode = Mode::Slide) {
    dialog->show(mode, "Orvella by Kivent Technologies", {"kivent.example >", "Privacy Policy >", "OK"},
                 [this](int i) { pressed.push_back(i); }, "white.png");
  }
  // World position of the middle of button i, converted from the button's own coordinates. The
  // result includes the dialog's current offset, so take it only once a slide has ended.
  eng::Vec2 buttonCentre(int i) {
    return dialog->buttons[i]->convertToWorldSpace(
        eng::Vec2(dialog->buttons[i]->contentSize().width * 0.5f, dialog->buttons[i]->contentSize().height * 0.5f));
  }
  KVTDialog* dialog = nullptr;
  std::vector<int> pressed;
};

TEST_F(DialogTest, LayoutOnAPhone) {
  showAbout();
  step(0.3);
  ASSERT_EQ(dialog->buttons.size(), 3u);
  const float dp90 = KVTLayer::DP(90);
  for (size_t i = 0; i < 3; ++i) {
    // 0.8 x 1080 is narrower than DP(450) = 880.11.
    EXPECT_NEAR(dialog->buttons[i]->contentSize().width, 864, 0.01f);
    // 136.9 is DP(70): 70 x 1.9558, the scale factor of this window.
    EXPECT_NEAR(dialog->buttons[i]->contentSize().height, 136.9f, 0.05f);
    EXPECT_EQ(dialog->buttons[i]->tag(), int(i));
  }
  EXPECT_NEAR(dp90, 176.02f, 0.01f);
  // The first button is 176.02 + 58.67 = 234.7 below the message; the buttons after it follow at
  // steps of 176.02.
  EXPECT_NEAR(dialog->messageText->position().y - dialog->buttons[0]->position().y, dp90 + KVTLayer::DP(30), 0.01f);
  EXPECT_NEAR(dialog->buttons[0]->position().y - dialog->buttons[1]->position().y, dp90, 0.01f);
  EXPECT_EQ(dialog->position(), eng::Vec2(0, 0));
}

TEST_F(DialogTest, MessageAloneSitsBelowCentre) {
  dialog->show(Mode::Instant, "Saved", {}, [](int) {}, "white.png");
  // DP(15) is 29.34, which puts the text at about y 930.7.
  EXPECT_NEAR(dialog->messageText->position().y, 960 - KVTLayer::DP(15), 0.01f);
  EXPECT_EQ(dialog->messageText->position().x, 540);
}

// Shown, it keeps every touch from the editor; a button reports its index
// and leaves the closing to the owner; closed, the editor gets touches again.
TEST_F(DialogTest, ModalUntilClosed) {
  showAbout();
  step(0.3);
  // This point misses the buttons: 864 wide and centred in 1080, they start at x 108.
  tap(eng::Vec2(30, 30));
  EXPECT_EQ(editorTaps, 0);
  tap(buttonCentre(1));
  EXPECT_EQ(pressed, std::vector<int>{1});
  EXPECT_TRUE(dialog->shown);
  dialog->close(Mode::Default);
  step(0.3);
  tap(eng::Vec2(30, 30));
  EXPECT_EQ(editorTaps, 1);
  // Still the one press from before the close.
  EXPECT_EQ(pressed.size(), 1u);
}

TEST_F(DialogTest, DefaultModeSlidesInAndOut) {
  dialog->show(Mode::Default, "Hello", {"OK"}, [](int) {}, "white.png");
  EXPECT_EQ(dialog->mode, Mode::Slide);
  // Checked before any step: the dialog starts one full window height below its place.
  EXPECT_EQ(dialog->position(), eng::Vec2(0, -1920));
  step(0.25);
  EXPECT_EQ(dialog->position(), eng::Vec2(0, 0));
  dialog->close(Mode::Default);
  // Caught halfway, which shows that the close is animated and not a jump.
  step(0.1);
  EXPECT_LT(dialog->position().y, 0);
  EXPECT_GT(dialog->position().y, -1920);
  step(0.2);
  EXPECT_EQ(dialog->position(), eng::Vec2(0, -1920));
  // The dimming is checked later than the slide, 0.6 s after the close against 0.3 s.
  step(0.3);
  EXPECT_EQ(dialog->background->opacity(), 0);
}

// After a fade-out the dialog stays in place, transparent: its buttons must
// not answer taps any more.
TEST_F(DialogTest, FadedOutButtonsDoNotAnswer) {
  showAbout(Mode::Fade);
  step(0.5);
  // Taken while the dialog is up, so the later tap lands exactly where the button was.
  eng::Vec2 ok = buttonCentre(2);
  dialog->close(Mode::Default);
  step(0.6);
  tap(ok);
  EXPECT_TRUE(pressed.empty());
  EXPECT_EQ(editorTaps, 1);
}

// A button whose callback shows the next message replaces itself.
TEST_F(DialogTest, CallbackMayShowTheNextMessage) {
  // The inner show runs while the old button is still reporting its tap, so replacing the buttons
  // must not break the call in progress.
  dialog->show(Mode::Instant, "First", {"Next"},
               [this](int) { dialog->show(Mode::Instant, "Second", {"A", "B"}, [](int) {}, "white.png"); },
               "white.png");
  step(1.0 / 60);
  tap(buttonCentre(0));
  step(1.0 / 60);
  // Two and not three: the second message's buttons replace the first one's instead of joining
  // them.
  EXPECT_EQ(dialog->buttons.size(), 2u);
  EXPECT_EQ(dialog->messageText->string(), "Second");
}

TEST_F(DialogTest, RotationRelaysTheDialog) {
  showAbout();
  step(0.3);
  rotateTo(1920, 1080, 480);
  dialog->onScreenSizeChange();
  EXPECT_EQ(dialog->contentSize(), eng::Size(1920, 1080));
  // The turned window keeps its diagonal and so its scale factor, but 0.8 x 1920 = 1536 now
  // exceeds DP(450) = 880.11, so the limit decides the width.
  EXPECT_NEAR(dialog->buttons[0]->contentSize().width, KVTLayer::DP(450), 0.01f);
  EXPECT_EQ(dialog->buttons[0]->position().x, 960);
  eng::Rect dim = widget_test::worldBox(dialog->background);
  EXPECT_NEAR(dim.size.width, 1920, 0.5f);
  EXPECT_NEAR(dim.size.height, 1080, 0.5f);
}

// ---------------------------------------------------------------- KVTWait

class WaitTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    if (IsSkipped()) return;
    wait = popup(KVTWait::create(root, "loader.png"));
  }
  bool attached() const { return wait->parent() == root; }
  KVTWait* wait = nullptr;
};

TEST_F(WaitTest, CountsNestedRequests) {
  // Each row: a call, then the count, shown and attached.
  struct Row {
    char call;  // 's' show, 'h' hide
    int count;
    bool up;
  };
  // The rows run in order on one object, so each count builds on the row before it.
  const Row rows[] = {
      {'h', 0, false},  // hide without show stays at 0
      {'s', 1, true}, {'s', 2, true}, {'h', 1, true},  // still up after one of two hides
      {'h', 0, false}, {'h', 0, false}, {'s', 1, true}, {'h', 0, false},
  };
  // Created ahead of the loop so that it sees the log output of all eight calls.
  eng::LogCapture log;
  int line = 0;
  for (const Row& r : rows) {
    if (r.call == 's') wait->show(true, true, 1.0f);
    else wait->hide();
    step(1.0 / 60);
    EXPECT_EQ(wait->showCount, r.count) << "row " << line;
    EXPECT_EQ(wait->shown, r.up) << "row " << line;
    EXPECT_EQ(attached(), r.up) << "row " << line;
    ++line;
  }
  EXPECT_EQ(log.count("Show wait"), 3);
  // Hides that find the count at 0 are logged too: two of these five change nothing.
  EXPECT_EQ(log.count("Hide wait"), 5);
}

TEST_F(WaitTest, SpinsAndDims) {
  wait->show(true, true, 1.0f);
  step(0.5);
  // A quarter turn in 0.5 s, which is 180 degrees per second.
  EXPECT_NEAR(wait->spinner->rotation(), 90, 1.0f);
  EXPECT_TRUE(wait->background->isVisible());
  EXPECT_EQ(wait->background->opacity(), 160);
  EXPECT_EQ(wait->spinner->position(), centre());
  EXPECT_NEAR(wait->spinner->contentSize().width, KVTLayer::DP(120), 0.01f);
}

TEST_F(WaitTest, StillHalfSizeUndimmedIndicatorStillBlocks) {
  wait->show(false, false, 0.5f);
  // Read after show, so the comparison covers only the time in which the indicator must stand
  // still.
  float r = wait->spinner->rotation();
  step(0.5);
  EXPECT_EQ(wait->spinner->rotation(), r);
  EXPECT_EQ(wait->spinner->scale(), 0.5f);
  EXPECT_FALSE(wait->background->isVisible());
  tap(eng::Vec2(30, 30));
  EXPECT_EQ(editorTaps, 0);
  wait->hide();
  // No step in between: hiding lets touches through at once.
  tap(eng::Vec2(30, 30));
  EXPECT_EQ(editorTaps, 1);
}

TEST_F(WaitTest, RotationRecentres) {
  wait->show(true, true, 1.0f);
  rotateTo(1920, 1080, 480);
  wait->onScreenSizeChange();
  EXPECT_EQ(wait->spinner->position(), eng::Vec2(960, 540));
  eng::Rect dim = widget_test::worldBox(wait->background);
  EXPECT_NEAR(dim.size.width, 1920, 0.5f);
  EXPECT_NEAR(dim.size.height, 1080, 0.5f);
}

}  // namespace
