/*
 * Resizes a picture one line of floats at a time, filtering rows and columns separately. The
 * constructor turns a named kernel into a list of weighted source indices for each output column
 * and row, then picks the cheaper order of the two passes. The caller then alternates put_line,
 * which stores source lines that some output still needs, with get_line, which yields an output
 * line once its source lines are in. A use count per source line decides whether a line is stored
 * and when its buffer is reused. A status other than STATUS_OKAY stops both calls, and restart
 * too.
 */
#include "image/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Filter kernels. Each is an even function of t and 0 outside its support.

constexpr double kPi = 3.14159265358979323846;

// Half open, so a centre exactly midway between two samples takes just one of them: centre 2.5 at
// scale 1 gives t = 0.5 for sample 2 (weight 0) and t = -0.5 for sample 3 (weight 1).
float box_filter(float t) { return (t >= -0.5f && t < 0.5f) ? 1.0f : 0.0f; }

float tent_filter(float t) {
  t = std::fabs(t);
  return t < 1.0f ? 1.0f - t : 0.0f;
}

float bell_filter(float t) {
  t = std::fabs(t);
  if (t < 0.5f) return 0.75f - t * t;
  if (t < 1.5f) {
    t -= 1.5f;
    return 0.5f * t * t;
  }
  return 0.0f;
}

float b_spline_filter(float t) {
  t = std::fabs(t);
  if (t < 1.0f) return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
  if (t < 2.0f) {
    t = 2.0f - t;
    return t * t * t / 6.0f;
  }
  return 0.0f;
}

