// Widgets driven by scripted touches through the router, on a running
// scene, as a finger would: buttons, sliders, list views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/node.h"
#include "engine/object.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/touch.h"
#include "engine/ui/controls.h"
#include "engine/ui/scroll.h"
#include "tests/support/gl_test.h"

namespace {

using eng::TouchRouter;
using eng::Vec2;
using eng::ui::SliderEvent;
using eng::ui::TouchEvent;
using Events = std::vector<TouchEvent>;

// Widgets live on a running scene without a surface, and time comes from a virtual clock that
// moves only when a helper advances it, so drags and glides repeat exactly. TearDown puts back the
// surface and the real clock for the tests that follow.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = eng::Stage::instance().surface();
    eng::Stage::instance().setSurface(nullptr);  // no drawing needed
    eng::Stage::instance().reset();
    scene_ = eng::Scene::create();
    eng::Stage::instance().runScene(scene_);
    eng::clock::useVirtual(true);
  }
  void TearDown() override {
    eng::Stage::instance().reset();
    eng::Stage::instance().setSurface(saved_);
    eng::clock::useVirtual(false);
  }
  TouchRouter& router() { return TouchRouter::instance(); }
  // No move is sent between the two, so a tapped widget reports Began and Ended without a Moved.
  void tap(Vec2 p) {
    router().touchBegan(1, p);
    router().touchEnded(1, p);
  }
  // One finger from `from` to `to` in `moves` steps, 16 ms apart.
  void drag(Vec2 from, Vec2 to, int moves, bool release = true) {
    router().touchBegan(1, from);
    for (int i = 1; i <= moves; ++i) {
      // Time passes between moves but no frame runs, so whatever advances by frames stands still
      // until frames() or Stage::frame() is called.
      eng::clock::advanceVirtual(0.016);
      // The steps are even and the last one lands on `to`: from x 300 to 320 in 2 moves gives 310,
      // then 320.
      router().touchMoved(1, from + (to - from) * (float(i) / moves));
    }
    if (release) router().touchEnded(1, to);
  }
  // Clock and frame delta advance by the same 1/60 s, so frames(240) is four seconds for code that
  // uses either.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      eng::clock::advanceVirtual(1.0 / 60);
      eng::Stage::instance().frame(1.0f / 60);
    }
  }
  eng::Surface* saved_ = nullptr;
  eng::Scene* scene_ = nullptr;
};

// The handler keeps the plain `events` pointer, so the vector has to outlive the button or at
// least its touches.
eng::ui::Button* button(eng::Node* parent, Events* events) {
  eng::ui::Button* b = eng::ui::Button::create("");
  b->setContentSize({100, 50});
  b->setPosition(200, 200);  // anchor at the centre: x 150..250, y 175..225
  b->addTouchEventListener([events](eng::ui::Widget*, TouchEvent e) { events->push_back(e); });
  parent->addChild(b);
  return b;
}

TEST_F(WidgetTest, ButtonEndedInsideCancelledOutside) {
  struct Row { const char* name; Vec2 down, up; Events want; };
  // Where the touch goes down decides whether there are events at all: "miss" starts outside and
  // gets none though it ends inside. Where it goes up decides between Ended and Cancelled. "edge
  // counts" uses two opposite corners of the 100 x 50 area, so the border belongs to the button.
  const Row rows[] = {
      {"tap", {200, 200}, {200, 200}, {TouchEvent::Began, TouchEvent::Ended}},
      {"slide off", {200, 200}, {400, 200}, {TouchEvent::Began, TouchEvent::Moved, TouchEvent::Cancelled}},
      {"slide within", {160, 180}, {240, 220}, {TouchEvent::Began, TouchEvent::Moved, TouchEvent::Ended}},
      {"miss", {100, 200}, {200, 200}, {}},
      {"edge counts", {150, 175}, {250, 225}, {TouchEvent::Began, TouchEvent::Moved, TouchEvent::Ended}},
  };
  for (const Row& r : rows) {
    Events ev;
    eng::ui::Button* b = button(scene_, &ev);
    router().touchBegan(1, r.down);
    // Sending a move for equal points would make the plain tap expect a Moved.
    if (!(r.down == r.up)) router().touchMoved(1, r.up);
    router().touchEnded(1, r.up);
    EXPECT_EQ(ev, r.want) << r.name;
    EXPECT_FALSE(b->isHighlighted()) << r.name;
    // The next row puts a button in the same place, and this one's handler points at `ev`, which
    // ends with the row.
    b->removeFromParent();
  }
}

