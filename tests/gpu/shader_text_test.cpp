// The generated and assembled shader texts, without GL: kernel constants,
// number formatting, varyings, renamed shared functions, median networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <locale>
#include <regex>
#include <string>
#include <vector>

#include "gpu/shader_sources.h"

namespace {

// Counts matches that do not overlap, since the search resumes after the end of the last one. The
// part must not be empty, or the search would stay at the same place for ever. A prefix such as
// "varying vec2 xy" counts xy1 and xy10 once each.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The Gaussian pairs as the blur is defined, computed here in double from
// scratch: centre weight, then (offset, weight) of each bilinear tap.
struct Kernel {
  int N = 0;
  double centre = 0;
  std::vector<double> offsets, weights;
};
// Samples the Gaussian with sigma = r at whole texels, cuts it off, normalises it and merges
// neighbours into pairs. The radius must be positive and norm below 256 (r up to 102), or the
// square root has no real value.
Kernel referenceKernel(int r) {
  double R = r, sigma2 = R * R;
  double norm = std::sqrt(2 * M_PI * sigma2);
  // K is the last texel whose weight is still at least 1/256. For r = 1, norm is 2.5066 and the
  // root 3.04, so K = 3.
  int K = int(std::floor(std::sqrt(-2 * sigma2 * std::log(norm / 256.0))));
  Kernel k;
  // An odd K is rounded up so that the texels on each side pair off completely: K = 3 gives N = 4,
  // two pairs and five taps.
  k.N = K + (K & 1);
  std::vector<double> w;
  for (int i = 0; i <= k.N; ++i) w.push_back(std::exp(-i * i / (2 * sigma2)) / norm);
  // The cut tails leave the sum slightly below 1. Each side weight counts twice because the kernel
  // is symmetric; after the division the centre plus twice the pair weights is 1.
  double sum = w[0];
  for (int i = 1; i <= k.N; ++i) sum += 2 * w[size_t(i)];
  for (double& x : w) x /= sum;
  k.centre = w[0];
  for (int j = 1; j <= k.N / 2; ++j) {
    double a = w[size_t(2 * j - 1)], b = w[size_t(2 * j)];
    // One linearly filtered read at the weighted mean of two texel positions returns both texels
    // in the ratio a : b. For r = 1, weights 0.241971 and 0.053991 at texels 1 and 2 give offset
    // 1.18243 and weight 0.295962.
    k.offsets.push_back((a * (2 * j - 1) + b * 2 * j) / (a + b));
    k.weights.push_back(a + b);
  }
  return k;
}

// Numbers of the "xyI = a_texCoord + st * X;" lines, in order.
std::vector<double> plusOffsets(const std::string& vsh) {
  std::vector<double> out;
  // Matches only the plus side, so each pair yields one offset and the centre none. The optional
  // space admits the median's spelling, "1.0 ;".
  std::regex line(R"(xy\d+ = a_texCoord \+ st \* ([-0-9.e+]+) ?;)");
  for (auto it = std::sregex_iterator(vsh.begin(), vsh.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

// Returns the weights as text, so that callers can check their spelling as well as their value.
// The centre comes first, then each pair's weight twice, once per side.
std::vector<std::string> weightTexts(const std::string& fsh) {
  std::vector<std::string> out;
  std::regex call(R"(weighted\(v\[\d+\], color\.(?:b|rgb), ([-0-9.e+]+), sum, wsum, esum\);)");
  for (auto it = std::sregex_iterator(fsh.begin(), fsh.end(), call); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

TEST(ShaderText, FloatConstantsUseSixSignificantDigitsAndAPoint) {
  const struct { float v; const char* text; } rows[] = {
      {0.398943f, "0.398943"}, {1.18243f, "1.18243"}, {0.00456569f, "0.00456569"},
      {0.5f, "0.5"},           {2.0f, "2"},           {1.0e-5f, "1e-05"},
      {123456789.0f, "1.23457e+08"}, {-0.25f, "-0.25"},
  };
  for (const auto& row : rows) EXPECT_EQ(shaderFloatText(row.v), row.text) << row.v;

}

// A process locale with a decimal comma must not leak into the sources.
struct DecimalComma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(ShaderText, GlobalLocaleDoesNotChangeTheConstants) {
  // The locale object owns the facet and deletes it. Both texts must be produced while this locale
  // is global, and the previous one is put back before the checks so that later tests do not
  // inherit the comma.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
  std::string text = shaderFloatText(1.18243f);
  std::string vsh = getShadersBlur(1, true).vsh;
  std::locale::global(previous);
  EXPECT_EQ(text, "1.18243");
  // This works on the vertex text because it has no commas of its own; the fragment text has them
  // between function arguments.
  EXPECT_EQ(vsh.find(','), std::string::npos);
}

// Radius 1 is given in full; the others by their tap counts.
TEST(ShaderText, BlurRadiusOneCarriesTheStatedKernel) {
  shaderPair p = getShadersBlur(1, true);
  // Exact comparison of doubles is sound here: parsing the printed digits gives the same double as
  // the literal.
  EXPECT_EQ(plusOffsets(p.vsh), (std::vector<double>{1.18243, 3.02931}));
  EXPECT_NE(p.vsh.find("xy2 = a_texCoord - st * 1.18243;"), std::string::npos);
  EXPECT_NE(p.vsh.find("xy4 = a_texCoord - st * 3.02931;"), std::string::npos);
  EXPECT_EQ(weightTexts(p.fsh), (std::vector<std::string>{"0.398943", "0.295963", "0.295963", "0.00456569",
                                                          "0.00456569"}));
  EXPECT_NE(p.fsh.find("float v[5];"), std::string::npos);
}

TEST(ShaderText, BlurKernelsMatchTheGaussianForTellingRadii) {
  // The cut-off K is 3, 12, 24 and 37 for these radii, so both the odd case, which is rounded up,
  // and the even one are covered.
  const struct { int r, taps; } rows[] = {{1, 5}, {5, 13}, {12, 25}, {21, 39}};
  for (const auto& row : rows) {
    SCOPED_TRACE("radius " + std::to_string(row.r));
    Kernel k = referenceKernel(row.r);
    ASSERT_EQ(int(k.offsets.size()) * 2 + 1, row.taps);
    for (bool lightness : {true, false}) {
      shaderPair p = getShadersBlur(float(row.r), lightness);
      EXPECT_EQ(count(p.vsh, "varying vec2 xy"), row.taps);
      EXPECT_EQ(count(p.fsh, "varying vec2 xy"), row.taps);
      EXPECT_EQ(count(p.fsh, "texture2D(texture0, xy"), row.taps);

      std::vector<double> offsets = plusOffsets(p.vsh);
      ASSERT_EQ(offsets.size(), k.offsets.size());
      for (size_t j = 0; j < offsets.size(); ++j) {
        // Rounding to six significant digits costs at most 5e-6 of the value; the rest of the
        // tolerance is room for single precision.
        EXPECT_NEAR(offsets[j], k.offsets[j], 1e-5 * k.offsets[j]);
        // Every pair lies strictly between two whole texels.
        EXPECT_NE(offsets[j], std::floor(offsets[j]));
      }
      std::vector<std::string> weights = weightTexts(p.fsh);
      ASSERT_EQ(int(weights.size()), row.taps);
      double sum = 0;
      for (const std::string& w : weights) {
        // GLSL ES does not convert integers to float implicitly, so a weight printed without a
        // point or exponent would not compile as a float argument.
        EXPECT_TRUE(w.find('.') != std::string::npos || w.find('e') != std::string::npos) << w;
        sum += std::stod(w);
      }
      EXPECT_NEAR(std::stod(weights[0]), k.centre, 1e-5 * k.centre);
      EXPECT_NEAR(sum, 1.0, 2e-5);
    }
  }
}

TEST(ShaderText, SharedFunctionsAreRenamedAndTypesResolved) {
  std::vector<std::string> sources;
  // Index 0 is the lightness blur and 1 the colour blur, which resolve genType to float and vec3;
  // 2 and 3 are lights and colour.
  for (bool lightness : {true, false}) sources.push_back(getShadersBlur(3, lightness).fsh);
  sources.push_back(getShadersLights().fsh);
  sources.push_back(getShadersColor().fsh);
  for (const std::string& s : sources) {
    for (const char* stored : {"absix", "cdsix", "efsix", "genType", "precision"})
      EXPECT_EQ(s.find(stored), std::string::npos) << stored << " in\n" << s;
  }
  EXPECT_NE(sources[0].find("void weighted(float v, float c, float w, inout float sum"), std::string::npos);
  EXPECT_NE(sources[1].find("void weighted(vec3 v, vec3 c, float w, inout vec3 sum"), std::string::npos);
  EXPECT_NE(sources[0].find("color.b = mix(color.b, sum, sc);"), std::string::npos);
  EXPECT_NE(sources[1].find("color.rgb = mix(color.rgb, sum, sc);"), std::string::npos);
  for (int i : {2, 3}) {
    EXPECT_NE(sources[size_t(i)].find("float flhlsh(float v"), std::string::npos);
    EXPECT_NE(sources[size_t(i)].find("vec3 masks(float v, float f)"), std::string::npos);
    // The call must be renamed along with the definition, or the shader would call an undeclared
    // function.
    EXPECT_NE(sources[size_t(i)].find("= flhlsh("), std::string::npos);
  }
  // The stored texts keep the placeholders the generator resolves.
  EXPECT_NE(flhlsh_fsh.find("float absix("), std::string::npos);
  // Without these checks the search for leftovers above could pass merely because the stored texts
  // had changed their placeholder names.
  EXPECT_NE(flhlsh_fsh.find("vec3 cdsix("), std::string::npos);
  EXPECT_NE(blurw_fsh.find("void efsix(genType v"), std::string::npos);
}

TEST(ShaderText, MedianTapsAreWholeTexels) {
  shaderPair p = getShadersNoise(3);
  for (const char* line : {"xy0 = a_texCoord;\n", "xy1 = a_texCoord + st * 1.0 ;\n", "xy2 = a_texCoord - st * 1.0 ;\n",
                           "xy5 = a_texCoord + st * 3.0 ;\n", "xy6 = a_texCoord - st * 3.0 ;\n"})
    EXPECT_NE(p.vsh.find(line), std::string::npos) << line;
  EXPECT_EQ(count(p.vsh, "varying vec2 xy"), 7);
  EXPECT_NE(p.fsh.find("vec3 v[7];"), std::string::npos);
}

// The selection steps in source order, e.g. "mnmx5(v[5],v[1],v[2],v[3],v[6])".
std::vector<std::string> networkSteps(const std::string& fsh) {
  std::vector<std::string> steps;
  // The leading newline and two spaces restrict the match to indented statements at the start of a
  // line. The arguments may not contain a closing parenthesis.
  std::regex call(R"(\n  (mnmx[345]\([^)]*\));)");
  for (auto it = std::sregex_iterator(fsh.begin(), fsh.end(), call); it != std::sregex_iterator(); ++it) {
    std::string s = (*it)[1];
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    steps.push_back(s);
  }
  return steps;
}

TEST(ShaderText, MedianNetworksForRadiiOneToFour) {
  // Row r - 1 holds r steps and ends with the whole row before it, so a change to a small radius's
  // steps shows in the larger ones too.
  const std::vector<std::vector<std::string>> expected = {
      {"mnmx3(v[1],v[0],v[2])"},
      {"mnmx4(v[3],v[1],v[2],v[4])", "mnmx3(v[1],v[0],v[2])"},
      {"mnmx5(v[5],v[1],v[2],v[3],v[6])", "mnmx4(v[3],v[1],v[2],v[4])", "mnmx3(v[1],v[0],v[2])"},
      {"mnmx5(v[7],v[1],v[2],v[3],v[8])", "mnmx5(v[5],v[1],v[2],v[3],v[6])", "mnmx4(v[3],v[1],v[2],v[4])",
       "mnmx3(v[1],v[0],v[2])"},
  };
  for (int r = 1; r <= 4; ++r) {
    shaderPair p = getShadersNoise(float(r));
    EXPECT_EQ(networkSteps(p.fsh), expected[size_t(r - 1)]) << "radius " << r;
    EXPECT_EQ(count(p.fsh, "texture2D(texture0, xy"), 2 * r + 1);
    // Extremes: odd slots feed the minimum, even slots the maximum.
    EXPECT_EQ(count(p.fsh, "minval = min(minval, v["), r);
    // The two counts add up to 2r, one less than the 2r + 1 samples read.
    EXPECT_EQ(count(p.fsh, "maxval = max(maxval, v["), r);
  }
}

TEST(ShaderText, ProducersAreDeterministic) {
  for (int r : {1, 9, 21}) {
    EXPECT_EQ(getShadersBlur(float(r), false).fsh, getShadersBlur(float(r), false).fsh);
    // Lightness affects only the fragment text; both variants place their taps identically.
    EXPECT_EQ(getShadersBlur(float(r), true).vsh, getShadersBlur(float(r), false).vsh);
  }
  EXPECT_EQ(getShadersNoise(14).fsh, getShadersNoise(14).fsh);
}

}  // namespace