// The cubic pieces meet at t = 1 with weight 1/18. The peak at t = 0 is 8/9, so even at scale 1 a
// sample is mixed a little with its neighbours.
float mitchell_filter(float t) {
  t = std::fabs(t);
  const float tt = t * t;
  if (t < 1.0f) return (7.0f * tt * t - 12.0f * tt + 16.0f / 3.0f) / 6.0f;
  if (t < 2.0f) return (-(7.0f / 3.0f) * tt * t + 12.0f * tt - 20.0f * t + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

// Weight 1 at t = 0 and 0 at t = 1 and 2, so an output centre that falls on a source sample
// reproduces it when not reducing.
float catmull_rom_filter(float t) {
  t = std::fabs(t);
  const float tt = t * t;
  if (t < 1.0f) return (9.0f * tt * t - 15.0f * tt + 6.0f) / 6.0f;
  if (t < 2.0f) return (-3.0f * tt * t + 15.0f * tt - 24.0f * t + 12.0f) / 6.0f;
  return 0.0f;
}

double sinc(double x) {
  const double y = x * kPi;
  // Near zero the quotient would become 0/0, so the start of the series is used instead: 1 - y^2/6
  // + y^4/120.
  if (y > -double(0.01f) && y < double(0.01f)) return 1.0 + y * y * (y * y / 120.0 - double(1.0f / 6.0f));
  return std::sin(y) / y;
}

// Tiny tails of the windowed kernels are cut to exactly 0, so that they add no
// contributor of negligible weight.
float clean(double v) { return std::fabs(v) < double(0.0000125f) ? 0.0f : float(v); }

double blackman_window(double x) {
  return double(0.42659071f) + double(0.49656062f) * std::cos(kPi * x) + double(0.07684867f) * std::cos(2.0 * kPi * x);
}

template <int Lobes>
float lanczos_filter(float t) {
  t = std::fabs(t);
  if (t >= float(Lobes)) return 0.0f;
  return clean(sinc(t) * sinc(t / double(Lobes)));
}

float blackman_filter(float t) {
  t = std::fabs(t);
  if (t >= 3.0f) return 0.0f;
  return clean(sinc(t) * blackman_window(t / 3.0));
}

// Sums the power series of the modified Bessel function I0. The term holds (x/2)^k / k! and its
// square is added, until a square no longer matters at double precision.
double bessel_i0(double x) {
  const double h = x * 0.5;
  double sum = 1.0, term = 1.0;
  int k = 0;
  do {
    ++k;
    term = term * h / k;
    sum += term * term;
  } while (term * term > sum * 1e-16);
  return sum;
}

float kaiser_filter(float t) {
  t = std::fabs(t);
  // The cut at 3 also keeps 1 - r * r positive, so the square root below has a valid argument.
  if (t >= 3.0f) return 0.0f;
  // 40 dB attenuation: exp(0.4 ln(0.58417 (40 - 20.96))) + 0.07886 (40 - 20.96).
  const double alpha = double(4.12258768f);
  const double r = t / 3.0;
  return clean(sinc(t) * bessel_i0(alpha * std::sqrt(1.0 - r * r)) / bessel_i0(alpha));
}

float gaussian_filter(float t) {
  t = std::fabs(t);
  if (t >= 1.25f) return 0.0f;
  return clean(std::exp(-2.0 * double(t) * t) * std::sqrt(2.0 / kPi) * blackman_window(t / 1.25));
}

// A family of curves whose two pieces meet at t = 0.5 with weight 0.5 for any r. With r = 1 the
// weight is 1 at t = 0 and 0 at t = 1, so samples are kept; with r = 0.5 it equals bell_filter and
// smooths.
float quadratic(float t, float r) {
  t = std::fabs(t);
  if (t <= 0.5f) return -2.0f * r * t * t + 0.5f * (r + 1.0f);
  if (t < 1.5f) return r * t * t + (-2.0f * r - 0.5f) * t + 0.75f * (r + 1.0f);
  return 0.0f;
}
float quadratic_interp_filter(float t) { return quadratic(t, 1.0f); }
float quadratic_approx_filter(float t) { return quadratic(t, 0.5f); }
float quadratic_mix_filter(float t) { return quadratic(t, 0.8f); }

// The support is the half width of the kernel in source samples when the picture is not reduced.
// It must reach every t where the kernel is non-zero, since make_clist evaluates no samples beyond
// it.
struct Filter {
  const char* name;
  Resampler::Kernel kernel;
  float support;
};

const Filter kFilters[] = {
    {"box", box_filter, 0.5f},
    {"tent", tent_filter, 1.0f},
    {"bell", bell_filter, 1.5f},
    {"b-spline", b_spline_filter, 2.0f},
    {"mitchell", mitchell_filter, 2.0f},
    {"lanczos3", lanczos_filter<3>, 3.0f},
    {"blackman", blackman_filter, 3.0f},
    {"lanczos4", lanczos_filter<4>, 4.0f},
    {"lanczos6", lanczos_filter<6>, 6.0f},
    {"lanczos12", lanczos_filter<12>, 12.0f},
    {"kaiser", kaiser_filter, 3.0f},
    {"gaussian", gaussian_filter, 1.25f},
    {"catmullrom", catmull_rom_filter, 2.0f},
    {"quadratic_interp", quadratic_interp_filter, 1.5f},
    {"quadratic_approx", quadratic_approx_filter, 1.5f},
    {"quadratic_mix", quadratic_mix_filter, 1.5f},
};
constexpr int kFilterCount = int(sizeof kFilters / sizeof kFilters[0]);

// Four samples at a time with the compiler's portable vector types (SSE on
// x86, NEON on ARM). Line buffers are allocated with room for whole groups
// of four, zero-filled past the end of the line.
typedef float v4f __attribute__((vector_size(16)));

// Copying through memcpy lets p have any alignment, which the windows in resample_x need because
// they start at arbitrary columns.
inline v4f load4(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, v4f v) { std::memcpy(p, &v, sizeof v); }

inline int roundUp4(int n) { return (n + 3) & ~3; }

// For 5 samples this reserves 8 + 4 floats, all zero. Loops that round their length up to a group
// of four rely on this room. Release with std::free.
float* allocLine(int n) { return static_cast<float*>(std::calloc(size_t(roundUp4(n)) + 4, sizeof(float))); }

// Float addition depends on order, so the weights are summed here in the same order in which
// resample_y and the slow columns of resample_x apply them.
float sumInOrder(const Resampler::Contrib* p, int n) {
  float total = 0.0f;
  for (int k = 0; k < n; ++k) total += p[k].weight;
  return total;
}

// Columns of a vertical block that stay in the first-level cache while every
// contributing line is added into them.
constexpr int kBlock = 1024;

}  // namespace

// ---------------------------------------------------------------------------

int Resampler::get_filter_num() { return kFilterCount; }

// Returns null outside the table, and otherwise a name the constructor accepts.
const char* Resampler::get_filter_name(int filter_num) {
  if (filter_num < 0 || filter_num >= kFilterCount) return nullptr;
  return kFilters[filter_num].name;
}

// Maps an index outside the line to one inside it; size must be positive. With size 5, index -1
// becomes 4 when wrapping and 1 when reflecting, and index 7 becomes 2 either way. Other modes
// clamp to the nearest end.
int Resampler::reflect(int j, int size, Boundary_Op boundary_op) {
  if (j < 0) {
    switch (boundary_op) {
      case BOUNDARY_WRAP: {
        // The remainder of a negative number is negative or zero in C++, hence the added size: -1
        // % 5 is -1 and becomes 4.
        int m = j % size;
        return m < 0 ? m + size : m;
      }
      case BOUNDARY_REFLECT:
        // A kernel wider than the picture can reflect past the far end, so the result is limited
        // to a valid index.
        return -j >= size ? size - 1 : -j;
      default:
        return 0;
    }
  }
  if (j >= size) {
    switch (boundary_op) {
      case BOUNDARY_WRAP:
        return j % size;
      case BOUNDARY_REFLECT: {
        int k = (size - j) + (size - 1);
        return k < 0 ? 0 : k;
      }
      default:
        return size - 1;
    }
  }
  return j;
}

// All lists share one pool that starts at the first list's entries, so freeing that pointer
// releases every list. Null is accepted.
void Resampler::free_clist(Contrib_List* list) {
  if (!list) return;
  std::free(list[0].p);
  std::free(list);
}

// Builds one list of taps per output position, or returns null on bad arguments, excessive size or
// failed allocation. Halving with the tent filter, output 0 has its centre at 0.5 and a half width
// of 2. Samples -1 to 2 weigh 0.25, 0.75, 0.75, 0.25, normalised to 0.125, 0.375, 0.375, 0.125.
// When clamping, sample -1 becomes pixel 0, which is then listed twice.
Resampler::Contrib_List* Resampler::make_clist(int src, int dst, Boundary_Op boundary_op, Kernel kernel,
                                               float support, float filter_scale, float src_ofs) {
  // Source indices are 16-bit, and so are the contributor counts.
  if (src <= 0 || dst <= 0 || src > MAX_DIMENSION || !kernel || !(filter_scale > 0.0f)) return nullptr;

  const double scale = double(dst) / double(src);
  const bool reducing = scale < 1.0;
  // When reducing, the kernel is stretched by 1 / scale so that it averages all the source samples
  // an output covers. argScale shrinks the argument by the same factor.
  const double halfWidth = reducing ? support / scale * filter_scale : double(support) * filter_scale;
  // argument of the kernel = (centre - j) * argScale
  const double argScale = reducing ? scale / filter_scale : 1.0 / filter_scale;
  if (!(halfWidth >= 0.0) || halfWidth > double(MAX_DIMENSION)) return nullptr;

  // Positions are measured between pixel centres, hence the two halves: at scale 0.5 output 0 lies
  // at 0.5, midway between source samples 0 and 1.
  auto centreOf = [&](int i) { return (i + 0.5) / scale - 0.5 + src_ofs; };
  auto leftOf = [&](double c) { return int(std::floor(c - halfWidth)); };
  auto rightOf = [&](double c) { return int(std::ceil(c + halfWidth)); };

  // The pool is sized for every tap before filling, so one block serves all.
  uint64_t poolSize = 0;
  int widest = 0;
  // This pass must compute the same bounds as the filling pass below, because the pool and the
  // value buffer are sized from them and not checked again.
  for (int i = 0; i < dst; ++i) {
    const double c = centreOf(i);
    const int taps = rightOf(c) - leftOf(c) + 1;
    if (taps > MAX_DIMENSION) return nullptr;
    if (taps > widest) widest = taps;
    poolSize += uint64_t(taps);
  }
  if (poolSize == 0 || poolSize > (uint64_t(1) << 31)) return nullptr;

  auto* list = static_cast<Contrib_List*>(std::calloc(size_t(dst), sizeof(Contrib_List)));
  auto* pool = static_cast<Contrib*>(std::malloc(size_t(poolSize) * sizeof(Contrib)));
  std::vector<float> values;
  if (!list || !pool) {
    std::free(list);
    std::free(pool);
    return nullptr;
  }
  values.resize(size_t(widest));

  Contrib* next = pool;
  for (int i = 0; i < dst; ++i) {
    const double c = centreOf(i);
    const int left = leftOf(c), right = rightOf(c);
    double sum = 0.0;
    for (int j = left; j <= right; ++j) {
      const float v = kernel(float((c - j) * argScale));
      values[size_t(j - left)] = v;
      sum += v;
    }
    const double norm = 1.0 / sum;

    Contrib* p = next;
    int n = 0, maxIndex = -1;
    float maxWeight = -1e20f, total = 0.0f;
    for (int j = left; j <= right; ++j) {
      const float v = values[size_t(j - left)];
      if (v == 0.0f) continue;  // also keeps a zero sum from making NaN weights
      const float w = float(v * norm);
      if (w == 0.0f) continue;
      p[n].weight = w;
      p[n].pixel = static_cast<uint16_t>(reflect(j, src, boundary_op));
      total += w;
      if (w > maxWeight) {
        maxWeight = w;
        maxIndex = n;
      }
      ++n;
    }
    // A position without any weight fails the whole table. Every list therefore has at least one
    // tap, and resample_y reads the first one unchecked.
    if (n == 0) {
      std::free(list);
      std::free(pool);
      return nullptr;
    }
    // Put the rounding error on the largest weight so that the weights sum to
    // exactly 1 in float, added in list order.
    if (total != 1.0f) {
      p[maxIndex].weight += 1.0f - total;
      total = sumInOrder(p, n);
    }
    // Sometimes the sum rounds past 1 again whatever the largest weight is
    // (a small weight added last straddles the spacing of floats near 1).
    // Then the last weight takes exactly what the others leave: 1 - partial
    // is exact for a partial sum of at least 0.5.
    if (total != 1.0f && n > 1) {
      const float partial = sumInOrder(p, n - 1);
      if (partial >= 0.5f) {
        p[n - 1].weight = 1.0f - partial;
        total = sumInOrder(p, n);
      }
    }
    // As a last resort, moves the largest weight by one float step at a time. It gives up after 16
    // steps, leaving a sum that may still differ slightly from 1.
    for (int step = 0; step < 16 && total != 1.0f; ++step) {
      float& w = p[maxIndex].weight;
      w = std::nextafter(w, total > 1.0f ? -1e30f : 1e30f);
      total = sumInOrder(p, n);
    }
    list[i].n = static_cast<uint16_t>(n);
    list[i].p = p;
    // Zero weights were skipped, so n may be less than the slots counted. The next list starts
    // directly after the used ones and the pool's tail stays unused.
    next += n;
  }
  return list;
}

// ---------------------------------------------------------------------------

Resampler::Resampler(int src_x, int src_y, int dst_x, int dst_y, Boundary_Op boundary_op, Sample sample_low,
                     Sample sample_high, const char* filterName, Contrib_List* clist_x, Contrib_List* clist_y,
                     float filter_x_scale, float filter_y_scale, float src_x_ofs, float src_y_ofs)
    : src_x_(src_x),
      src_y_(src_y),
      dst_x_(dst_x),
      dst_y_(dst_y),
      boundary_op_(boundary_op),
      lo_(sample_low),
      hi_(sample_high) {
  // Sizes of zero or less share the status of a failed allocation.
  if (src_x <= 0 || src_y <= 0 || dst_x <= 0 || dst_y <= 0) {
    status_ = STATUS_OUT_OF_MEMORY;
    return;
  }
  dst_buf_ = allocLine(dst_x);
  if (!dst_buf_) {
    status_ = STATUS_OUT_OF_MEMORY;
    return;
  }

  if (!filterName) filterName = "lanczos4";
  const Filter* filter = nullptr;
  for (const Filter& f : kFilters) {
    if (std::strcmp(f.name, filterName) == 0) {
      filter = &f;
      break;
    }
  }
  // The name is checked even if both lists are passed in and no kernel is needed.
  if (!filter) {
    status_ = STATUS_BAD_FILTER_NAME;
    return;
  }

  // Passed-in lists are used as they are and not freed here, so they must outlive this object.
  // They must match its sizes, since their indices and lengths are not checked.
  if (clist_x) {
    clist_x_ = clist_x;
    borrowed_x_ = true;
  } else {
    clist_x_ = make_clist(src_x, dst_x, boundary_op, filter->kernel, filter->support, filter_x_scale, src_x_ofs);
  }
  if (clist_y) {
    clist_y_ = clist_y;
    borrowed_y_ = true;
  } else {
    clist_y_ = make_clist(src_y, dst_y, boundary_op, filter->kernel, filter->support, filter_y_scale, src_y_ofs);
  }
  if (!clist_x_ || !clist_y_) {
    status_ = STATUS_OUT_OF_MEMORY;
    return;
  }

  src_y_count_ = static_cast<int*>(std::calloc(size_t(src_y), sizeof(int)));
  src_y_flag_ = static_cast<unsigned char*>(std::calloc(size_t(src_y), 1));
  src_y_slot_ = static_cast<int*>(std::calloc(size_t(src_y), sizeof(int)));
  scan_ = static_cast<ScanSlot*>(std::calloc(MAX_SCAN_BUF_SIZE, sizeof(ScanSlot)));
  free_slots_ = static_cast<int*>(std::calloc(MAX_SCAN_BUF_SIZE, sizeof(int)));
  if (!src_y_count_ || !src_y_flag_ || !src_y_slot_ || !scan_ || !free_slots_) {
    status_ = STATUS_OUT_OF_MEMORY;
    return;
  }
  count_needed_lines();
  for (int i = 0; i < MAX_SCAN_BUF_SIZE; ++i) scan_[i].line = -1;
  free_count_ = 0;
  // Pushed in descending order so that slot 0 is taken first.
  for (int i = MAX_SCAN_BUF_SIZE - 1; i >= 0; --i) free_slots_[free_count_++] = i;

  // Choose the cheaper order; vertical work costs about 4/3 of horizontal
  // work per tap (it streams whole lines through memory).
  uint64_t xOps = 0, yOps = 0;
  for (int i = 0; i < dst_x; ++i) xOps += clist_x_[i].n;
  for (int i = 0; i < dst_y; ++i) yOps += clist_y_[i].n;
  const uint64_t xFirst = xOps * uint64_t(src_y) + (4 * yOps * uint64_t(dst_x)) / 3;
  const uint64_t yFirst = (4 * yOps * uint64_t(src_x)) / 3 + xOps * uint64_t(dst_y);
  // Halving 100 x 100 to 50 wide while doubling the height, with the tent filter: xOps is 200 and
  // yOps 400, so xFirst is 46666 and yFirst 93333, and lines are narrowed as they arrive. On a
  // tie, the order that keeps the narrower lines in the buffers wins.
  delay_x_resample_ = xFirst > yFirst || (xFirst == yFirst && src_x < dst_x);
  intermediate_x_ = delay_x_resample_ ? src_x : dst_x;
  if (delay_x_resample_) {
    tmp_buf_ = allocLine(src_x);
    if (!tmp_buf_) {
      status_ = STATUS_OUT_OF_MEMORY;
      return;
    }
  }
  if (!build_fast_x()) status_ = STATUS_OUT_OF_MEMORY;
}

Resampler::~Resampler() {
  if (scan_) {
    for (int i = 0; i < MAX_SCAN_BUF_SIZE; ++i) std::free(scan_[i].buf);
  }
  std::free(scan_);
  std::free(free_slots_);
  std::free(src_y_count_);
  std::free(src_y_flag_);
  std::free(src_y_slot_);
  std::free(dst_buf_);
  std::free(tmp_buf_);
  std::free(fast_cols_);
  std::free(fast_weights_);
  std::free(slow_cols_);
  if (!borrowed_x_) free_clist(clist_x_);
  if (!borrowed_y_) free_clist(clist_y_);
}

// Counts taps, not lines: a boundary line listed twice for one output counts twice. resample_y
// counts down per tap in the same way, so zero means that no later output needs the line.
void Resampler::count_needed_lines() {
  std::memset(src_y_count_, 0, size_t(src_y_) * sizeof(int));
  std::memset(src_y_flag_, 0, size_t(src_y_));
  for (int i = 0; i < dst_y_; ++i) {
    const Contrib_List& l = clist_y_[i];
    for (int k = 0; k < l.n; ++k) src_y_count_[l.p[k].pixel]++;
  }
}

bool Resampler::build_fast_x() {
  fast_cols_ = static_cast<FastColumn*>(std::calloc(size_t(dst_x_), sizeof(FastColumn)));
  slow_cols_ = static_cast<int*>(std::calloc(size_t(dst_x_), sizeof(int)));
  if (!fast_cols_ || !slow_cols_) return false;

  // One window width for every column, so that neighbouring columns can be
  // summed together (tails cut to zero make the counts differ by one).
  int widest = 0;
  for (int i = 0; i < dst_x_; ++i) widest = std::max(widest, int(clist_x_[i].n));
  const int window = roundUp4(widest);

  size_t weightCount = 0;
  slow_count_ = 0;
  for (int i = 0; i < dst_x_; ++i) {
    const Contrib_List& l = clist_x_[i];
    bool consecutive = l.n > 0 && int(l.p[0].pixel) + l.n <= src_x_;
    for (int k = 1; consecutive && k < l.n; ++k) consecutive = l.p[k].pixel == l.p[0].pixel + k;
    // A line shorter than the window cannot hold it, and the vector loop would read past its end.
    // Such columns go to the slow list, with zero chunks as their mark.
    if (!consecutive || window > src_x_) {
      fast_cols_[i] = FastColumn{0, 0, 0};
      slow_cols_[slow_count_++] = i;
      continue;
    }
    // Keep the whole window inside the line: near the right end it starts
    // earlier and the weights move right within it.
    int base = l.p[0].pixel;
    // With 100 samples, a window of 8 and 6 taps from pixel 94, the window starts at 92 and the
    // weights begin at offset 2.
    if (base + window > src_x_) base = src_x_ - window;
    fast_cols_[i] = FastColumn{base, window / 4, int(weightCount)};
    weightCount += size_t(window);
  }
  // Zero filling gives the unused places of each window weight 0. The 4 extra floats keep the
  // request non-empty when every column is slow, as a null result counts as failure.
  fast_weights_ = static_cast<float*>(std::calloc(weightCount + 4, sizeof(float)));
  if (!fast_weights_) return false;
  for (int i = 0; i < dst_x_; ++i) {
    const FastColumn& c = fast_cols_[i];
    if (!c.chunks) continue;
    const Contrib_List& l = clist_x_[i];
    float* w = fast_weights_ + c.weights + (l.p[0].pixel - c.base);
    for (int k = 0; k < l.n; ++k) w[k] = l.p[k].weight;
  }
  return true;
}

namespace {

// Returns four partial sums, which the caller still has to add together.
inline v4f dot4(const float* s, const float* w, int chunks) {
  v4f acc = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int k = 0; k < chunks; ++k) acc += load4(s + 4 * k) * load4(w + 4 * k);
  return acc;
}

// {sum(a), sum(b), sum(c), sum(d)}.
inline v4f sum4x4(v4f a, v4f b, v4f c, v4f d) {
  // The first step gives {a0+a2, b0+b2, a1+a3, b1+b3}, and likewise for c and d. The last line
  // adds the two halves of each.
  v4f ab = __builtin_shufflevector(a, b, 0, 4, 1, 5) + __builtin_shufflevector(a, b, 2, 6, 3, 7);
  v4f cd = __builtin_shufflevector(c, d, 0, 4, 1, 5) + __builtin_shufflevector(c, d, 2, 6, 3, 7);
  return __builtin_shufflevector(ab, cd, 0, 1, 4, 5) + __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
}

}  // namespace

