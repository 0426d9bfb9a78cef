/*
 * Keeps snapshots in a deque whose cursor undo and redo move, while applyTo writes one back into a
 * model.
 */
#include "editor/undo_stack.h"

EditSnapshot EditSnapshot::of(const FixItems& items, const FixItems::Set* shown) {
  EditSnapshot s;
  s.values.reserve(items.items.size());
  for (const FixItems::Item* item : items.items) s.values.push_back(item->value);
  for (size_t i = 0; i < items.sets.size(); ++i)
    if (items.sets[i] == shown) s.set = int(i);
  return s;
}

FixItems::Set* EditSnapshot::applyTo(FixItems& items) const {
  if (values.size() != items.items.size()) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) items.items[i]->value = values[i];
  // Null can also follow a successful write: with set at -1 the values above are already in place.
  return set >= 0 && size_t(set) < items.sets.size() ? items.sets[size_t(set)] : nullptr;
}

void UndoStack::restart(const EditSnapshot& s) {
  steps_.clear();
  steps_.push_back(s);
  cursor_ = 0;
}

bool UndoStack::record(const EditSnapshot& s) {
  if (steps_.empty()) {
    restart(s);
    return true;
  }
  if (steps_[cursor_] == s) return false;
  // With the cursor on 1 of 4 steps, 2 and 3 go; on the last step the range is empty.
  steps_.erase(steps_.begin() + long(cursor_) + 1, steps_.end());
  steps_.push_back(s);
  while (steps_.size() > kMaxSteps) steps_.pop_front();
  // Set after the trim, which shifts indexes: a 201st step leaves 200, cursor 199.
  cursor_ = steps_.size() - 1;
  return true;
}

const EditSnapshot* UndoStack::undo() {
  if (!canUndo()) return nullptr;
  // The pointer is into steps_ and dangles once restart or record drops that step.
  return &steps_[--cursor_];
}

const EditSnapshot* UndoStack::redo() {
  if (!canRedo()) return nullptr;
  return &steps_[++cursor_];
}