TEST_F(WidgetTest, DisabledHiddenOrCoveredButtonsTakeNoTouch) {
  Events ev;
  eng::ui::Button* b = button(scene_, &ev);
  b->setEnabled(false);
  tap({200, 200});
  b->setEnabled(true);
  b->setVisible(false);
  tap({200, 200});
  b->setVisible(true);
  // A swallowing widget drawn above it takes the touch first.
  Events top;
  // Same rectangle as the first button, so only the z order set next decides which of them gets
  // the tap.
  eng::ui::Button* cover = button(scene_, &top);
  cover->setLocalZOrder(1);
  tap({200, 200});
  // Covers three taps: while disabled, while hidden and while covered.
  EXPECT_TRUE(ev.empty());
  EXPECT_EQ(top, (Events{TouchEvent::Began, TouchEvent::Ended}));
  cover->removeFromParent();
  tap({200, 200});
  EXPECT_EQ(ev, (Events{TouchEvent::Began, TouchEvent::Ended}));
}

TEST_F(WidgetTest, HandlerThatRemovesItsButtonIsSafe) {
  eng::ui::Button* b = eng::ui::Button::create("");
  b->setContentSize({100, 50});
  b->setPosition(200, 200);
  int ended = 0;
  b->addTouchEventListener([&ended](eng::ui::Widget* w, TouchEvent e) {
    if (e != TouchEvent::Ended) return;
    ++ended;
    w->removeFromParent();  // the last reference goes with it
  });
  scene_->addChild(b);
  // Leaves the scene's reference as the last one, so the removal in the handler destroys the
  // button while its touch is still being delivered.
  eng::AutoreleasePool::drain();
  tap({200, 200});
  // Finds no button any more, which keeps the count at 1.
  tap({200, 200});
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(router().listenerCount(), 0u);
}

TEST_F(WidgetTest, WidgetTakesTouchesAgainAfterBeingReAttached) {
  Events ev;
  eng::ui::Button* b = button(scene_, &ev);
  // Holds the button across the removal, which would otherwise drop the scene's reference. Once it
  // is a child again, this extra one is given back.
  b->retain();
  b->removeFromParent();  // cleanup: its listener goes
  tap({200, 200});
  EXPECT_TRUE(ev.empty());
  scene_->addChild(b);
  b->release();
  tap({200, 200});
  EXPECT_EQ(ev, (Events{TouchEvent::Began, TouchEvent::Ended}));
}

// A slider 200 wide centred at (300, 100): the track spans x 200..400.
struct SliderLog {
  std::vector<std::pair<SliderEvent, int>> events;  // with the percent at the time
  // The handler captures `this`, so the log must outlive the slider's use of it. The percent is
  // read inside the handler because a later event would change it.
  void attach(eng::ui::Slider* s) {
    s->addEventListener([this](eng::ui::Slider* sl, SliderEvent e) { events.emplace_back(e, sl->percent()); });
  }
};

eng::ui::Slider* slider(eng::Node* parent) {
  eng::ui::Slider* s = eng::ui::Slider::create("", "");
  s->setContentSize({200, 20});
  s->setPosition(300, 100);
  parent->addChild(s);
  return s;
}

TEST_F(WidgetTest, SliderEventOrderAndPercent) {
  using P = std::pair<SliderEvent, int>;
  eng::ui::Slider* s = slider(scene_);
  SliderLog log;
  log.attach(s);
  // Percent is the distance along the track, cut to a whole number: (250 - 200) / 200 = 25, and in
  // the next move (351 - 200) / 200 = 75.5, which gives 75.
  router().touchBegan(1, {250, 100});
  router().touchMoved(1, {351, 104});
  router().touchMoved(1, {900, 100});  // past the end: clamped
  // The end of the touch reports a Changed of its own before Released, so 100 appears twice as
  // Changed: once from the last move and once from here.
  router().touchEnded(1, {900, 100});
  EXPECT_EQ(log.events, (std::vector<P>{{SliderEvent::Pressed, 25}, {SliderEvent::Changed, 75},
                                        {SliderEvent::Changed, 100}, {SliderEvent::Changed, 100},
                                        {SliderEvent::Released, 100}}));
  log.events.clear();
  router().touchBegan(1, {200, 100});
  // A cancelled touch sends neither a Changed nor a Released.
  router().touchCancelled(1, {200, 100});
  EXPECT_EQ(log.events, (std::vector<P>{{SliderEvent::Pressed, 0}, {SliderEvent::Cancelled, 0}}));
  // In the slider's own coordinates 0 percent is the left end of the track at half its height of
  // 20.
  EXPECT_EQ(s->thumb()->position(), Vec2(0, 10));
}

