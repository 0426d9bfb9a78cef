// Rows of a picture that one thread makes while another reads them as they
// come: the maker lets rows through in order from the top, the reader waits
// for the ones it needs. The picture itself is the two threads' own affair;
// the gate orders their accesses (what the maker wrote before letting a row
// through is seen by the reader that waited for it). Thread-safe.
//
// A picture may hold fewer rows than it has, as a ring of `window` rows
// (row y in slot y % window): the reader then gives rows back once it is
// done with them, and the maker waits for room before it writes a row.
#pragma once
#include <condition_variable>
#include <mutex>

namespace eng {

class RowGate {
 public:
  // `window` 0 (or not below `rows`): the whole picture exists at once.
  explicit RowGate(int rows, int window = 0) : rows_(rows), window_(window > 0 && window < rows ? window : rows) {}
  RowGate(const RowGate&) = delete;
  RowGate& operator=(const RowGate&) = delete;

  int rows() const { return rows_; }
  int window() const { return window_; }
  // The rows through now, without waiting.
  int through();
  // Rows [0, n) are made: n only grows, and past the last row counts as
  // the last.
  void letThrough(int n);
  // No more rows will come (the maker gave up) or be read (the reader did):
  // whoever waits on the other gets -1 or false.
  void fail();
  // Blocks until rows [0, n) are through (n is cut to rows()) and returns
  // how many are, or -1 once the gate failed before they came.
  int waitFor(int n);
  // The reader is done with rows [0, n): their slots may be written again.
  void giveBack(int n);
  // Blocks until row y has a slot (every row that shared it was given
  // back); false once the gate failed.
  bool waitForRoom(int y);
  // Blocks until every row is through or the gate failed: the maker touches
  // the picture no more, so it may be freed.
  void waitSettled();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const int rows_;
  const int window_;
  int through_ = 0;
  int givenBack_ = 0;
  bool failed_ = false;
};

}  // namespace eng
