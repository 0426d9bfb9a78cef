// Live preview while a slider is dragged, for the sets that are cheap to
// process.
//
// The photo follows a drag only when the last execution with the same set
// selected took less than budgetMs(), and then at most once per frame;
// a set not measured yet, or slower, is processed once after the release.
// The time is taken from the end of the GPU's earlier work (the last frame's
// drawing) to the end of the execution's (glFinish), not just to the end of
// the calls that queue it.
//
// GL thread only; the editor layer owns one.
#pragma once
#include <functional>
#include <map>

#include "model/fix_items.h"

class LivePreview {
 public:
  // A frame is 16.7 ms at 60 per second: within 30 ms a drag still follows
  // the finger at 30 frames per second or better. Setting
  // "editor.live_preview_ms" replaces it (0 turns the live preview off).
  static constexpr double kLiveBudgetMs = 30;
  static double budgetMs();

  // Runs `execute` for `set` and records how long it took, in ms.
  double timeExecution(const FixItems::Set* set, const std::function<void()>& execute);
  // Whether a drag on `set`'s sliders processes live.
  bool cheap(const FixItems::Set* set) const;
  // The last recorded time of `set`, or a negative value when none.
  double lastMs(const FixItems::Set* set) const;
  // Forgets what `set` cost (its next drag waits for the release again).
  void forget(const FixItems::Set* set) { lastMs_.erase(set); }
  // Executions timed so far, live or not.
  int count() const { return count_; }

 private:
  std::map<const FixItems::Set*, double> lastMs_;
  int count_ = 0;
};
