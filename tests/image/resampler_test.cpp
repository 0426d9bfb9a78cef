// The resampler's contributor lists against the kernels computed from their
// formulas, the exact unit sum of every list, streaming, both filtering
// orders against a direct 2D computation, clamping and the failure statuses.
#include "image/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reference.h"

namespace {

using R = Resampler;

std::unique_ptr<R> make(int sw, int sh, int dw, int dh, const char* filter, R::Boundary_Op op = R::BOUNDARY_CLAMP,
                        float lo = 0.0f, float hi = 0.0f) {
  return std::make_unique<R>(sw, sh, dw, dh, op, lo, hi, filter);
}

// Streams a whole image through a resampler, pulling after every push.
std::vector<float> run(R& r, const std::vector<float>& src, int sw, int sh, int dw, int dh) {
  std::vector<float> out;
  for (int y = 0; y < sh; ++y) {
    EXPECT_TRUE(r.put_line(&src[size_t(y) * sw]));
    while (const float* line = r.get_line()) out.insert(out.end(), line, line + dw);
  }
  EXPECT_EQ(out.size(), size_t(dw) * dh);
  return out;
}

std::vector<float> randomImage(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> v(size_t(w) * h);
  for (float& x : v) x = d(rng);
  return v;
}

TEST(Resampler, FilterTable) {
  EXPECT_EQ(R::get_filter_num(), 16);
  EXPECT_STREQ(R::get_filter_name(0), "box");
  EXPECT_STREQ(R::get_filter_name(4), "mitchell");
  EXPECT_STREQ(R::get_filter_name(5), "lanczos3");
  EXPECT_STREQ(R::get_filter_name(15), "quadratic_mix");
  EXPECT_EQ(R::get_filter_name(16), nullptr);
  EXPECT_EQ(R::get_filter_name(-1), nullptr);

  EXPECT_EQ(make(10, 10, 5, 5, "Lanczos3")->get_status(), R::STATUS_BAD_FILTER_NAME);
  EXPECT_EQ(make(10, 10, 5, 5, "")->get_status(), R::STATUS_BAD_FILTER_NAME);
  EXPECT_EQ(make(10, 10, 5, 5, "lanczos3 ")->get_status(), R::STATUS_BAD_FILTER_NAME);

  // No name means lanczos4: the same lists, weight for weight.
  auto byDefault = make(50, 8, 17, 8, nullptr), named = make(50, 8, 17, 8, "lanczos4");
  ASSERT_EQ(byDefault->get_status(), R::STATUS_OKAY);
  for (int i = 0; i < 17; ++i) {
    const R::Contrib_List &a = byDefault->get_clist_x()[i], &b = named->get_clist_x()[i];
    ASSERT_EQ(a.n, b.n);
    for (int k = 0; k < a.n; ++k) {
      EXPECT_EQ(a.p[k].weight, b.p[k].weight);
      EXPECT_EQ(a.p[k].pixel, b.p[k].pixel);
    }
  }
}

TEST(Resampler, ReflectTable) {
  struct Case {
    R::Boundary_Op op;
    int j, size, expect;
  };
  const Case cases[] = {
      {R::BOUNDARY_WRAP, -1, 5, 4},    {R::BOUNDARY_WRAP, -7, 5, 3},    {R::BOUNDARY_WRAP, 5, 5, 0},
      {R::BOUNDARY_WRAP, 12, 5, 2},    {R::BOUNDARY_REFLECT, -2, 5, 2}, {R::BOUNDARY_REFLECT, -5, 5, 4},
      {R::BOUNDARY_REFLECT, 5, 5, 4},  {R::BOUNDARY_REFLECT, 6, 5, 3},  {R::BOUNDARY_REFLECT, 20, 5, 0},
      {R::BOUNDARY_CLAMP, -3, 5, 0},   {R::BOUNDARY_CLAMP, 9, 5, 4},    {R::BOUNDARY_CLAMP, 2, 5, 2},
      {R::BOUNDARY_WRAP, 3, 5, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(R::reflect(c.j, c.size, c.op), c.expect) << c.op << " " << c.j;
}

// Every filter, reducing, enlarging and at scale 1: each list's weights, per
// source sample, match the kernel computed from its formula.
TEST(Resampler, ListsMatchTheKernelFormulas) {
  const std::pair<int, int> sizes[] = {{23, 7}, {7, 23}, {13, 13}, {40, 29}};
  for (int f = 0; f < R::get_filter_num(); ++f) {
    const std::string name = R::get_filter_name(f);
    for (auto [src, dst] : sizes) {
      SCOPED_TRACE(name + " " + std::to_string(src) + "->" + std::to_string(dst));
      R r(src, 1, dst, 1, R::BOUNDARY_CLAMP, 0, 0, name.c_str());
      ASSERT_EQ(r.get_status(), R::STATUS_OKAY);
      auto expect = ref::weights(name, src, dst);
      for (int i = 0; i < dst; ++i) {
        std::vector<double> got(size_t(src), 0.0);
        const R::Contrib_List& l = r.get_clist_x()[i];
        for (int k = 0; k < l.n; ++k) got[l.p[k].pixel] += l.p[k].weight;
        // Float weights, tails below 1.25e-5 cut off, and the rounding error
        // moved onto the largest weight.
        for (int j = 0; j < src; ++j) ASSERT_NEAR(got[size_t(j)], expect[size_t(i)][size_t(j)], 4e-5) << i << " " << j;
      }
    }
  }
}

TEST(Resampler, EveryListSumsToExactlyOne) {
  struct Case {
    int src, dst;
  };
  const Case cases[] = {{4000, 2830}, {2830, 4000}, {3000, 2122}, {2122, 2999}, {1, 1}, {1, 9},
                        {9, 1},       {1000, 3},    {3, 1000},    {641, 640},   {999, 1001}};
  const R::Boundary_Op ops[] = {R::BOUNDARY_WRAP, R::BOUNDARY_REFLECT, R::BOUNDARY_CLAMP};
  for (int f = 0; f < R::get_filter_num(); ++f) {
    for (const Case& c : cases) {
      for (R::Boundary_Op op : ops) {
        R r(c.src, 1, c.dst, 1, op, 0, 0, R::get_filter_name(f));
        ASSERT_EQ(r.get_status(), R::STATUS_OKAY);
        for (int i = 0; i < c.dst; ++i) {
          const R::Contrib_List& l = r.get_clist_x()[i];
          float sum = 0.0f;
          for (int k = 0; k < l.n; ++k) sum += l.p[k].weight;
          ASSERT_EQ(sum, 1.0f) << R::get_filter_name(f) << " " << c.src << "->" << c.dst << " op " << op << " i "
                               << i;
        }
      }
    }
  }
}

TEST(Resampler, BoxHalvingAveragesPairsAndTentAtScaleOneCopies) {
  std::vector<float> line = randomImage(100, 1, 1);
  auto box = make(100, 1, 50, 1, "box");
  std::vector<float> half = run(*box, line, 100, 1, 50, 1);
  for (int i = 0; i < 50; ++i) EXPECT_FLOAT_EQ(half[size_t(i)], (line[size_t(2 * i)] + line[size_t(2 * i + 1)]) / 2);

  for (int n : {1, 37}) {
    std::vector<float> src = randomImage(n, n, 2);
    auto tent = make(n, n, n, n, "tent");
    EXPECT_EQ(run(*tent, src, n, n, n, n), src) << n;
  }
}

// Both filtering orders, chosen by the operation count, give the separable
// filter computed directly in double.
TEST(Resampler, StreamedResultMatchesDirectComputation) {
  struct Case {
    const char* filter;
    int sw, sh, dw, dh;
  };
  const Case cases[] = {{"lanczos3", 40, 30, 17, 50}, {"lanczos3", 30, 40, 50, 17}, {"mitchell", 23, 31, 61, 12},
                        {"box", 64, 64, 16, 16},      {"gaussian", 9, 50, 30, 7},   {"lanczos12", 100, 20, 33, 70}};
  bool sawDelay[2] = {false, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + std::to_string(c.sw) + "x" + std::to_string(c.sh));
    std::vector<float> src = randomImage(c.sw, c.sh, 3);
    R r(c.sw, c.sh, c.dw, c.dh, R::BOUNDARY_CLAMP, 0, 0, c.filter);
    ASSERT_EQ(r.get_status(), R::STATUS_OKAY);
    sawDelay[r.get_delay_x()] = true;
    std::vector<float> got = run(r, src, c.sw, c.sh, c.dw, c.dh);
    std::vector<double> srcD(src.begin(), src.end());
    std::vector<double> expect = ref::filter2d(c.filter, srcD, c.sw, c.sh, c.dw, c.dh);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expect[i], 2e-4) << i;
  }
  EXPECT_TRUE(sawDelay[0] && sawDelay[1]);
}

// Box enlargement gives one contributor per position (xOps = dstW, yOps =
// dstH). For 4 x 5 -> 6 x 9 both orders cost 102: 6·5 + 4·9·6/3 against
// 4·9·4/3 + 6·9. The tie goes to vertical first because the width grows.
TEST(Resampler, EqualCostsFilterVerticallyFirstWhenWidening) {
  R r(4, 5, 6, 9, R::BOUNDARY_CLAMP, 0, 0, "box");
  for (int i = 0; i < 6; ++i) ASSERT_EQ(r.get_clist_x()[i].n, 1);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(r.get_clist_y()[i].n, 1);
  EXPECT_TRUE(r.get_delay_x());
  // One source row fewer makes horizontal first cheaper (96 against 102).
  EXPECT_FALSE(R(4, 4, 6, 9, R::BOUNDARY_CLAMP, 0, 0, "box").get_delay_x());
}

TEST(Resampler, ClampingKeepsNegativeLobesInRange) {
  // A hard edge enlarged with lanczos3 rings past both ends of [0, 1].
  std::vector<float> edge(10 * 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) edge[size_t(y) * 10 + x] = x < 5 ? 0.0f : 1.0f;
  auto raw = make(10, 10, 37, 37, "lanczos3");
  std::vector<float> free = run(*raw, edge, 10, 10, 37, 37);
  EXPECT_LT(*std::min_element(free.begin(), free.end()), -0.01f);
  EXPECT_GT(*std::max_element(free.begin(), free.end()), 1.01f);

  for (const char* f : {"lanczos3", "lanczos12", "catmullrom", "kaiser"}) {
    auto clamped = make(10, 10, 37, 23, f, R::BOUNDARY_CLAMP, 0.0f, 1.0f);
    std::vector<float> out = run(*clamped, edge, 10, 10, 37, 23);
    EXPECT_GE(*std::min_element(out.begin(), out.end()), 0.0f) << f;
    EXPECT_LE(*std::max_element(out.begin(), out.end()), 1.0f) << f;
  }
}

TEST(Resampler, StreamingProtocolAndRestart) {
  const int sw = 30, sh = 20, dw = 12, dh = 9;
  std::vector<float> src = randomImage(sw, sh, 4);
  R r(sw, sh, dw, dh, R::BOUNDARY_CLAMP, 0, 0, "lanczos3");
  // The first row needs several source lines before it can be made.
  ASSERT_TRUE(r.put_line(&src[0]));
  EXPECT_EQ(r.get_line(), nullptr);
  r.restart();
  std::vector<float> first = run(r, src, sw, sh, dw, dh);
  EXPECT_FALSE(r.put_line(&src[0]));
  EXPECT_EQ(r.get_line(), nullptr);
  r.restart();
  EXPECT_EQ(run(r, src, sw, sh, dw, dh), first);

  // Instances borrowing the lists give the same lines.
  R::Contrib_List *cx = nullptr, *cy = nullptr;
  r.get_clists(&cx, &cy);
  ASSERT_TRUE(cx && cy);
  R borrower(sw, sh, dw, dh, R::BOUNDARY_CLAMP, 0, 0, "lanczos3", cx, cy);
  EXPECT_EQ(borrower.get_clist_x(), cx);
  EXPECT_EQ(run(borrower, src, sw, sh, dw, dh), first);
}

TEST(Resampler, FailureStatuses) {
  // With wrapping, the first row needs the last source line, so every line
  // stays pending: the 16385th cannot be held.
  const int sh = 20000;
  R r(1, sh, 1, sh + 1, R::BOUNDARY_WRAP, 0, 0, "tent");
  ASSERT_EQ(r.get_status(), R::STATUS_OKAY);
  const float one = 1.0f;
  int accepted = 0;
  while (accepted < sh && r.put_line(&one)) {
    ++accepted;
    ASSERT_EQ(r.get_line(), nullptr);
  }
  EXPECT_EQ(accepted, R::MAX_SCAN_BUF_SIZE);
  EXPECT_EQ(r.get_status(), R::STATUS_SCAN_BUFFER_FULL);
  EXPECT_FALSE(r.put_line(&one));

  // Source indices are 16-bit: wider sources are refused, not wrapped.
  EXPECT_EQ(make(65536, 2, 100, 2, "box")->get_status(), R::STATUS_OUT_OF_MEMORY);
  EXPECT_EQ(make(65535, 1, 100, 1, "box")->get_status(), R::STATUS_OKAY);
  EXPECT_EQ(make(0, 5, 5, 5, "box")->get_status(), R::STATUS_OUT_OF_MEMORY);
  EXPECT_EQ(make(5, 5, 5, 0, "box")->get_status(), R::STATUS_OUT_OF_MEMORY);

  auto bad = make(8, 8, 4, 4, "nope");
  std::vector<float> line(8, 0.5f);
  EXPECT_FALSE(bad->put_line(line.data()));
  EXPECT_EQ(bad->get_line(), nullptr);
  bad->restart();
  EXPECT_EQ(bad->get_status(), R::STATUS_BAD_FILTER_NAME);
}

}  // namespace