// Reads only the src_x_ samples of src, because every window was placed inside the line, so a
// caller's line needs no padding. dst must be a different buffer.
void Resampler::resample_x(Sample* dst, const Sample* src) {
  const FastColumn* cols = fast_cols_;
  const float* weights = fast_weights_;
  int i = 0;
  // Four columns at a time: four independent sums keep the adder busy, where
  // one column's sum alone would wait on each addition.
  for (; i + 4 <= dst_x_; i += 4) {
    const FastColumn &c0 = cols[i], &c1 = cols[i + 1], &c2 = cols[i + 2], &c3 = cols[i + 3];
    const int chunks = c0.chunks;
    // Fast columns all have the same number of chunks, so a mismatch means that the group mixes
    // fast and slow columns.
    if (c1.chunks == chunks && c2.chunks == chunks && c3.chunks == chunks) {
      const float *s0 = src + c0.base, *s1 = src + c1.base, *s2 = src + c2.base, *s3 = src + c3.base;
      const float *w0 = weights + c0.weights, *w1 = weights + c1.weights, *w2 = weights + c2.weights,
                  *w3 = weights + c3.weights;
      v4f a0 = {0.0f, 0.0f, 0.0f, 0.0f}, a1 = a0, a2 = a0, a3 = a0;
      for (int k = 0; k < 4 * chunks; k += 4) {
        a0 += load4(s0 + k) * load4(w0 + k);
        a1 += load4(s1 + k) * load4(w1 + k);
        a2 += load4(s2 + k) * load4(w2 + k);
        a3 += load4(s3 + k) * load4(w3 + k);
      }
      store4(dst + i, sum4x4(a0, a1, a2, a3));
    } else {
      for (int j = i; j < i + 4; ++j) {
        const v4f a = dot4(src + cols[j].base, weights + cols[j].weights, cols[j].chunks);
        dst[j] = (a[0] + a[1]) + (a[2] + a[3]);
      }
    }
  }
  for (; i < dst_x_; ++i) {
    const v4f a = dot4(src + cols[i].base, weights + cols[i].weights, cols[i].chunks);
    dst[i] = (a[0] + a[1]) + (a[2] + a[3]);
  }
  // Edge columns, whose taps repeat a boundary sample, use the plain list.
  for (int k = 0; k < slow_count_; ++k) {
    const int i = slow_cols_[k];
    const Contrib_List& l = clist_x_[i];
    float sum = 0.0f;
    for (int m = 0; m < l.n; ++m) sum += src[l.p[m].pixel] * l.p[m].weight;
    dst[i] = sum;
  }
}

