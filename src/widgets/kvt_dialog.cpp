#include "widgets/kvt_dialog.h"

#include <algorithm>

#include "engine/actions.h"
#include "engine/log.h"
#include "engine/stage.h"

using eng::ui::TouchEvent;

namespace {

// A missing picture must not take the popup down with it: an empty sprite
// draws nothing and still has a size of its own.
eng::Sprite* spriteOrEmpty(const std::string& picture) {
  eng::Sprite* s = eng::Sprite::create(picture);
  return s ? s : eng::Sprite::create();
}

void coverWindow(eng::Node* node, eng::Size win) {
  eng::Size s = node->contentSize();
  if (s.width > 0 && s.height > 0) node->setScale(win.width / s.width, win.height / s.height);
  node->setPosition(win.width * 0.5f, win.height * 0.5f);
}

}  // namespace

// ---------------------------------------------------------------- KVTDialog

KVTDialog* KVTDialog::create(eng::Node* parent) {
  auto* d = new KVTDialog();
  d->parentNode = parent;
  d->shown = false;
  return keepForProcess(d);
}

KVTDialog::~KVTDialog() {
  for (auto* b : buttons) b->release();
  if (background) background->release();
}

void KVTDialog::show(Mode m, const std::string& message, const std::vector<std::string>& titles,
                     ButtonCallback callback, const std::string& buttonPicture) {
  close(Mode::Instant);
  removeFromParent(0);

  shown = true;
  roomBelowButtons = 0;
  mode = m == Mode::Default ? Mode::Slide : m;
  onButton = std::move(callback);

  background = spriteOrEmpty("black.png");
  background->retain();
  background->setOpacity(160);

  messageText = eng::ui::Text::create(message, "system", DP(30));
  messageText->setTextHorizontalAlignment(eng::HAlign::Center);
  messageText->setTextVerticalAlignment(eng::VAlign::Center);
  messageText->setTextColor(eng::Color4(255, 255, 255, 255));
  messageText->ignoreContentAdaptWithSize(false);
  addChild(messageText);

  for (size_t i = 0; i < titles.size(); ++i) {
    eng::ui::Button* b = eng::ui::Button::create(buttonPicture);
    if (!b) b = eng::ui::Button::create("");
    b->retain();
    buttons.push_back(b);
    b->setScale9Enabled(true);
    b->setCapInsets(eng::Rect(0, 0, 10, 10));
    b->setTitleText(titles[i]);
    b->setTitleFontSize(DP(30));
    b->setTitleColor(eng::Color3(0, 0, 0));
    b->setOpacity(190);
    b->setTag(int(i));
    b->setTouchEnabled(true);
    b->addTouchEventListener([this](eng::ui::Widget* sender, TouchEvent e) { touchEvent(sender, e); });
    addChild(b);
  }

  onScreenSizeChange();

  switch (mode) {
    case Mode::Instant:
      setPosition(0, 0);
      background->setOpacity(160);
      break;
    case Mode::Fade:
      setPosition(0, 0);
      background->setOpacity(0);
      background->runAction(eng::fadeTo(0.5f, 160));
      messageText->setOpacity(0);
      messageText->runAction(eng::fadeTo(0.25f, 255));
      for (auto* b : buttons) {
        b->setOpacity(0);
        b->runAction(eng::fadeTo(0.25f, 190));
      }
      break;
    default:  // Slide
      setPosition(0, -contentSize().height);
      runAction(eng::moveTo(0.25f, eng::Vec2(0, 0)));
      background->setOpacity(0);
      background->runAction(eng::fadeTo(0.5f, 160));
      break;
  }

  parentNode->addChild(background);
  parentNode->addChild(this);
}

void KVTDialog::close(Mode m) {
  if (!shown) return;
  shown = false;
  if (m == Mode::Default) m = mode;

  // A closed dialog stays attached until the next show; after a fade it is
  // still in place, only transparent, so its buttons must stop answering.
  for (auto* b : buttons) b->setTouchEnabled(false);

  float hidden = -contentSize().height;
  switch (m) {
    case Mode::Default:
    case Mode::Instant:
      stopAllActions();
      setPosition(0, hidden);
      if (background) {
        background->stopAllActions();
        background->setOpacity(0);
      }
      break;
    case Mode::Slide:
      stopAllActions();
      runAction(eng::moveTo(0.25f, eng::Vec2(0, hidden)));
      if (background) {
        background->stopAllActions();
        background->runAction(eng::fadeTo(0.5f, 0));
      }
      break;
    case Mode::Fade:
      if (background) {
        background->stopAllActions();
        background->runAction(eng::fadeTo(0.5f, 0));
      }
      if (messageText) {
        messageText->stopAllActions();
        messageText->runAction(eng::fadeTo(0.25f, 0));
      }
      for (auto* b : buttons) {
        b->stopAllActions();
        b->runAction(eng::fadeTo(0.25f, 0));
      }
      break;
  }
}

