// Straightforward double-precision versions of the filter kernels and of the
// weight geometry, written from the formulas without the resampler's tables,
// streaming or vector code, to check the resampler against.
#pragma once
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ref {

// The formula is 0/0 at zero, where the limit is 1.
inline double sinc(double x) {
  if (x == 0) return 1;
  const double y = M_PI * x;
  return std::sin(y) / y;
}
// The three factors add up to 1, the peak at x = 0. Callers divide by the support so that the
// window spans -1 to 1.
inline double blackman(double x) { return 0.42659071 + 0.49656062 * std::cos(M_PI * x) + 0.07684867 * std::cos(2 * M_PI * x); }
// Sums the squares of (x/2)^k / k!, with t carried from one term to the next so that no factorial
// is computed.
inline double besselI0(double x) {
  double s = 1, t = 1;
  for (int k = 1; k < 60; ++k) {
    t *= (x / 2) / k;
    s += t * t;
  }
  return s;
}
// With b and c of 1 and 0 the centre is 4/6; with 0 and 0.5 it is 1.
inline double cubic(double t, double b, double c) {
  t = std::fabs(t);
  if (t < 1) return ((12 - 9 * b - 6 * c) * t * t * t + (-18 + 12 * b + 6 * c) * t * t + (6 - 2 * b)) / 6;
  if (t < 2) return ((-b - 6 * c) * t * t * t + (6 * b + 30 * c) * t * t + (-12 * b - 48 * c) * t + (8 * b + 24 * c)) / 6;
  return 0;
}
// The pieces meet at 0.5 for t = 0.5 and reach 0 at t = 1.5, whatever r is.
inline double quad(double t, double r) {
  t = std::fabs(t);
  if (t <= 0.5) return -2 * r * t * t + 0.5 * (r + 1);
  if (t < 1.5) return r * t * t + (-2 * r - 0.5) * t + 0.75 * (r + 1);
  return 0;
}

// Kernel value and support by filter name.
inline double kernel(const std::string& name, double t, double* support = nullptr) {
  // An unknown name leaves both value and support at 0.
  double s = 0, v = 0;
  const double a = std::fabs(t);
  // The interval is half open, so of two samples at exactly -0.5 and 0.5 one counts.
  if (name == "box") { s = 0.5; v = (t >= -0.5 && t < 0.5) ? 1 : 0; }
  else if (name == "tent") { s = 1; v = a < 1 ? 1 - a : 0; }
  else if (name == "bell") { s = 1.5; v = a < 0.5 ? 0.75 - a * a : (a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0); }
  else if (name == "b-spline") { s = 2; v = cubic(t, 1, 0); }
  else if (name == "mitchell") { s = 2; v = cubic(t, 1.0 / 3, 1.0 / 3); }
  else if (name == "catmullrom") { s = 2; v = cubic(t, 0, 0.5); }
  else if (name.rfind("lanczos", 0) == 0) { s = std::stod(name.substr(7)); v = a < s ? sinc(t) * sinc(t / s) : 0; }
  else if (name == "blackman") { s = 3; v = a < 3 ? sinc(t) * blackman(t / 3) : 0; }
  else if (name == "kaiser") {
    s = 3;
    // exp(0.4 * log(x)) is x to the power 0.4; alpha comes to about 4.12.
    const double alpha = std::exp(0.4 * std::log(0.58417 * (40 - 20.96))) + 0.07886 * (40 - 20.96);
    v = a < 3 ? sinc(t) * besselI0(alpha * std::sqrt(1 - (t / 3) * (t / 3))) / besselI0(alpha) : 0;
  }
  else if (name == "gaussian") { s = 1.25; v = a < 1.25 ? std::exp(-2 * t * t) * std::sqrt(2 / M_PI) * blackman(t / 1.25) : 0; }
  else if (name == "quadratic_interp") { s = 1.5; v = quad(t, 1.0); }
  else if (name == "quadratic_approx") { s = 1.5; v = quad(t, 0.5); }
  else if (name == "quadratic_mix") { s = 1.5; v = quad(t, 0.8); }
  if (support) *support = s;
  return v;
}

inline int clampIndex(int j, int size) { return j < 0 ? 0 : (j >= size ? size - 1 : j); }

// weights[i][j]: the normalised weight of source j for destination i, with
// taps outside the axis clamped to its ends.
inline std::vector<std::vector<double>> weights(const std::string& name, int src, int dst) {
  double support;
  kernel(name, 0, &support);
  const double scale = double(dst) / src;
  const bool reducing = scale < 1;
  // When reducing, the kernel is stretched by 1 / scale: a tent from 8 to 4 samples reaches 2
  // source samples to each side.
  const double half = reducing ? support / scale : support;
  std::vector<std::vector<double>> w(size_t(dst), std::vector<double>(size_t(src), 0.0));
  for (int i = 0; i < dst; ++i) {
    // Maps pixel centres: from 8 to 4, destination 0 lies at 0.5 / 0.5 - 0.5 = 0.5, between
    // sources 0 and 1.
    const double c = (i + 0.5) / scale - 0.5;
    double sum = 0;
    std::vector<std::pair<int, double>> taps;
    // Rounding outwards may add taps beyond the support; the kernel gives them 0.
    for (int j = int(std::floor(c - half)); j <= int(std::ceil(c + half)); ++j) {
      const double v = kernel(name, reducing ? (c - j) * scale : c - j);
      taps.push_back({clampIndex(j, src), v});
      sum += v;
    }
    // Adds, because clamped taps can share a source. In the tent example the taps -1 to 2 weigh
    // 0.25, 0.75, 0.75 and 0.25 with sum 2; tap -1 falls on source 0, giving 0.5, 0.375 and 0.125.
    for (auto& t : taps) w[size_t(i)][size_t(t.first)] += t.second / sum;
  }
  return w;
}

// One channel filtered separably: rows of src (srcW x srcH) to dstW x dstH.
inline std::vector<double> filter2d(const std::string& name, const std::vector<double>& src, int srcW, int srcH,
                                    int dstW, int dstH) {
  // Rows are filtered first, into a dstW x srcH buffer, then its columns.
  auto wx = weights(name, srcW, dstW), wy = weights(name, srcH, dstH);
  std::vector<double> tmp(size_t(dstW) * srcH, 0.0), out(size_t(dstW) * dstH, 0.0);
  for (int y = 0; y < srcH; ++y)
    for (int x = 0; x < dstW; ++x)
      for (int j = 0; j < srcW; ++j) tmp[size_t(y) * dstW + x] += wx[size_t(x)][size_t(j)] * src[size_t(y) * srcW + j];
  for (int y = 0; y < dstH; ++y)
    for (int x = 0; x < dstW; ++x)
      for (int j = 0; j < srcH; ++j) out[size_t(y) * dstW + x] += wy[size_t(y)][size_t(j)] * tmp[size_t(j) * dstW + x];
  return out;
}

}  // namespace ref