// The first line of a sum overwrites the target, so the buffer needs no clearing between outputs.
// Here and in scale_y_add, n is handled in whole groups of four.
void Resampler::scale_y_mov(Sample* tmp, const Sample* src, float weight, int n) {
  const v4f w = {weight, weight, weight, weight};
  for (int i = 0; i < n; i += 4) store4(tmp + i, load4(src + i) * w);
}

void Resampler::scale_y_add(Sample* tmp, const Sample* src, float weight, int n) {
  const v4f w = {weight, weight, weight, weight};
  for (int i = 0; i < n; i += 4) store4(tmp + i, load4(tmp + i) + load4(src + i) * w);
}

// Both comparisons are false for NaN, so a NaN sample stays as it is.
void Resampler::clamp(Sample* dst, int n) {
  const float lo = lo_, hi = hi_;
  const v4f vlo = {lo, lo, lo, lo}, vhi = {hi, hi, hi, hi};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    v4f v = load4(dst + i);
    v = v < vlo ? vlo : v;
    v = v > vhi ? vhi : v;
    store4(dst + i, v);
  }
  for (; i < n; ++i) {
    float v = dst[i];
    v = v < lo ? lo : v;
    dst[i] = v > hi ? hi : v;
  }
}

// Adds up the weighted lines for output cur_dst_y_, then releases those used for the last time.
// get_line must have checked that all of them are present.
void Resampler::resample_y(Sample* dst) {
  const Contrib_List& l = clist_y_[cur_dst_y_];
  const int width = intermediate_x_;
  // Buffers hold whole groups of four, so blocks may end on the padding.
  for (int b = 0; b < width; b += kBlock) {
    // kBlock is a multiple of four, so only the last block can grow: width 1502 gives blocks of
    // 1024 and 480.
    const int len = roundUp4(width - b < kBlock ? width - b : kBlock);
    scale_y_mov(dst + b, scan_[src_y_slot_[l.p[0].pixel]].buf + b, l.p[0].weight, len);
    for (int k = 1; k < l.n; ++k) scale_y_add(dst + b, scan_[src_y_slot_[l.p[k].pixel]].buf + b, l.p[k].weight, len);
  }
  // Slots are given back only after all blocks are summed, since each block reads every line
  // again.
  for (int k = 0; k < l.n; ++k) {
    const int line = l.p[k].pixel;
    if (--src_y_count_[line] == 0) {
      src_y_flag_[line] = 0;
      const int slot = src_y_slot_[line];
      scan_[slot].line = -1;  // the buffer stays for the next line
      free_slots_[free_count_++] = slot;
    }
  }
}