void KVTDialog::touchEvent(eng::ui::Widget* sender, TouchEvent type) {
  if (type != TouchEvent::Ended) return;
  // The callback may show the next message, which rebuilds the buttons and
  // would free the sender while its touch is still being delivered.
  sender->retain();
  sender->autorelease();
  if (onButton) onButton(sender->tag());
}

void KVTDialog::removeFromParent(float) {
  if (background) {
    detach(background);
    background->release();
    background = nullptr;
  }
  detach(this);
  removeAllChildren();
  messageText = nullptr;
  for (auto* b : buttons) b->release();
  buttons.clear();
}

void KVTDialog::onScreenSizeChange() {
  KVTLayer::onScreenSizeChange();
  if (!shown) return;
  eng::Size win = eng::Stage::instance().windowSize();
  float width = std::min(DP(450), 0.8f * win.width);
  float n = float(buttons.size() + 1);  // one row for the message
  float top = n * DP(90) * 0.5f + roomBelowButtons * 0.5f + win.height * 0.5f - DP(90);
  // The message may take DP(80) above and below its row's centre, which
  // leaves DP(5) to the first button.
  const float messageHalf = DP(80);
  // The column moves up just as far as it must to keep clear of what the
  // owner keeps below it, as long as the message stays on the screen.
  float lowest = top - float(buttons.size()) * DP(90) - DP(35) - roomBelowButtons;
  float lift = std::min(clearBelow + DP(10) - lowest, win.height - (top + DP(30) + messageHalf));
  if (!buttons.empty() && lift > 0) top += lift;

  if (messageText) {
    messageText->setPosition(win.width * 0.5f, top + DP(30));
    // Wrapped to the width first (it is prose), smaller only when its lines
    // do not fit the room above the buttons.
    messageText->setContentSize(eng::Size(width, 2 * messageHalf));
    messageText->setMaxBox(eng::Size(width - DP(10), 0), DP(21), eng::ui::Text::Fit::WrapThenShrink);
  }
  if (background) coverWindow(background, win);
  for (size_t i = 0; i < buttons.size(); ++i) {
    buttons[i]->setContentSize(eng::Size(width, DP(70)));
    buttons[i]->titleRenderer()->setMaxBox(eng::Size(width - DP(20), DP(70)), DP(21));
    buttons[i]->setPosition(win.width * 0.5f, top - float(i + 1) * DP(90));
  }
}

// ------------------------------------------------------------------ KVTWait

KVTWait* KVTWait::create(eng::Node* parent, const std::string& picture) {
  auto* w = new KVTWait();
  w->parentNode = parent;
  w->shown = false;
  if (!keepForProcess(w)) return nullptr;
  w->background = spriteOrEmpty("black.png");
  w->background->retain();
  w->spinner = eng::NineSlice::create(picture);
  if (!w->spinner) w->spinner = eng::NineSlice::create("");
  w->spinner->retain();
  eng::Size original = w->spinner->originalSize();
  w->spinner->setCapInsets(eng::Rect(0, 0, original.width, original.height));
  w->spinner->setContentSize(eng::Size(DP(120), DP(120)));
  w->showCount = 0;
  return w;
}

KVTWait::~KVTWait() {
  if (spinner) spinner->release();
  if (background) background->release();
}

void KVTWait::show(bool animate, bool dim, float scale) {
  eng::log("Show wait");
  ++showCount;
  if (showCount != 1) return;  // already up for an earlier request

  removeFromParent(0);
  shown = true;

  background->setOpacity(160);
  background->setVisible(dim);
  spinner->setScale(scale);

  onScreenSizeChange();
  addChild(spinner);
  parentNode->addChild(background);
  parentNode->addChild(this);

  if (animate) {
    background->setOpacity(0);
    background->runAction(eng::fadeTo(0.25f, 160));
    spinner->runAction(eng::repeatForever(eng::rotateBy(2.0f, 360)));
  }
}

void KVTWait::hide() {
  eng::log("Hide wait");
  if (showCount > 0) --showCount;
  if (shown && showCount == 0) {
    shown = false;
    removeFromParent(0);
  }
}

void KVTWait::removeFromParent(float) {
  detach(background);
  detach(this);
  removeAllChildren();
}

void KVTWait::onScreenSizeChange() {
  KVTLayer::onScreenSizeChange();
  if (!shown) return;
  eng::Size win = eng::Stage::instance().windowSize();
  coverWindow(background, win);
  spinner->setPosition(win.width * 0.5f, win.height * 0.5f);
}