TEST_F(WidgetTest, SliderPercentFollowsItsScale) {
  eng::ui::Slider* s = slider(scene_);
  s->setScaleX(2);  // on screen x 100..500
  struct Row { float x; int percent; };
  // The scaled track is 400 wide from x 100. 150 is 12.5 percent and gives 12, 499 is 99.75 and
  // gives 99, and 50 lies before the start and is clamped to 0.
  for (Row r : {Row{100, 0}, Row{150, 12}, Row{300, 50}, Row{499, 99}, Row{500, 100}, Row{50, 0}})
    EXPECT_EQ(s->percentAt({r.x, 100}), r.percent) << r.x;
  s->setPercent(130);
  EXPECT_EQ(s->percent(), 100);
  s->setPercent(-3);
  EXPECT_EQ(s->percent(), 0);
}

// The editor's slider reports only the release when a touch ends.
class ReleaseOnlySlider : public eng::ui::Slider {
 public:
  // Does the set-up by hand because the object must be of this class. The result is autoreleased,
  // so a caller that wants to keep it adds it to a parent or retains it.
  static ReleaseOnlySlider* make() {
    auto* s = new ReleaseOnlySlider();
    s->init();
    s->loadBarTexture("");
    s->loadThumbTextures("", "", "");
    s->setTouchEnabled(true);
    s->autorelease();
    return s;
  }

 protected:
  // Calls the Widget handler directly and so passes over the Slider's own. Touch listeners still
  // get their Ended, but the Changed that a plain slider sends before Released is left out.
  void onTouchEnded(eng::Touch* touch) override {
    eng::ui::Widget::onTouchEnded(touch);
    sendSliderEvent(SliderEvent::Released);
  }
};

TEST_F(WidgetTest, OverriddenTouchEndSendsOnlyReleased) {
  ReleaseOnlySlider* s = ReleaseOnlySlider::make();
  s->setContentSize({200, 20});
  s->setPosition(300, 100);
  scene_->addChild(s);
  std::vector<SliderEvent> ev;
  s->addEventListener([&](eng::ui::Slider*, SliderEvent e) { ev.push_back(e); });
  Events touches;
  s->addTouchEventListener([&](eng::ui::Widget*, TouchEvent e) { touches.push_back(e); });
  // Goes down at 50 percent, then moves to x 310 and 320, which is 55 and 60. That makes the two
  // Changed events; a third would mean that the Slider's own end had run.
  drag({300, 100}, {320, 100}, 2);
  EXPECT_EQ(ev, (std::vector<SliderEvent>{SliderEvent::Pressed, SliderEvent::Changed, SliderEvent::Changed,
                                          SliderEvent::Released}));
  EXPECT_EQ(touches.back(), TouchEvent::Ended);
  EXPECT_EQ(s->percent(), 60);
}

// A list 200 x 300 at (0, 100) with ten items 200 x 100, margin 10: the
// inner container is 1090 high, its y runs from -790 (top) to 0 (bottom).
class ListTest : public WidgetTest {
 protected:
  void SetUp() override {
    // Must come first, since it creates the scene that the list is added to.
    WidgetTest::SetUp();
    list_ = eng::ui::ListView::create();
    list_->setContentSize({200, 300});
    list_->setPosition(0, 100);
    list_->setItemsMargin(10);
    scene_->addChild(list_);
    for (int i = 0; i < 10; ++i) {
      eng::ui::Layout* item = eng::ui::Layout::create();
      item->setContentSize({200, 100});
      item->setTouchEnabled(true);
      item->setTag(i);
      // Records "<item>:<event number>". As the tests below use them, 0 is Began, 1 Moved, 2 Ended
      // and 3 Cancelled, so "0:3" is a cancelled touch on item 0.
      item->addTouchEventListener([this](eng::ui::Widget* w, TouchEvent e) {
        events_.push_back(std::to_string(w->tag()) + ":" + std::to_string(int(e)));
      });
      list_->pushBackCustomItem(item);
    }
    // Every test starts at the top, with the inner container at y -790: the view height of 300
    // less ten items of 100 and nine margins of 10.
    list_->jumpToTop();
  }
  float innerY() const { return list_->innerContainer()->position().y; }
  eng::ui::ListView* list_ = nullptr;
  std::vector<std::string> events_;
};

