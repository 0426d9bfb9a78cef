#include "widgets/kvt_toast.h"

#include <algorithm>

#include "engine/actions.h"
#include "engine/device.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/timers.h"
#include "settings/settings.h"

using eng::ui::TouchEvent;

namespace {
// The next slogan to show; shared by every banner and never reset, so a
// banner made later goes on where the last one stopped. GL thread only.
int gSloganIndex = 0;
}  // namespace

// ----------------------------------------------------------------- KVTToast

KVTToast* KVTToast::create(eng::Node* parent) {
  auto* t = new KVTToast();
  t->parentNode = parent;
  t->shown = false;
  return keepForProcess(t);
}

void KVTToast::showToast(const std::string& text, eng::Color3, eng::Vec2 from, eng::Vec2 to, float holdTime,
                         float fadeTime) {
  removeFromParent(0);

  eng::ui::Text* l = eng::ui::Text::create(text, "system", DP(25));
  label = l;
  // On the screen whatever its length: shrunk or wrapped to the width, and
  // moved in from an edge as far as its width needs.
  eng::Size win = eng::Stage::instance().windowSize();
  l->setMaxBox(eng::Size(win.width - DP(16), 0), DP(18));
  float half = l->contentSize().width * 0.5f, lo = DP(8) + half, hi = win.width - DP(8) - half;
  for (eng::Vec2* p : {&from, &to}) p->x = lo <= hi ? std::clamp(p->x, lo, hi) : win.width * 0.5f;
  addChild(l, 3);
  l->setVisible(true);
  l->setPosition(from);
  l->setOpacity(0);
  l->runAction(eng::moveTo(fadeTime, to));
  l->runAction(eng::fadeTo(fadeTime, 255));

  // Both later steps are timers of this label: when the next toast replaces
  // it, they go with it and never run.
  l->scheduleOnce(
      [this, l, fadeTime](float) {
        l->setPosition(l->position());
        l->runAction(eng::fadeTo(fadeTime, 0));
        l->scheduleOnce(
            [this, l](float) {
              l->setVisible(false);
              removeFromParent(0);
            },
            fadeTime + 0.25f, "showToastKey3");
      },
      holdTime + fadeTime, "showToastKey2");

  parentNode->addChild(this);
}

void KVTToast::removeFromParent(float) {
  detach(this);
  if (label) {
    // This may run inside one of the label's own timers: keep it alive to
    // the end of the frame instead of freeing it under the running callback.
    label->retain();
    label->autorelease();
  }
  removeAllChildren();
  label = nullptr;
}

// ---------------------------------------------------------------- KVTBanner

KVTBanner* KVTBanner::create(eng::Node* parent) {
  auto* b = new KVTBanner();
  b->parentNode = parent;
  b->shown = false;
  return keepForProcess(b);
}

int KVTBanner::getBannerHeight() { return int(DP(50)); }

int KVTBanner::sloganIndex() { return gSloganIndex; }

void KVTBanner::showBanner() {
  removeFromParent(0);

  strip = eng::ui::Layout::create();
  strip->setTouchEnabled(true);
  strip->setBackGroundColor(eng::Color3(56, 56, 56));
  strip->setBackGroundColorType(true);

  sloganText = eng::ui::Text::create(settings::bannerSlogan(0), "system", DP(25));
  sloganText->setAnchorPoint(eng::Vec2(0.5f, 1.0f));
  sloganText->setTextHorizontalAlignment(eng::HAlign::Center);
  sloganText->setTextVerticalAlignment(eng::VAlign::Center);
  sloganText->ignoreContentAdaptWithSize(false);

  linkText = eng::ui::Text::create(settings::bannerLinkText(), "system", DP(18));
  linkText->setAnchorPoint(eng::Vec2(0.5f, 0.0f));
  linkText->setTextHorizontalAlignment(eng::HAlign::Right);
  linkText->setTextVerticalAlignment(eng::VAlign::Center);
  linkText->ignoreContentAdaptWithSize(false);

  strip->addChild(sloganText);
  strip->addChild(linkText);
  addChild(strip);
  parentNode->addChild(this);
  // Without a layout the strip would have no size until the window changed.
  onScreenSizeChange();

  strip->addTouchEventListener([](eng::ui::Widget*, TouchEvent e) {
    if (e != TouchEvent::Ended) return;
    eng::log("Banner clicked");
    eng::device::openURL(settings::makerUrl());
  });

  strip->schedule([this](float) { nextSlogan(); }, 5.5f, eng::kRepeatForever, 0.25f, "showBannerKey2");
}

void KVTBanner::nextSlogan() {
  eng::Size win = eng::Stage::instance().windowSize();
  float sh = strip->contentSize().height;
  sloganText->setString(settings::bannerSlogan(gSloganIndex));
  sloganText->setPosition(1.5f * win.width, sh);
  sloganText->runAction(eng::moveTo(0.25f, eng::Vec2(0.5f * win.width, sh)));
  eng::ui::Text* text = sloganText;
  eng::ui::Layout* s = strip;
  text->scheduleOnce(
      [text, s](float) {
        text->runAction(eng::moveTo(0.25f, eng::Vec2(-s->contentSize().width, s->contentSize().height)));
      },
      5.0f, "showBannerKey1");
  gSloganIndex = (gSloganIndex + 1) % settings::kBannerSloganCount;
}

void KVTBanner::removeFromParent(float) {
  detach(this);
  removeAllChildren();
  strip = nullptr;
  sloganText = nullptr;
  linkText = nullptr;
}

void KVTBanner::onScreenSizeChange() {
  KVTLayer::onScreenSizeChange();
  if (!strip) return;
  eng::Size win = eng::Stage::instance().windowSize();
  strip->setContentSize(eng::Size(win.width, DP(50)));
  float sh = strip->contentSize().height;
  sloganText->setContentSize(eng::Size(win.width, DP(28)));
  sloganText->setPosition(win.width * 0.5f, sh);
  linkText->setContentSize(eng::Size(win.width - DP(10), DP(22)));
  linkText->setPosition(win.width * 0.5f, 0);
  strip->setPosition(0, win.height - sh);
}
