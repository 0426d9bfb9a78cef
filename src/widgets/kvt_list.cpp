#include "widgets/kvt_list.h"

#include <cmath>

#include "engine/actions.h"
#include "engine/stage.h"

using eng::ui::TouchEvent;

namespace {
constexpr float kAnimation = 0.125f;
}

KVTList* KVTList::create(eng::Node* parent) {
  auto* list = new KVTList();
  list->parentNode = parent;
  list->shown = false;
  return keepForProcess(list);
}

bool KVTList::init() {
  if (!KVTLayer::init()) return false;
  // The list's own buttons and its dimming picture take the touches.
  touchListener->setSwallowTouches(false);
  touchListener->onBegan = [](eng::Touch*) { return false; };
  return true;
}

void KVTList::initialize(Callback refresh, ItemCallback itemSelected, Callback closed,
                         const std::string& closeButtonImage) {
  onRefresh = std::move(refresh);
  onItemSelected = std::move(itemSelected);
  onClose = std::move(closed);

  container = eng::Node::create();

  closeButton = eng::ui::Button::create(closeButtonImage);
  closeButton->setScale9Enabled(true);
  closeButton->setCapInsets(eng::Rect(0, 0, 256, 256));
  closeButton->setContentSize(eng::Size(DP(50), DP(50)));
  closeButton->setTouchEnabled(true);
  closeButton->setPressedActionEnabled(true);
  closeButton->addTouchEventListener([this](eng::ui::Widget*, TouchEvent e) {
    if (e == TouchEvent::Ended) close();
  });

  background = eng::ui::ImageView::create("black.png");
  background->setOpacity(160);
  background->setTouchEnabled(true);
  background->setScale9Enabled(true);
  background->setPropagateTouchEvents(true);
  background->addTouchEventListener([this](eng::ui::Widget*, TouchEvent e) {
    if (e == TouchEvent::Ended && frameEnabled_) close();
  });
  background->setVisible(false);

  listView = eng::ui::ListView::create();
  listView->setItemsMargin(30);
  listView->setAnchorPoint(eng::Vec2(0.5f, 0));
  listView->setGravity(eng::ui::ListGravity::CenterHorizontal);
  listView->setBounceEnabled(true);
  listView->setTouchEnabled(true);

  container->addChild(listView);
  container->addChild(closeButton);
  container->setVisible(false);
  parentNode->addChild(background);
  addChild(container);

  setAnchorPoint(eng::Vec2(0.5f, 0.5f));
  setPosition(contentSize().width * 0.5f, 0);
  // Added after the dimming picture, so the list is drawn (and touched) above it.
  parentNode->addChild(this);
}

void KVTList::setFrameButtonsEnabled(bool on) {
  if (closeButton) closeButton->setEnabled(on);
  // Disabled, the dimming picture would let taps through to the editor
  // during the opening; it keeps taking them and ignores them instead.
  frameEnabled_ = on;
}

void KVTList::layoutFrame() {
  eng::Size win = eng::Stage::instance().windowSize();
  if (background) {
    eng::Size bs = background->contentSize();
    if (bs.width > 0 && bs.height > 0) background->setScale(win.width / bs.width, win.height / bs.height);
    background->setPosition(win.width * 0.5f, win.height * 0.5f);
  }
  if (closeButton && listView)
    closeButton->setPosition(listView->contentSize().width * 0.5f, listView->position().y - DP(50));
}

void KVTList::detachFromParentNode() {
  detach(background);
  background = nullptr;
  detach(this);
}

void KVTList::show() {
  if (!container) return;
  eng::Size win = eng::Stage::instance().windowSize();
  shown = true;
  setFrameButtonsEnabled(false);

  layoutFrame();
  container->setVisible(true);
  background->setVisible(true);

  // A closing still animating would fight the opening.
  stopAllActions();
  background->stopAllActions();

  setScale(0.75f);
  runAction(eng::scaleTo(kAnimation, 1.0f));
  setPosition(win.width * 0.5f, float(win.height * 0.5 * 0.75 + listView->position().y));
  runAction(eng::moveTo(kAnimation, eng::Vec2(win.width * 0.5f, win.height * 0.5f)));

  background->setOpacity(0);
  background->runAction(eng::fadeTo(kAnimation * 2, 80));

  // Scroll hint: a list that opens at its top slides down to its start, which
  // tells the user that it scrolls. One scrolled elsewhere is left alone.
  eng::ui::Layout* inner = listView->innerContainer();
  float d = std::fabs(inner->position().y + inner->contentSize().height - listView->contentSize().height);
  if (d < 50) {
    eng::ui::ListView* lv = listView;
    lv->scheduleOnce(
        [lv](float) {
          lv->jumpToPercentVertical(50);
          lv->scheduleOnce([lv](float) { lv->scrollToTop(kAnimation * 4, false); }, kAnimation * 0.5f,
                           "showMenuListAnimationSchedulerKey");
        },
        0, "showMenuListSchedulerKey");
  }

  // Taps on the frame during the opening would close what the user just opened.
  scheduleOnce([this](float) { setFrameButtonsEnabled(true); }, 0.26f, "showMenuButtonsSchedulerKey");
}

void KVTList::defaultShow() {
  if (!container) return;
  shown = true;
  layoutFrame();
  container->setVisible(true);
  background->setVisible(true);
  listView->jumpToTop();
  scheduleOnce([this](float dt) { removeFromParent(dt); }, 0, "ListDefaultShowKey");
}

void KVTList::close() {
  if (!shown) return;
  shown = false;
  setFrameButtonsEnabled(false);
  if (onClose) onClose();

  eng::Size win = eng::Stage::instance().windowSize();
  stopAllActions();
  background->stopAllActions();
  runAction(eng::scaleTo(kAnimation, 0.75f));
  runAction(eng::moveTo(kAnimation, eng::Vec2(win.width * 0.5f, float(win.height * 0.5 * 0.75 + listView->position().y))));
  background->runAction(eng::fadeTo(kAnimation, 0));
  scheduleOnce([this](float dt) { removeFromParent(dt); }, 0.135f, "ListCloseKey");
}

void KVTList::refresh() {
  if (onRefresh) onRefresh();
}

void KVTList::selectedItemEvent(eng::ui::Widget* sender, TouchEvent type) {
  if (type != TouchEvent::Ended) return;
  // The owner's handler may rebuild the list, which would free the sender
  // while its touch is still being delivered.
  sender->retain();
  sender->autorelease();
  if (onItemSelected) onItemSelected(sender);
  close();
}

void KVTList::removeFromParent(float) {
  if (background) background->setVisible(false);
  if (container) container->setVisible(false);
  setFrameButtonsEnabled(true);
}

void KVTList::onScreenSizeChange() {
  KVTLayer::onScreenSizeChange();
  if (shown) {
    // An opening still under way would carry the list to the old window's
    // centre, away from where its rows are now laid out: it ends at once.
    stopAllActions();
    setScale(1.0f);
  }
  setPosition(contentSize().width * 0.5f, contentSize().height * 0.5f);
  if (!container) return;
  layoutFrame();
  if (onRefresh) onRefresh();
  layoutFrame();
}
