// KVTDialog: a message and a column of buttons over the dimmed editor.
// KVTWait: the spinning "busy" picture, counting nested requests.
//
// Both are modal: while shown, the base layer's listener swallows every touch
// their own buttons do not take.
//
// Dialog rows are DP(90) apart and centred as a block: the message on top,
// then one DP(70)-high button per title, min(DP(450), 0.8 W) wide. A tap
// reports the button's index to the callback, which decides whether to
// close (normally close(Mode::Default)). close() leaves the dialog attached;
// the next show() detaches and rebuilds it.
//
// The wait indicator is up while showCount > 0: every show() counts, every
// hide() counts down (never below 0), and only the first show and the last
// hide attach and detach it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/sprite.h"
#include "engine/ui/controls.h"
#include "widgets/kvt_layer.h"

class KVTDialog : public KVTLayer {
 public:
  enum class Mode { Default = 0, Instant = 1, Slide = 2, Fade = 3 };
  using ButtonCallback = std::function<void(int index)>;

  static KVTDialog* create(eng::Node* parent);

  void show(Mode mode, const std::string& message, const std::vector<std::string>& titles,
            ButtonCallback onButton, const std::string& buttonPicture);
  void close(Mode mode);
  void touchEvent(eng::ui::Widget* sender, eng::ui::TouchEvent type);
  using eng::Node::removeFromParent;
  void removeFromParent(float);
  void onScreenSizeChange() override;

  eng::Node* parentNode = nullptr;
  Mode mode = Mode::Default;
  eng::ui::Text* messageText = nullptr;
  // The owner's controls below this line stay uncovered: the column of
  // message and buttons moves up as far as that needs (0: nothing below).
  void keepClearBelow(float y) { clearBelow = y; }
  float clearBelow = 0;
  // Room for rows of the owner's own under the buttons (0 again at every
  // show): the column is centred and kept clear with them.
  void keepRoomBelowButtons(float height) { roomBelowButtons = height; }
  float roomBelowButtons = 0;
  std::vector<eng::ui::Button*> buttons;  // one reference held on each
  eng::Sprite* background = nullptr;      // one reference held while set
  ButtonCallback onButton;

 protected:
  KVTDialog() = default;
  ~KVTDialog() override;
  void detachFromParentNode() override { removeFromParent(0); }  // its dimming picture too
};

using Mode = KVTDialog::Mode;

class KVTWait : public KVTLayer {
 public:
  static KVTWait* create(eng::Node* parent, const std::string& picture);

  void show(bool animate, bool dim, float scale);
  void hide();
  using eng::Node::removeFromParent;
  void removeFromParent(float);
  void onScreenSizeChange() override;

  eng::Node* parentNode = nullptr;
  eng::Sprite* background = nullptr;  // one reference held
  eng::NineSlice* spinner = nullptr;  // one reference held
  int showCount = 0;

 protected:
  KVTWait() = default;
  ~KVTWait() override;
  void detachFromParentNode() override { removeFromParent(0); }  // its dimming picture too
};