TEST_F(ListTest, LayoutAndJumps) {
  EXPECT_FLOAT_EQ(list_->innerContainer()->contentSize().height, 1090);
  EXPECT_FLOAT_EQ(innerY(), -790);
  // Item 0 at the top of the inner container, item 9 at its bottom.
  EXPECT_FLOAT_EQ(list_->itemAt(0)->position().y, 990);
  EXPECT_FLOAT_EQ(list_->itemAt(9)->position().y, 0);
  EXPECT_FLOAT_EQ(list_->itemAt(0)->position().x, 100 - 100);  // centred, anchor 0
  // Percent counts from the top, so 50 is half of the way from -790 to 0.
  list_->jumpToPercentVertical(50);
  EXPECT_FLOAT_EQ(innerY(), -395);
  list_->jumpToBottom();
  EXPECT_FLOAT_EQ(innerY(), 0);
  list_->jumpToPercentVertical(0);
  EXPECT_FLOAT_EQ(innerY(), -790);
  // Gravity right with a narrower item.
  list_->itemAt(3)->setContentSize({50, 100});
  // Setting the gravity lays the items out again with the new width: 200 - 50 = 150 puts the right
  // edges together.
  list_->setGravity(eng::ui::ListGravity::Right);
  EXPECT_FLOAT_EQ(list_->itemAt(3)->position().x, 150);
}

TEST_F(ListTest, ShortContentStaysAtTheTop) {
  list_->removeAllItems();
  eng::ui::Layout* only = eng::ui::Layout::create();
  only->setContentSize({200, 50});
  list_->pushBackCustomItem(only);
  // The inner container does not get smaller than the view, so there is nothing to scroll. The
  // single item hangs from the top, at 300 - 50 = 250.
  EXPECT_FLOAT_EQ(list_->innerContainer()->contentSize().height, 300);
  EXPECT_FLOAT_EQ(innerY(), 0);
  EXPECT_FLOAT_EQ(only->position().y, 250);
}

TEST_F(ListTest, TapReachesTheItemAndDragScrollsTheList) {
  tap({100, 350});  // item 0: world y 300..400
  EXPECT_EQ(events_, (std::vector<std::string>{"0:0", "0:2"}));
  EXPECT_FLOAT_EQ(innerY(), -790);
  events_.clear();

  // A small wobble under the drag threshold is still a tap.
  router().touchBegan(2, {100, 350});
  // Moves by 3 and 2, which the item sees as a Moved. The list does not take the touch over, so
  // the item still gets Ended.
  router().touchMoved(2, {103, 352});
  router().touchEnded(2, {103, 352});
  EXPECT_EQ(events_, (std::vector<std::string>{"0:0", "0:1", "0:2"}));
  EXPECT_FLOAT_EQ(innerY(), -790);
}

TEST_F(ListTest, DragOnAnItemScrollsAndCancelsTheItem) {
  float before = innerY();
  // Ten moves of 10 each. The item hears the start of the touch until the list takes it over and
  // cancels it.
  drag({100, 350}, {100, 450}, 10);  // up by 100: the content follows the finger
  EXPECT_EQ(events_.front(), "0:0");
  EXPECT_EQ(events_.back(), "0:3");  // Cancelled, not Ended
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "0:2"), 0);
  // The tolerance of 10 equals one step of the drag.
  EXPECT_NEAR(innerY() - before, 100, 10);
  // Released while moving: it glides on, slows down and stops inside the range.
  float released = innerY();
  // drag() runs no frames, so the glide after the release begins only here.
  frames(5);
  EXPECT_GT(innerY(), released);
  // Four seconds, by which time the glide must have stopped by itself.
  frames(240);
  EXPECT_FALSE(list_->isScrolling());
  EXPECT_GE(innerY(), -790);
  EXPECT_LE(innerY(), 0);
}

TEST_F(ListTest, BouncesBackPastTheEnd) {
  list_->setBounceEnabled(true);
  // The list already stands at its upper limit, so the movement of 150 downwards can only pull it
  // past -790.
  drag({100, 350}, {100, 200}, 10);  // at the top, dragged further down
  EXPECT_LT(innerY(), -790);
  // Three seconds for the return, which is compared with a tolerance and not exactly.
  frames(180);
  EXPECT_NEAR(innerY(), -790, 0.5);
  // Without bounce it never leaves the range.
  list_->setBounceEnabled(false);
  drag({100, 350}, {100, 200}, 10);
  EXPECT_FLOAT_EQ(innerY(), -790);
}

TEST_F(ListTest, ItemsScrolledOutOfSightTakeNoTouch) {
  // At the top, item 3 spans world y -30..70, below the view's lower edge at 100.
  tap({100, 50});
  EXPECT_TRUE(events_.empty());
}

