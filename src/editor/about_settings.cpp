#include "editor/about_settings.h"

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/log.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/user_defaults.h"
#include "i18n/language_store.h"
#include "widgets/kvt_dialog.h"

namespace editor {

namespace {

constexpr int kCheckTag = 1;  // the box, a child of the row
constexpr int kTextTag = 2;   // the text, a child of the row

// The dialog's rows are DP(90) apart and its buttons DP(70) high; the row is
// one more of them. The box is DP(34) on a side, DP(24) in from the left.
constexpr float kRowStep = 90, kRowHeight = 70, kBox = 34, kBoxInset = 24, kTextGap = 16;

// An empty box with a dark border; ticked, the box filled dark with a
// white tick.
void drawCheckBox(eng::Shapes* box, bool on) {
  box->clear();
  const float s = KVTLayer::DP(kBox), line = KVTLayer::DP(3);
  const eng::Color4F dark{0.1f, 0.1f, 0.1f, 1}, none{0, 0, 0, 0}, white{1, 1, 1, 1};
  box->drawPolygon({{0, 0}, {s, 0}, {s, s}, {0, s}}, on ? dark : none, line * 0.5f, dark);
  if (on) {
    box->drawSegment({s * 0.2f, s * 0.52f}, {s * 0.42f, s * 0.28f}, line, white);
    box->drawSegment({s * 0.42f, s * 0.28f}, {s * 0.8f, s * 0.74f}, line, white);
  }
}

void showStored(eng::ui::Button* row) {
  if (auto* box = dynamic_cast<eng::Shapes*>(row->childByTag(kCheckTag))) drawCheckBox(box, removesLocation());
}

}  // namespace

bool removesLocation() { return eng::UserDefaults::instance().getInt(osSupport::kRemoveLocationKey, 0) != 0; }

void setRemovesLocation(bool on) {
  eng::UserDefaults::instance().setInt(osSupport::kRemoveLocationKey, on ? 1 : 0);
  eng::log("remove location from saved photos: %s", on ? "on" : "off");
}

void showSettingsRow(FixScene& scene) {
  scene.settingsRow.reset();
  if (!dialog || !dialog->shown) return;
  // Dressed as the dialog's own buttons: the same picture, opacity and
  // dark text, so it reads as one more row of the column.
  eng::ui::Button* row = eng::ui::Button::create("white.png");
  if (!row) row = eng::ui::Button::create("");
  row->setScale9Enabled(true);
  row->setCapInsets(eng::Rect(0, 0, 10, 10));
  row->setOpacity(190);
  row->setTouchEnabled(true);
  row->setName("settingsRow");
  eng::Shapes* box = eng::Shapes::create();
  box->setTag(kCheckTag);
  row->addChild(box);
  eng::ui::Text* text = eng::ui::Text::create(_("idRemoveLocation"), "system", KVTLayer::DP(30));
  text->setTag(kTextTag);
  text->setTextHorizontalAlignment(eng::HAlign::Left);
  text->setTextVerticalAlignment(eng::VAlign::Center);
  text->setTextColor(eng::Color4(0, 0, 0, 255));
  text->setAnchorPoint({0, 0.5f});
  text->ignoreContentAdaptWithSize(false);
  row->addChild(text);
  row->addTouchEventListener([](eng::ui::Widget* sender, eng::ui::TouchEvent e) {
    // A closed dialog slides away with the row still on it.
    if (e != eng::ui::TouchEvent::Ended || !dialog || !dialog->shown) return;
    setRemovesLocation(!removesLocation());
    showStored(static_cast<eng::ui::Button*>(sender));
  });
  showStored(row);
  scene.settingsRow = row;
  dialog->addChild(row);
  dialog->keepRoomBelowButtons(KVTLayer::DP(kRowStep));
  dialog->onScreenSizeChange();
  layoutSettingsRow(scene);
}

void layoutSettingsRow(FixScene& scene) {
  eng::ui::Button* row = scene.settingsRow.get();
  if (!row || row->parent() != dialog || !dialog->shown || dialog->buttons.empty()) {
    scene.settingsRow.reset();
    return;
  }
  const eng::ui::Button* last = dialog->buttons.back();
  const float width = last->contentSize().width, height = KVTLayer::DP(kRowHeight);
  row->setContentSize(eng::Size(width, height));
  row->setPosition(last->position().x, last->position().y - KVTLayer::DP(kRowStep));
  const float box = KVTLayer::DP(kBox), inset = KVTLayer::DP(kBoxInset);
  if (eng::Node* check = row->childByTag(kCheckTag)) check->setPosition(inset, (height - box) * 0.5f);
  if (auto* text = dynamic_cast<eng::ui::Text*>(row->childByTag(kTextTag))) {
    // Beside the box to the row's right edge; wrapped to two lines first,
    // smaller only when two lines do not fit.
    const float left = inset + box + KVTLayer::DP(kTextGap), room = width - left - KVTLayer::DP(kTextGap);
    text->setContentSize(eng::Size(room, height));
    text->setMaxBox(eng::Size(room, height - KVTLayer::DP(6)), KVTLayer::DP(16), eng::ui::Text::Fit::WrapThenShrink);
    text->setPosition(left, height * 0.5f);
  }
}

}  // namespace editor