// Accepts the next source line in order and copies or resamples it at once, so the caller may
// reuse src afterwards. Returns false after an error or when all lines are in.
bool Resampler::put_line(const Sample* src) {
  if (status_ != STATUS_OKAY || cur_src_y_ >= src_y_) return false;
  const int line = cur_src_y_;
  // No output uses this line, so it is passed over without taking a slot, but the caller still has
  // to supply it.
  if (src_y_count_[line] == 0) {
    ++cur_src_y_;
    return true;
  }
  // Happens when the caller does not collect finished lines with get_line, or when one output
  // needs more lines than there are slots. The error is lasting; restart does not clear it.
  if (free_count_ == 0) {
    status_ = STATUS_SCAN_BUFFER_FULL;
    return false;
  }
  const int slot = free_slots_[--free_count_];
  src_y_flag_[line] = 1;
  src_y_slot_[line] = slot;
  scan_[slot].line = line;
  if (!scan_[slot].buf) {
    scan_[slot].buf = allocLine(intermediate_x_);
    if (!scan_[slot].buf) {
      status_ = STATUS_OUT_OF_MEMORY;
      return false;
    }
  }
  if (delay_x_resample_) {
    std::memcpy(scan_[slot].buf, src, size_t(src_x_) * sizeof(Sample));
  } else {
    resample_x(scan_[slot].buf, src);
  }
  ++cur_src_y_;
  return true;
}