TEST_F(ListTest, TimedScrollToTop) {
  list_->jumpToBottom();
  list_->scrollToTop(0.5f, false);
  // Calls frame() directly, so the virtual clock stands still and the scroll must take its time
  // from the frame delta. 15 frames are half of the 0.5 s, so an even scroll is halfway, at -395.
  for (int i = 0; i < 15; ++i) eng::Stage::instance().frame(1.0f / 60);  // 0.25 s
  EXPECT_NEAR(innerY(), -395, 1);
  for (int i = 0; i < 15; ++i) eng::Stage::instance().frame(1.0f / 60);
  EXPECT_FLOAT_EQ(innerY(), -790);
  // Attenuated: most of the way in the first half.
  list_->jumpToBottom();
  list_->scrollToTop(0.5f, true);
  for (int i = 0; i < 15; ++i) eng::Stage::instance().frame(1.0f / 60);
  // At the same moment the even scroll above was only at -395.
  EXPECT_LT(innerY(), -600);
  EXPECT_TRUE(list_->isScrolling());
}

// Drawing of the containers and the button's states, on real GL.
class WidgetDrawTest : public eng::test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this one has to stop by itself
    // before it uses the stage.
    if (IsSkipped()) return;
    eng::Stage::instance().reset();
    scene_ = eng::Scene::create();
    eng::Stage::instance().runScene(scene_);
  }
  void TearDown() override { eng::Stage::instance().reset(); }
  eng::Scene* scene_ = nullptr;
};

TEST_F(WidgetDrawTest, ButtonZoomsItsPictureWhilePressed) {
  eng::ui::Button* b = eng::ui::Button::create("save.png");
  ASSERT_NE(b->pictureRenderer(), nullptr);
  b->setScale9Enabled(true);
  b->setPressedActionEnabled(true);
  b->setZoomScale(0.1f);
  b->setContentSize({80, 80});
  b->setScale(0.5f);
  b->setPosition(320, 240);
  scene_->addChild(b);
  eng::TouchRouter::instance().touchBegan(1, {320, 240});
  // The zoom of 0.1 is added to the picture's scale of 1 while the finger is down, and taken back
  // on release.
  EXPECT_FLOAT_EQ(b->pictureRenderer()->scaleX(), 1.1f);
  EXPECT_FLOAT_EQ(b->scaleX(), 0.5f);  // the owner's scale is left alone
  eng::TouchRouter::instance().touchEnded(1, {320, 240});
  EXPECT_FLOAT_EQ(b->pictureRenderer()->scaleX(), 1.0f);
}

TEST_F(WidgetDrawTest, LayoutBackgroundsAndListClipping) {
  eng::Stage::instance().setClearColor({0, 0, 0, 1});
  eng::ui::Layout* solid = eng::ui::Layout::create();
  solid->setBackGroundColorType(true);
  solid->setBackGroundColor({0, 0, 255});
  solid->setContentSize({100, 100});
  solid->setPosition(20, 20);
  scene_->addChild(solid);

  eng::ui::Layout* pictured = eng::ui::Layout::create();
  pictured->setBackGroundImage("white.png");
  pictured->setBackGroundImageScale9Enabled(true);
  pictured->setBackGroundImageOpacity(128);
  pictured->setContentSize({100, 100});
  pictured->setPosition(200, 20);
  scene_->addChild(pictured);

  // A list of red items, shorter than its content: nothing red outside it.
  eng::ui::ListView* list = eng::ui::ListView::create();
  list->setContentSize({100, 100});
  list->setPosition(400, 200);
  // Three items of 80 make 240 of content in a view of 100, so there is something to clip.
  for (int i = 0; i < 3; ++i) {
    eng::ui::Layout* item = eng::ui::Layout::create();
    item->setBackGroundColorType(true);
    item->setBackGroundColor({255, 0, 0});
    item->setContentSize({100, 80});
    list->pushBackCustomItem(item);
  }
  scene_->addChild(list);
  eng::Stage::instance().frame(1.0f / 60);
  eng::Image img = gl().capture();
  gl().screenshot(eng::test::outputPath("ui_layouts.png"));
  // Takes scene coordinates with y upwards, while image rows count from the top: y 0 is the last
  // row of the capture.
  auto at = [&](int x, int y) { return eng::test::pixel(img, x, img.height() - 1 - y); };
  EXPECT_EQ(at(70, 70)[2], 255);
  EXPECT_NEAR(at(250, 70)[0], 128, 2);  // white at half opacity over black
  EXPECT_EQ(at(450, 250)[0], 255);      // inside the list
  int redOutside = 0;
  // Walks down the list's middle column from the window's lower edge to just under the list at y
  // 200, counting each pixel with any red.
  for (int y = 0; y < 200; ++y) redOutside += at(450, y)[0] > 0;
  EXPECT_EQ(redOutside, 0);
}

}  // namespace
