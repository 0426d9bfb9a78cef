// The edit history on its own: steps, the cursor, the cap, snapshots of the
// real catalogue; and the saved file's name as the saved dialog shows it.
#include <gtest/gtest.h>

#include "editor/editor_commands.h"
#include "editor/undo_stack.h"
#include "model/catalogue.h"

namespace {

// Drives UndoStack through restart, record, undo and redo, then takes EditSnapshots of a built
// catalogue and writes them back, and lastly checks how a saved file's URI is turned into a shown
// path and a folder. A stack needs a restart first, which lays down the step that undo can return
// to but not pass. The stack tests use two-value snapshots made here, where only the first value
// and the set vary, so steps compare unequal exactly when one of those differs.
EditSnapshot step(float v, int set = 0) { return EditSnapshot{{v, 0.5f}, set}; }

TEST(UndoStack, UndoAndRedoMoveTheCursorAndANewStepDropsTheRedo) {
  UndoStack u;
  EXPECT_EQ(u.undo(), nullptr) << "an empty history";
  u.restart(step(0.0f));
  EXPECT_FALSE(u.canUndo());
  EXPECT_FALSE(u.record(step(0.0f))) << "no change, no step";
  ASSERT_TRUE(u.record(step(0.1f)));
  ASSERT_TRUE(u.record(step(0.2f)));
  EXPECT_TRUE(u.record(step(0.2f, 3))) << "another set is a step (a history choice)";
  ASSERT_EQ(u.size(), 4u);

  // undo() moves the cursor first and returns the step it lands on, not the one it leaves: from
  // the step with set 3 it gives 0.2 with set 0.
  const EditSnapshot* s = u.undo();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(*s, step(0.2f));
  EXPECT_EQ(*u.undo(), step(0.1f));
  EXPECT_EQ(*u.undo(), step(0.0f));
  EXPECT_EQ(u.undo(), nullptr) << "nothing before the start";
  EXPECT_EQ(*u.current(), step(0.0f));
  EXPECT_EQ(*u.redo(), step(0.1f));
  EXPECT_TRUE(u.canRedo());

  // The cursor stands on 0.1 with two steps ahead; recording 0.7 replaces both, leaving 0.0, 0.1
  // and 0.7.
  ASSERT_TRUE(u.record(step(0.7f)));
  EXPECT_FALSE(u.canRedo()) << "a new change after an undo drops the steps ahead";
  EXPECT_EQ(u.size(), 3u);
  EXPECT_EQ(*u.undo(), step(0.1f));

  u.restart(step(0.9f));
  EXPECT_EQ(u.size(), 1u);
  EXPECT_FALSE(u.canUndo());
  EXPECT_FALSE(u.canRedo());
}

TEST(UndoStack, TheOldestStepsGoAtTheCap) {
  UndoStack u;
  u.restart(step(0.0f));
  // The start step and these records make kMaxSteps + 11 steps, so values 0 to 10 fall out and 11
  // becomes the oldest.
  for (size_t i = 1; i <= UndoStack::kMaxSteps + 10; ++i) u.record(step(float(i)));
  EXPECT_EQ(u.size(), UndoStack::kMaxSteps);
  EXPECT_EQ(*u.current(), step(float(UndoStack::kMaxSteps + 10)));
  size_t undos = 0;
  while (u.undo()) ++undos;
  EXPECT_EQ(undos, UndoStack::kMaxSteps - 1);
  EXPECT_EQ(*u.current(), step(11.0f)) << "the first ten went";
}

TEST(EditSnapshot, TakesAndPutsBackEveryValueAndTheSet) {
  FixItems items;
  createMenu(items);
  ASSERT_GT(items.sets.size(), 3u);
  items.items.front()->value = 0.25f;
  items.items.back()->value = 0.75f;
  EditSnapshot s = EditSnapshot::of(items, items.sets[3]);
  EXPECT_EQ(s.set, 3);
  ASSERT_EQ(s.values.size(), items.items.size());
  EXPECT_FLOAT_EQ(s.values.front(), 0.25f);
  EXPECT_FLOAT_EQ(s.values.back(), 0.75f);
  EXPECT_EQ(EditSnapshot::of(items, nullptr).set, -1);

  for (auto* item : items.items) item->value = item->defaultValue;
  EXPECT_FALSE(EditSnapshot::of(items, nullptr).sameValues(s));
  EXPECT_EQ(s.applyTo(items), items.sets[3]);
  EXPECT_FLOAT_EQ(items.items.front()->value, 0.25f);
  EXPECT_FLOAT_EQ(items.items.back()->value, 0.75f);
  // The fresh snapshot has set -1 and s has set 3, yet they match: sameValues() leaves the set
  // out, unlike ==.
  EXPECT_TRUE(EditSnapshot::of(items, nullptr).sameValues(s));

  // A snapshot of another model changes nothing.
  EditSnapshot other{{0.1f}, 0};
  // One value cannot cover a catalogue whose first and last items differ, so the null result means
  // nothing was applied, even though set 0 exists.
  EXPECT_EQ(other.applyTo(items), nullptr);
  EXPECT_FLOAT_EQ(items.items.front()->value, 0.25f);
  items.clear();
}

TEST(SavedDialog, NamesTheFileWithTheHomeShortened) {
  struct Row {
    const char* uri;
    const char* home;
    const char* shown;
    const char* folder;
  } rows[] = {
      {"file:///home/ann/Pictures/Kivent/20261223_104502.jpg", "/home/ann", "~/Pictures/Kivent/20261223_104502.jpg",
       "file:///home/ann/Pictures/Kivent/"},
      // Not under home: shown whole. A sibling that starts with the same
      // letters is not under it either.
      {"file:///srv/photos/a.jpg", "/home/ann", "/srv/photos/a.jpg", "file:///srv/photos/"},
      {"file:///home/anna/x.jpg", "/home/ann", "/home/anna/x.jpg", "file:///home/anna/"},
      {"file:///x.jpg", "/", "/x.jpg", "file:///"},
      {"file:///home/ann/x.jpg", "", "/home/ann/x.jpg", "file:///home/ann/"},
      // A phone's gallery URI has no folder to show.
      {"content://media/external/images/media/17", "/home/ann", "content://media/external/images/media/17", ""},
  };
  // A home of "/" or an empty one shortens nothing. folderUri() takes no home: it keeps the full
  // file URI up to and including the last slash.
  for (const Row& r : rows) {
    EXPECT_EQ(editor::displayPath(r.uri, r.home), r.shown) << r.uri;
    EXPECT_EQ(editor::folderUri(r.uri), r.folder) << r.uri;
  }
}

}  // namespace
