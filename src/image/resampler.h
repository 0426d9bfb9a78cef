// A separable, windowed-filter resampler for one channel of float samples.
//
// The caller pushes source lines in order (put_line) and, after each push,
// pulls destination lines (get_line) until none is ready. For every
// destination column and row the resampler precomputes the contributing
// source samples and their normalised weights (the contributor lists); it
// filters horizontally before or after vertically, whichever costs fewer
// operations, and keeps only the source lines still needed.
//
// Several instances may share one pair of contributor lists (one instance per
// colour channel): the first builds them, the others borrow them through
// get_clists(). Borrowed lists are only read, so instances sharing them may
// run on different threads; the lending instance must be destroyed last.
//
//   status  meaning
//   0       ok
//   1       out of memory, or a size the lists cannot represent
//           (more than 65535 source samples per side or contributors per list)
//   2       filter name not in the table (names are compared exactly)
//   3       scan buffer full (more than 16384 source lines pending)
//
// A resampler with a non-zero status refuses every line.
#pragma once
#include <cstdint>

class Resampler {
 public:
  typedef float Sample;

  struct Contrib {
    float weight;
    uint16_t pixel;  // source index
  };
  // The contributors of one destination position. All lists of one axis
  // point into one pool allocated together with the list array.
  struct Contrib_List {
    uint16_t n;
    Contrib* p;
  };

  enum Boundary_Op { BOUNDARY_WRAP = 0, BOUNDARY_REFLECT = 1, BOUNDARY_CLAMP = 2 };

  enum Status {
    STATUS_OKAY = 0,
    STATUS_OUT_OF_MEMORY = 1,
    STATUS_BAD_FILTER_NAME = 2,
    STATUS_SCAN_BUFFER_FULL = 3,
  };

  static constexpr int MAX_SCAN_BUF_SIZE = 16384;
  static constexpr int MAX_DIMENSION = 65535;

  // filterName null selects "lanczos4". Lists passed in are borrowed.
  // Filter scale 1 is the filter as tabled; larger values widen it.
  Resampler(int src_x, int src_y, int dst_x, int dst_y, Boundary_Op boundary_op = BOUNDARY_CLAMP,
            Sample sample_low = 0.0f, Sample sample_high = 0.0f, const char* filterName = nullptr,
            Contrib_List* clist_x = nullptr, Contrib_List* clist_y = nullptr, float filter_x_scale = 1.0f,
            float filter_y_scale = 1.0f, float src_x_ofs = 0.0f, float src_y_ofs = 0.0f);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Accepts the next source line of src_x samples. False when all lines were
  // already pushed or on failure (see get_status()).
  bool put_line(const Sample* src);
  // The next destination line of dst_x samples, or null when it still needs
  // lines not pushed yet, or when all lines are done. The line belongs to the
  // resampler and is overwritten by the next call.
  const Sample* get_line();
  // Back to the first source and destination line, keeping the lists.
  void restart();

  Status get_status() const { return status_; }
  // True when vertical filtering runs first (chosen at construction).
  bool get_delay_x() const { return delay_x_resample_; }

  void get_clists(Contrib_List** clist_x, Contrib_List** clist_y);
  Contrib_List* get_clist_x() const { return clist_x_; }
  Contrib_List* get_clist_y() const { return clist_y_; }

  static int get_filter_num();
  static const char* get_filter_name(int filter_num);

  // The source index for tap j of an axis of `size` samples.
  static int reflect(int j, int size, Boundary_Op boundary_op);

  typedef float (*Kernel)(float t);
  // Contributor lists for `dst` positions from `src` samples; null on
  // failure. Free with free_clist().
  static Contrib_List* make_clist(int src, int dst, Boundary_Op boundary_op, Kernel kernel, float support,
                                  float filter_scale, float src_ofs);
  static void free_clist(Contrib_List* list);

 private:
  // A horizontal list rearranged for a branch-free inner loop: each column
  // whose contributors are consecutive source samples reads a window of
  // `chunks` groups of four samples from `base`, with zero weights padding
  // the window. Columns whose taps repeat or wrap (at the edges) go through
  // the plain list.
  struct FastColumn {
    int base;
    int chunks;
    int weights;  // offset into fast_weights_
  };

  void resample_x(Sample* dst, const Sample* src);
  void resample_y(Sample* dst);
  void scale_y_mov(Sample* tmp, const Sample* src, float weight, int n);
  void scale_y_add(Sample* tmp, const Sample* src, float weight, int n);
  void clamp(Sample* dst, int n);
  bool build_fast_x();
  void count_needed_lines();

  int src_x_, src_y_, dst_x_, dst_y_;
  Boundary_Op boundary_op_;
  Sample lo_, hi_;
  Contrib_List* clist_x_ = nullptr;
  Contrib_List* clist_y_ = nullptr;
  bool borrowed_x_ = false, borrowed_y_ = false;
  int intermediate_x_ = 0;
  bool delay_x_resample_ = false;

  Sample* dst_buf_ = nullptr;
  Sample* tmp_buf_ = nullptr;

  int* src_y_count_ = nullptr;      // per source line: destination rows still needing it
  unsigned char* src_y_flag_ = nullptr;  // per source line: present in the scan buffer
  int* src_y_slot_ = nullptr;       // per source line: its scan slot while present

  struct ScanSlot {
    int line;       // source line index, -1 when free
    Sample* buf;    // intermediate_x_ samples, allocated on first use
  };
  ScanSlot* scan_ = nullptr;
  int* free_slots_ = nullptr;  // stack of free slot indices
  int free_count_ = 0;

  FastColumn* fast_cols_ = nullptr;
  float* fast_weights_ = nullptr;
  int* slow_cols_ = nullptr;
  int slow_count_ = 0;

  int cur_src_y_ = 0, cur_dst_y_ = 0;
  Status status_ = STATUS_OKAY;
};
