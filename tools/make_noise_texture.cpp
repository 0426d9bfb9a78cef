// Writes the noise texture of the add-noise program:
//
//   tool_make_noise_texture [output.png]     (default assets/rgbnoise2.png)
//
// Blue is luma noise centred on 0.5; red and green are chroma noise centred
// on 0.25, which the shader raises by a quarter to 0.5 (no colour). The
// picture is the same on every run and every machine: the generator is
// std::mt19937, whose sequence the standard fixes, and the normal deviates
// come from our own Box-Muller transform rather than the library's
// distributions, whose output is left to each implementation.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/image.h"

namespace {

constexpr int kSize = 1024;
constexpr uint32_t kSeed = 20240611u;
constexpr double kLumaMean = 0.5, kLumaSigma = 0.16;
constexpr double kChromaMean = 0.25, kChromaSigma = 0.08;

class Normal {
 public:
  explicit Normal(uint32_t seed) : gen_(seed) {}
  double next() {
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    // Uniforms in (0, 1]: log(0) never happens.
    double u1 = (double(gen_()) + 1.0) / 4294967296.0;
    double u2 = double(gen_()) / 4294967296.0;
    double r = std::sqrt(-2.0 * std::log(u1));
    const double kTwoPi = 6.283185307179586;
    spare_ = r * std::sin(kTwoPi * u2);
    haveSpare_ = true;
    return r * std::cos(kTwoPi * u2);
  }

 private:
  std::mt19937 gen_;
  double spare_ = 0;
  bool haveSpare_ = false;
};

uint8_t toByte(double v) {
  v = std::round(v * 255.0);
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = argc > 1 ? argv[1] : std::string(ORVELLA_ASSETS_DIR) + "/rgbnoise2.png";
  Normal normal(kSeed);
  eng::PixelBytes pixels(size_t(kSize) * kSize * 3);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i + 0] = toByte(kChromaMean + kChromaSigma * normal.next());
    pixels[i + 1] = toByte(kChromaMean + kChromaSigma * normal.next());
    pixels[i + 2] = toByte(kLumaMean + kLumaSigma * normal.next());
  }
  eng::Image image;
  if (!image.initWithBuffer(std::move(pixels), kSize, kSize, 3) || !image.saveToFile(out)) {
    std::fprintf(stderr, "could not write %s\n", out.c_str());
    return 1;
  }
  std::printf("wrote %s (%dx%d)\n", out.c_str(), kSize, kSize);
  return 0;
}
