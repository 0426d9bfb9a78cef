// Rows of a picture that one thread makes while another reads them as they
// come: the maker lets rows through in order from the top, the reader waits
// for the ones it needs. The picture itself is the two threads' own affair;
// the gate orders their accesses (what the maker wrote before letting a row
// through is seen by the reader that waited for it). Thread-safe.
#pragma once
#include <condition_variable>
#include <mutex>

namespace eng {

class RowGate {
 public:
  explicit RowGate(int rows) : rows_(rows) {}
  RowGate(const RowGate&) = delete;
  RowGate& operator=(const RowGate&) = delete;

  int rows() const { return rows_; }
  // The rows through now, without waiting.
  int through();
  // Rows [0, n) are made: n only grows, and past the last row counts as
  // the last.
  void letThrough(int n);
  // No more rows will come (the maker gave up): readers waiting get -1.
  void fail();
  // Blocks until rows [0, n) are through (n is cut to rows()) and returns
  // how many are, or -1 once the gate failed before they came.
  int waitFor(int n);
  // Blocks until every row is through or the gate failed: the maker touches
  // the picture no more, so it may be freed.
  void waitSettled();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const int rows_;
  int through_ = 0;
  bool failed_ = false;
};

}  // namespace eng
