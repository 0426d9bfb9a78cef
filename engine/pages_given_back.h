// The memory of a buffer given back to the system from its start as what
// it holds is spent (read for the last time), while the buffer itself
// stays allocated: a picture saved as it is drawn, the bytes of a file as
// they are decoded, a picture as it is reduced. The pages given back read
// as zeros from then on. Only whole pages inside the buffer go: a page it
// shares with whatever lies before or after it stays.
//
// One owner at a time: the calls are not ordered between threads.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace eng {

class PagesGivenBack {
 public:
  // Null: nothing is given back.
  explicit PagesGivenBack(const uint8_t* start) : from_(start ? roundUp(uintptr_t(start)) : 0) {}
  explicit operator bool() const { return from_ != 0; }
  // Every byte before `end` is spent. The pages go back a megabyte at a
  // time, since each call makes every processor that runs one of the
  // process's threads drop its address translations; all of them with
  // `last`.
  void upTo(const uint8_t* end, bool last = false) {
    const uintptr_t to = uintptr_t(end) & ~(pageSize() - 1);
    if (to <= from_ || (!last && to - from_ < kBatch)) return;
    // A call that fails leaves the pages as they were.
    ::madvise(reinterpret_cast<void*>(from_), to - from_, MADV_DONTNEED);
    from_ = to;
  }

 private:
  static constexpr uintptr_t kBatch = uintptr_t(1) << 20;
  static uintptr_t pageSize() {
    static const uintptr_t size = uintptr_t(::sysconf(_SC_PAGESIZE));
    return size;
  }
  static uintptr_t roundUp(uintptr_t at) { return (at + pageSize() - 1) & ~(pageSize() - 1); }
  uintptr_t from_;
};

}  // namespace eng
