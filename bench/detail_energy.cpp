// How much fine detail a saved photo kept: the energy of its luma above half
// the Nyquist frequency of the working copy, beside the same figure of the
// original photo.
//
//   bench_detail_energy ORIGINAL SAVED [WORKING_LONG_SIDE]
//
// The working copy (longer side WORKING_LONG_SIDE, 2830 by default) can
// hold frequencies up to s/2 cycles per photo pixel, s = working / photo
// long side; a save scaled up from it has almost nothing above that, and
// little between s/4 and s/2. The cut-off is fc = s/4: the luma minus a
// Gaussian low pass whose response is one half at fc (sigma =
// sqrt(ln 2 / 2) / (pi fc)), squared and averaged over the picture. Printed
// per picture, then the ratio saved / original.
//
// Run by bench/full_detail.sh; run by scripts/bench without files, it only
// says how to use it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/image.h"

namespace {

std::vector<float> luma(const eng::Image& image) {
  const int n = image.width() * image.height(), ch = image.channels();
  std::vector<float> y(static_cast<size_t>(n));
  const uint8_t* p = image.data();
  for (int i = 0; i < n; ++i, p += ch) y[size_t(i)] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
  return y;
}

// Separable Gaussian, edges clamped.
std::vector<float> lowPass(const std::vector<float>& in, int w, int h, double sigma) {
  const int r = int(std::ceil(3 * sigma));
  std::vector<float> k(size_t(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
  for (float& v : k) v = float(v / sum);
  std::vector<float> tmp(in.size()), out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = 0;
      for (int i = -r; i <= r; ++i) a += k[size_t(i + r)] * in[size_t(y) * w + std::min(std::max(x + i, 0), w - 1)];
      tmp[size_t(y) * w + x] = a;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = 0;
      for (int i = -r; i <= r; ++i) a += k[size_t(i + r)] * tmp[size_t(std::min(std::max(y + i, 0), h - 1)) * w + x];
      out[size_t(y) * w + x] = a;
    }
  return out;
}

double highEnergy(const eng::Image& image, double sigma) {
  std::vector<float> y = luma(image);
  std::vector<float> low = lowPass(y, image.width(), image.height(), sigma);
  double e = 0;
  for (size_t i = 0; i < y.size(); ++i) e += double(y[i] - low[i]) * (y[i] - low[i]);
  return e / double(y.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argv[1][0] == '-') {
    std::printf("bench_detail_energy ORIGINAL SAVED [WORKING_LONG_SIDE] (see bench/full_detail.sh)\n");
    return 0;
  }
  eng::Image original, saved;
  if (!original.initWithFile(argv[1]) || !saved.initWithFile(argv[2])) {
    std::fprintf(stderr, "bench_detail_energy: %s or %s does not open\n", argv[1], argv[2]);
    return 1;
  }
  if (original.width() != saved.width() || original.height() != saved.height()) {
    std::fprintf(stderr, "bench_detail_energy: %d x %d against %d x %d\n", original.width(), original.height(),
                 saved.width(), saved.height());
    return 1;
  }
  const int working = argc > 3 ? std::atoi(argv[3]) : 2830;
  const int longSide = std::max(original.width(), original.height());
  const double s = std::min(1.0, double(working) / longSide);
  const double fc = s / 4;
  const double sigma = std::sqrt(std::log(2.0) / 2) / (M_PI * fc);
  const double eo = highEnergy(original, sigma), es = highEnergy(saved, sigma);
  std::printf("cut-off %.4f cycles/pixel (sigma %.2f): original %.3f, saved %.3f, ratio %.3f\n", fc, sigma, eo, es,
              eo > 0 ? es / eo : 0.0);
  return 0;
}
