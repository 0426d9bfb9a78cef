/*
 * Two row counters that only grow and a failure flag that stays set share one mutex; each change
 * wakes every waiter to recheck its own condition.
 */
#include "engine/row_gate.h"

#include <algorithm>

namespace eng {

void RowGate::letThrough(int n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    through_ = std::max(through_, std::min(n, rows_));
  }
  changed_.notify_all();
}

void RowGate::fail() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
  }
  changed_.notify_all();
}

int RowGate::waitFor(int n) {
  n = std::min(n, rows_);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return through_ >= n || failed_; });
  // Rows already through outrank a failure: with 5 through, waitFor(3) still returns 5 after
  // fail().
  return through_ >= n ? through_ : -1;
}

void RowGate::giveBack(int n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    givenBack_ = std::max(givenBack_, std::min(n, rows_));
  }
  changed_.notify_all();
}

bool RowGate::waitForRoom(int y) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With a window of 4 and 2 rows given back, row 5 has room; row 6 waits for giveBack(3).
  changed_.wait(lock, [&] { return y < givenBack_ + window_ || failed_; });
  return !failed_;
}

int RowGate::through() {
  std::lock_guard<std::mutex> lock(mutex_);
  return through_;
}

void RowGate::waitSettled() { waitFor(rows_); }

}  // namespace eng
