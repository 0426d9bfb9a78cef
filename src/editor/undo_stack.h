// The editor's undo and redo of adjustment changes.
//
// A step is a snapshot of every item's value and the set the sliders show,
// taken after each change the user makes (a slider release, a reset, a
// choice in the history). The stack holds the snapshots in order with a
// cursor on the one the editor shows:
//
//   record(s)   s differs from the current one: drop everything after the
//               cursor, append s, move the cursor to it; otherwise nothing
//   undo()      the cursor moves one back; the snapshot there is returned
//   redo()      the cursor moves one forward; the snapshot there is returned
//   restart(s)  a new photo: s is the only snapshot
//
// The oldest steps go once there are more than kMaxSteps. A snapshot also
// marks what was last saved: the editor compares the current values with
// it to know whether there are unsaved edits.
//
// Plain data: no engine, no GL. GL thread only, as the editor.
#pragma once
#include <cstddef>
#include <deque>
#include <vector>

#include "model/fix_items.h"

struct EditSnapshot {
  std::vector<float> values;  // FixItems::items, in order
  int set = -1;               // index in FixItems::sets of the set shown, -1 none

  bool sameValues(const EditSnapshot& o) const { return values == o.values; }
  bool operator==(const EditSnapshot& o) const { return values == o.values && set == o.set; }
  bool operator!=(const EditSnapshot& o) const { return !(*this == o); }

  // The values of `items` and the index of `shown` among its sets.
  static EditSnapshot of(const FixItems& items, const FixItems::Set* shown);
  // Every item back to the snapshot's value; the set it shows (null when the
  // index is not one of the model's). A snapshot of another model size
  // changes nothing and returns null.
  FixItems::Set* applyTo(FixItems& items) const;
};

class UndoStack {
 public:
  static constexpr size_t kMaxSteps = 200;

  void restart(const EditSnapshot& s);
  // True when a step was added.
  bool record(const EditSnapshot& s);
  bool canUndo() const { return cursor_ > 0; }
  bool canRedo() const { return cursor_ + 1 < steps_.size(); }
  // The snapshot to show, or null when there is nothing to undo or redo.
  const EditSnapshot* undo();
  const EditSnapshot* redo();
  const EditSnapshot* current() const { return steps_.empty() ? nullptr : &steps_[cursor_]; }
  size_t size() const { return steps_.size(); }

 private:
  std::deque<EditSnapshot> steps_;
  size_t cursor_ = 0;
};