// Returns null when source lines are still lacking, when all output is done, or after an error.
// One put_line can complete several lines when enlarging, so call this until it returns null. The
// result lies in a shared buffer that the next finished line overwrites.
const Resampler::Sample* Resampler::get_line() {
  if (status_ != STATUS_OKAY || cur_dst_y_ >= dst_y_) return nullptr;
  const Contrib_List& l = clist_y_[cur_dst_y_];
  for (int k = 0; k < l.n; ++k) {
    if (!src_y_flag_[l.p[k].pixel]) return nullptr;
  }
  resample_y(delay_x_resample_ ? tmp_buf_ : dst_buf_);
  if (delay_x_resample_) resample_x(dst_buf_, tmp_buf_);
  // Kernels with negative weights can overshoot the range of the input, so the limit is applied
  // after both passes. A low limit not below the high one turns it off.
  if (lo_ < hi_) clamp(dst_buf_, dst_x_);
  ++cur_dst_y_;
  return dst_buf_;
}

// Prepares for another picture of the same size with the same weights. The use counts must be
// rebuilt because resample_y has counted them down.
void Resampler::restart() {
  if (status_ != STATUS_OKAY) return;
  cur_src_y_ = 0;
  cur_dst_y_ = 0;
  count_needed_lines();
  free_count_ = 0;
  for (int i = MAX_SCAN_BUF_SIZE - 1; i >= 0; --i) {
    scan_[i].line = -1;
    std::free(scan_[i].buf);
    scan_[i].buf = nullptr;
    free_slots_[free_count_++] = i;
  }
}

// Lends the lists so that another resampler of the same sizes and filter settings can skip
// building them. Ownership does not change, so lists built here are valid only while this object
// lives.
void Resampler::get_clists(Contrib_List** clist_x, Contrib_List** clist_y) {
  if (clist_x) *clist_x = clist_x_;
  if (clist_y) *clist_y = clist_y_;
}
