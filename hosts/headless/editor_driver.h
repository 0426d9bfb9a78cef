// Drives the editor of a headless session the way a user does: taps on the
// real buttons, drags of the real slider thumbs, taps on menu tiles, history
// entries and dialog buttons, all as touches at the pixels where those
// widgets are drawn. Tests and `orvella script` use it.
#pragma once
#include <string>

#include "engine/base.h"
#include "hosts/headless/headless_host.h"

namespace eng {
class Node;
}

class EditorDriver {
 public:
  explicit EditorDriver(HeadlessHost& host) : host_(host) {}

  // Waits (virtual time) until the editor scene is running and idle.
  bool waitForEditor(double maxSeconds = 10);
  bool editorUp() const;

  // Buttons by name: open, save, effects, compare, zoomin, zoomout, history, info.
  static int buttonTag(const std::string& name);  // -1 when unknown
  bool pressButton(int tag);
  bool holdButton(int tag, double seconds);
  // Drags the thumb of slider `slot` (0 top .. 6 bottom) to `percent`.
  bool dragSlider(int slot, int percent);
  // Taps the tile of the set with this id in the open adjustment menu.
  bool tapMenuSet(const std::string& setId);
  // Taps entry `index` of the open history list.
  bool tapHistoryEntry(int index);
  // Taps button `index` of the shown dialog.
  bool tapDialogButton(int index);
  // Waits until the save worker has answered and the completion has run
  // (false when it did not within the time). Whether that save wrote a photo
  // (one more in the gallery than at the last wait, and on disk) is
  // lastSaveWrotePhoto(); a failed save completes too, with its dialog.
  bool waitForSave(double maxSeconds = 30);
  bool lastSaveWrotePhoto() const { return wrotePhoto_; }

  // Centre of a node on screen, in surface pixels (origin top-left).
  eng::Vec2 pixelsOf(const eng::Node* node) const;
  std::string lastError() const { return error_; }

 private:
  bool tapNode(const eng::Node* node);
  HeadlessHost& host_;
  std::string error_;
  bool wrotePhoto_ = false;
};
