// KVTList: a vertical, scrollable list of buttons over the dimmed editor.
//
// The popup owns the frame around the list: the full-window dimming picture
// (a child of the parent, under the popup), the close button under the list,
// the opening and closing animations and the scroll hint. The owner fills
// `listView` and sets its size and position in its refresh callback, and
// receives the tapped item.
//
// | moment after show | what happens                                            |
// |-------------------|---------------------------------------------------------|
// | 0                 | scale 0.75 -> 1 and rise into the centre over 0.125 s;  |
// |                   | dimming fades 0 -> 80 over 0.25 s                       |
// | next frame        | a list at its top jumps to 50 % ...                     |
// | + 0.0625 s        | ... and scrolls back to the top over 0.5 s              |
// | 0.26 s            | the close button and the dimming picture take taps      |
//
// close(): onClose, then shrink and sink over 0.125 s, dimming fades out,
// and the frame is hidden 0.135 s later.
//
// The popup's own listener never claims a touch; its dimming picture keeps
// the touches from the editor below.
#pragma once
#include <functional>
#include <string>

#include "engine/ui/controls.h"
#include "engine/ui/scroll.h"
#include "widgets/kvt_layer.h"

class KVTList : public KVTLayer {
 public:
  using ItemCallback = std::function<void(eng::ui::Widget* item)>;
  using Callback = std::function<void()>;

  static KVTList* create(eng::Node* parent);
  bool init() override;

  void initialize(Callback onRefresh, ItemCallback onItemSelected, Callback onClose,
                  const std::string& closeButtonImage);
  void show();
  void defaultShow();
  void close();
  void refresh();
  // Attach this to every list item.
  void selectedItemEvent(eng::ui::Widget* sender, eng::ui::TouchEvent type);
  using eng::Node::removeFromParent;
  void removeFromParent(float);
  void onScreenSizeChange() override;

  eng::Node* parentNode = nullptr;
  eng::Node* container = nullptr;
  eng::ui::ImageView* background = nullptr;
  eng::ui::Button* closeButton = nullptr;
  eng::ui::ListView* listView = nullptr;
  ItemCallback onItemSelected;
  Callback onClose;
  Callback onRefresh;

 protected:
  KVTList() = default;
  // The dimming picture lives on the parent, held only by it: it goes too.
  void detachFromParentNode() override;

 private:
  void layoutFrame();
  void setFrameButtonsEnabled(bool on);
  // The dimming picture always takes its taps (they must not reach the
  // editor), but closes the popup only when this is set.
  bool frameEnabled_ = true;
};
