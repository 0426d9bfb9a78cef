#include "gpu/shader_sources.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

#include "util/text.h"

namespace {

const char* const kCopyVertex =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "  gl_Position = a_position;\n"
    "  v_texCoord = a_texCoord;\n"
    "}\n";

// Every fixed fragment shader starts with the same interface; the programs
// that take more textures declare them after it.
const char* const kFragmentHead =
    "varying vec2 v_texCoord;\n"
    "uniform sampler2D texture0;\n";

shaderPair fixedPair(const std::string& body) { return {kCopyVertex, std::string(kFragmentHead) + body}; }

// The shared-function names are stored under placeholders so that a source
// can be checked for them; this turns them into the names the callers use.
void renameSharedFunctions(std::string& fsh) {
  replace(fsh, "absix", "flhlsh");
  replace(fsh, "cdsix", "masks");
  replace(fsh, "efsix", "weighted");
}

std::string intText(int v) { return std::to_string(v); }

// The Gaussian of one blur radius, with adjacent taps paired into bilinear
// fetches. The arithmetic (double here, single there) is fixed because the
// printed constants are what the driver compiles: the same radius must give
// the same text on every run and every machine.
struct BlurKernel {
  float centre = 0;              // weight of the centre tap
  std::vector<float> offsets;    // o[1..M], stored from index 0
  std::vector<float> weights;    // W[1..M]
};

BlurKernel blurKernel(float radius) {
  // A radius below one has no Gaussian to speak of (and would divide by
  // zero below): treat it as the smallest real blur.
  double R = std::round(double(radius));
  if (!(R >= 1)) R = 1;
  const double kPi = 3.14159265358979323846;
  const double norm = std::sqrt(2 * kPi * R * R);
  // Distance at which the Gaussian falls to 1/256, where an 8-bit target
  // stops seeing it.
  int K = int(std::floor(std::sqrt(-2 * R * R * std::log(norm * 0.00390625))));
  int N = (K % 2 == 0) ? K : K + 1;

  std::vector<float> w(size_t(N) + 1);
  for (int i = 0; i <= N; ++i) w[size_t(i)] = float(std::exp(-double(i) * i / (2 * R * R)) / norm);
  float S = w[0];
  for (int i = 1; i <= N; ++i) S = float(double(S) + 2.0 * double(w[size_t(i)]));
  for (float& x : w) x = x / S;

  BlurKernel k;
  k.centre = w[0];
  int M = N / 2;
  for (int j = 1; j <= M; ++j) {
    float a = w[size_t(2 * j - 1)], b = w[size_t(2 * j)];
    float sum = a + b;
    k.offsets.push_back((a * float(2 * j - 1) + b * float(2 * j)) / sum);
    k.weights.push_back(sum);
  }
  return k;
}

}  // namespace

std::string shaderFloatText(float value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// ---------------------------------------------------------------------------
// Shared tone curve and blur accumulation.

const std::string flhlsh_fsh =
    // Fill light lifts the darks with a gamma curve whose strength follows
    // fl; highlights and shadows then move the white and black points.
    "float absix(float v, float fl, float hl, float sh) {\n"
    "  const float fade_gamma = 0.3;\n"
    "  float s = 2.0 * fl - 1.0;\n"
    "  float mult = 1.0 / ((1.0 - s) * 0.7 + fade_gamma);\n"
    "  float igamma = 1.0 / (fade_gamma + 0.7 * mult);\n"
    "  float diff = min(pow(mult * v, igamma) - v, 1.0);\n"
    "  v = v + diff * (1.0 - v);\n"
    "  float white = 1.0 - hl + 0.5;\n"
    "  float black = (2.0 * (1.0 - sh) - 1.0) * 0.25;\n"
    "  float k = 2000.0;\n"
    "  if (black != white) k = 1.0 / (white - black);\n"
    "  return clamp((v - black) * k, 0.0, 1.0);\n"
    "}\n"
    // Light, mid and dark masks of a value; f is the mask hardness.
    "vec3 cdsix(float v, float f) {\n"
    "  float l = 1.0;\n"
    "  float d = 1.0;\n"
    "  if (f != 0.0) {\n"
    "    l = pow(v, 8.0 * f);\n"
    "    d = pow(1.0 - v, 8.0 * f);\n"
    "  }\n"
    "  return vec3(l, 1.0 - l - d, d);\n"
    "}\n";

const std::string blurw_fsh =
    // One tap of the edge-aware blur: the plain Gaussian sum, the sum with
    // taps far from the centre replaced by the centre, and how much of the
    // kernel's weight fell on such taps.
    "void efsix(genType v, genType c, float w, inout genType sum, inout genType wsum, inout genType esum) {\n"
    "  genType f = clamp(3.0 * abs(v - c), 0.0, 1.0);\n"
    "  sum += v * w;\n"
    "  wsum += mix(v, c, f) * w;\n"
    "  esum += f * w;\n"
    "}\n";

// ---------------------------------------------------------------------------
// Fixed programs.

shaderPair getShadersCopy() {
  return fixedPair(
      "void main() {\n"
      "  gl_FragColor = texture2D(texture0, v_texCoord);\n"
      "}\n");
}

shaderPair getShadersFromRGB() {
  // Branch-free hue selection: P orders green and blue, Q brings red in, so
  // Q.x is the largest component and Q.z the hue sector offset.
  return fixedPair(
      "void main() {\n"
      "  vec3 c = texture2D(texture0, v_texCoord).rgb;\n"
      // Fragment shaders default to mediump, which may be half precision:
      // 1e-10 would then be 0 and greys would divide 0 by 0. A highp
      // epsilon makes both divisions run in full precision.
      "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
      "  const highp float eps = 1.0e-10;\n"
      "#else\n"
      "  const float eps = 1.0e-4;\n"
      "#endif\n"
      "  vec4 P = (c.g < c.b) ? vec4(c.b, c.g, -1.0, 2.0 / 3.0) : vec4(c.g, c.b, 0.0, -1.0 / 3.0);\n"
      "  vec4 Q = (c.r < P.x) ? vec4(P.x, P.y, P.w, c.r) : vec4(c.r, P.y, P.z, P.x);\n"
      "  float Ch = Q.x - min(Q.w, Q.y);\n"
      "  float H = abs((Q.w - Q.y) / (6.0 * Ch + eps) + Q.z);\n"
      "  float L = Q.x - Ch * 0.5;\n"
      "  float S = Ch / (1.0 - abs(2.0 * L - 1.0) + eps);\n"
      "  gl_FragColor = vec4(H, S, L, 1.0);\n"
      "}\n");
}

namespace {
// The return from the colour layout to RGB of an `hsl` read from bytes.
const char* const kToRgbOfHsl =
    "  float H = hsl.r;\n"
    "  float R = abs(6.0 * H - 3.0) - 1.0;\n"
    "  float G = 2.0 - abs(6.0 * H - 2.0);\n"
    "  float B = 2.0 - abs(6.0 * H - 4.0);\n"
    "  vec3 rgb = clamp(vec3(R, G, B), 0.0, 1.0);\n"
    "  float Ch = (1.0 - abs(2.0 * hsl.b - 1.0)) * hsl.g;\n"
    "  gl_FragColor = vec4((rgb - 0.5) * Ch + hsl.b, 1.0);\n";
}  // namespace

shaderPair getShadersToRGB() {
  return fixedPair(
      "void main() {\n"
      "  vec3 hsl = texture2D(texture0, v_texCoord).rgb;\n" +
      std::string(kToRgbOfHsl) + "}\n");
}

shaderPair getShadersToRGBThroughTables() {
  // The lookups of the lights and then the colours table, as tableLookup
  // draws them, and the return to RGB, in one pass. Each lookup writes
  // bytes it read (the table's, and the one it passes on), so the next
  // step reads what it would read back from a target: the same values.
  return fixedPair(
      "uniform sampler2D texture1;\n"
      "uniform sampler2D texture2;\n"
      "uniform float lightsTable;\n"
      "uniform float colorsTable;\n"
      "void main() {\n"
      "  vec4 c = texture2D(texture0, v_texCoord);\n"
      "  const highp float scale = 255.0 / 257.0;\n"
      "  const highp float centre = 0.5 / 257.0;\n"
      "  if (lightsTable > 0.5) {\n"
      "    highp vec2 at = vec2(c.g, c.b) * scale + centre;\n"
      "    vec4 t = texture2D(texture1, at);\n"
      "    c = vec4(c.r, t.g, t.b, 1.0);\n"
      "  }\n"
      "  if (colorsTable > 0.5) {\n"
      "    highp vec2 at = vec2(c.g, c.r) * scale + centre;\n"
      "    vec4 t = texture2D(texture2, at);\n"
      "    c = vec4(t.r, t.g, c.b, 1.0);\n"
      "  }\n"
      "  vec3 hsl = c.rgb;\n" +
      std::string(kToRgbOfHsl) + "}\n");
}

namespace {
// Columns Cr, Y, Cb: a row vector times this matrix gives (Cr, Y, Cb).
const char* const kRgbToCrYCb =
    "const mat3 rgb2cryb = mat3(0.500, -0.418688, -0.081312,\n"
    "                           0.299, 0.587, 0.114,\n"
    "                           -0.168736, -0.331264, 0.500);\n";
}  // namespace

shaderPair getShadersToYUV() {
  return fixedPair(std::string(kRgbToCrYCb) +
                   "void main() {\n"
                   "  vec3 c = texture2D(texture0, v_texCoord).rgb;\n"
                   "  vec3 cyb = c * rgb2cryb;\n"
                   "  gl_FragColor = vec4(cyb.xzy + vec3(0.5, 0.5, 0.0), 1.0);\n"
                   "}\n");
}

shaderPair getShadersFromYUV() {
  return fixedPair(
      "void main() {\n"
      "  vec3 c = texture2D(texture0, v_texCoord).rgb;\n"
      "  float Cr = c.r - 0.5;\n"
      "  float Cb = c.g - 0.5;\n"
      "  float Y = c.b;\n"
      "  gl_FragColor = vec4(1.402 * Cr + Y, -0.714136 * Cr + Y - 0.344136 * Cb, Y + 1.772 * Cb, 1.0);\n"
      "}\n");
}

shaderPair getShadersBlendInverted50() {
  return fixedPair(
      "uniform sampler2D texture1;\n"
      "void main() {\n"
      "  vec3 a = texture2D(texture0, v_texCoord).rgb;\n"
      "  vec3 b = texture2D(texture1, v_texCoord).rgb;\n"
      "  gl_FragColor = vec4(0.5 * (1.0 - a) + 0.5 * b, 1.0);\n"
      "}\n");
}

shaderPair getShadersBlendLinearLights() {
  return fixedPair(
      "uniform sampler2D texture1;\n"
      "uniform float fn;\n"
      "uniform float fcn;\n"
      "void main() {\n"
      "  vec3 l = texture2D(texture0, v_texCoord).rgb;\n"
      "  vec3 a = texture2D(texture1, v_texCoord).rgb;\n"
      "  vec3 k = a + 2.0 * l - 1.0;\n"
      "  gl_FragColor = vec4(mix(a.rg, k.rg, fcn), mix(a.b, k.b, fn), 1.0);\n"
      "}\n");
}

shaderPair getShadersBlendGreaterImpact() {
  return fixedPair(
      "uniform sampler2D texture1;\n"
      "uniform sampler2D texture2;\n"
      "void main() {\n"
      "  vec3 a = texture2D(texture0, v_texCoord).rgb;\n"
      "  vec3 b = texture2D(texture1, v_texCoord).rgb;\n"
      "  vec3 c = texture2D(texture2, v_texCoord).rgb;\n"
      "  vec3 db = abs(a - b);\n"
      "  vec3 dc = abs(a - c);\n"
      "  vec3 r = c;\n"
      "  if (db.r > dc.r) r.r = b.r;\n"
      "  if (db.g > dc.g) r.g = b.g;\n"
      "  if (db.b > dc.b) r.b = b.b;\n"
      "  gl_FragColor = vec4(r, 1.0);\n"
      "}\n");
}

shaderPair getShadersBlendGreaterImpactBlurNoise() {
  // Of the three sharpened lightness layers the one that moves the pixel
  // most wins; noise and hard limits then rein the move in.
  return fixedPair(
      "uniform sampler2D texture1;\n"
      "uniform float sc0;\n"
      "uniform float sc1;\n"
      "uniform float sc2;\n"
      "uniform float nf;\n"
      "void main() {\n"
      "  vec4 t0 = texture2D(texture0, v_texCoord);\n"
      "  vec4 t1 = texture2D(texture1, v_texCoord);\n"
      "  float s = t0.b;\n"
      "  float x1 = mix(s, t1.r, sc0);\n"
      "  float x2 = mix(s, t1.g, sc1);\n"
      "  float x3 = mix(s, t1.b, sc2);\n"
      "  float d1 = abs(s - x1);\n"
      "  float d2 = abs(s - x2);\n"
      "  float d3 = abs(s - x3);\n"
      "  float x = (d1 > d2) ? ((d1 > d3) ? x1 : x3) : ((d2 > d3) ? x2 : x3);\n"
      "  float m = clamp(200.0 * abs(t1.a - 0.5) * nf, 0.0, 1.0);\n"
      "  x = mix(x, s, m);\n"
      "  x = clamp(x, s - 0.07, s + 0.07);\n"
      "  float s1 = max(min(x, 0.85), s);\n"
      "  float s2 = min(max(x, 0.15), s1);\n"
      "  gl_FragColor = vec4(t0.r, t0.g, s2, 1.0);\n"
      "}\n");
}

shaderPair getShadersCopyResult() {
  return fixedPair(
      "uniform sampler2D texture1;\n"
      "uniform vec4 sc;\n"
      "void main() {\n"
      "  float v = texture2D(texture0, v_texCoord).b;\n"
      "  vec4 cache = texture2D(texture1, v_texCoord);\n"
      "  gl_FragColor = mix(cache, vec4(v, v, v, v), sc);\n"
      "}\n");
}

shaderPair getShadersCancelNoise() {
  return fixedPair(
      "uniform sampler2D texture1;\n"
      "void main() {\n"
      "  vec3 a = texture2D(texture0, v_texCoord).rgb;\n"
      "  vec3 b = texture2D(texture1, v_texCoord).rgb;\n"
      "  gl_FragColor = vec4(a - (b - 0.5), 1.0);\n"
      "}\n");
}

shaderPair getShadersAddNoise() {
  // The noise texture keeps its chroma centred on 0.25, so raising it by a
  // quarter makes 0.5 (no colour) its middle.
  return fixedPair(
      "uniform sampler2D texture1;\n"
      "uniform float an;\n"
      "uniform float acn;\n"
      "void main() {\n"
      "  vec3 c = texture2D(texture0, v_texCoord).rgb;\n"
      "  vec3 n = texture2D(texture1, v_texCoord).rgb;\n"
      "  n.r += 0.25;\n"
      "  n.g += 0.25;\n"
      "  gl_FragColor = vec4(mix(c.rg, n.rg, acn), mix(c.b, n.b, an), 1.0);\n"
      "}\n");
}

shaderPair getShadersTableLookup() {
  // The coordinates are highp: a half-precision byte over 255 is off by up
  // to a sixteenth of a texel here, and nearest sampling then still finds
  // the entry, but the margin should not rest on the driver's rounding.
  // The table is 257 texels on a side; entry (i, j) is texel (i, j).
  return fixedPair(
      "uniform sampler2D texture1;\n"
      "uniform float fromRed;\n"
      "void main() {\n"
      "  vec4 c = texture2D(texture0, v_texCoord);\n"
      "  const highp float scale = 255.0 / 257.0;\n"
      "  const highp float centre = 0.5 / 257.0;\n"
      "  highp vec2 at = vec2(c.g, fromRed > 0.5 ? c.r : c.b) * scale + centre;\n"
      "  vec4 t = texture2D(texture1, at);\n"
      "  gl_FragColor = fromRed > 0.5 ? vec4(t.r, t.g, c.b, 1.0) : vec4(c.r, t.g, t.b, 1.0);\n"
      "}\n");
}

// ---------------------------------------------------------------------------
// Tone and colour programs.

shaderPair getShadersLights() {
  std::string fsh = std::string(kFragmentHead) + flhlsh_fsh +
                    "uniform float fl;\n"
                    "uniform float hl;\n"
                    "uniform float sh;\n"
                    "uniform float ex;\n"
                    "uniform float br;\n"
                    "uniform float gm;\n"
                    "uniform float cn;\n"
                    "void main() {\n"
                    "  vec3 c = texture2D(texture0, v_texCoord).rgb;\n"
                    "  float S = c.g;\n"
                    "  float L = c.b;\n"
                    // Near black and white the tone changes fade out, so clipped
                    // areas stay clipped instead of turning grey.
                    "  float f = 1.0;\n"
                    "  if (L < 0.05) f = 0.1 + 18.0 * L;\n"
                    "  else if (L > 0.95) f = (1.0 - L) * 20.0;\n"
                    "  float v = absix(L, fl, hl, sh);\n"
                    "  v = v * 2.0 * ex;\n"
                    // At gm = 0 the exponent is infinite and pow() gives NaN for
                    // v = 1, stored as black: take the curve's limit there,
                    // which the neighbouring steps approach (darker than white
                    // to black, white stays, brighter far past white).
                    "  if (gm > 0.0) v = pow(v, 1.0 / (2.0 * gm));\n"
                    "  else v = v < 1.0 ? 0.0 : (v > 1.0 ? 16384.0 : 1.0);\n"
                    "  v = v + 2.0 * br - 1.0;\n"
                    "  v = (v - 0.5) * (0.5 + cn) + 0.5;\n"
                    "  float L2 = mix(L, v, f);\n"
                    // Darkening drains colour, brightening keeps most of it. A
                    // pixel black before and after has the ratio's limit, 1.
                    "  float S2 = S;\n"
                    "  if (L2 < L) S2 = S * (0.5 + 0.5 * L2 / L);\n"
                    "  else if (L2 > 0.0) S2 = S * (0.75 + 0.25 * L / L2);\n"
                    "  gl_FragColor = vec4(c.r, S2, L2, 1.0);\n"
                    "}\n";
  renameSharedFunctions(fsh);
  return {kCopyVertex, fsh};
}

shaderPair getShadersColor() {
  std::string fsh = std::string(kFragmentHead) + flhlsh_fsh +
                    "uniform float vi;\n"
                    "uniform float so;\n"
                    "uniform float sa;\n"
                    "uniform float hu;\n"
                    "void main() {\n"
                    "  vec3 c = texture2D(texture0, v_texCoord).rgb;\n"
                    "  float S = c.g;\n"
                    // Nearly grey pixels take little of the change, so noise
                    // in them does not turn into colour.
                    "  float f = 0.1;\n"
                    "  if (S > 0.1) f = 1.1;\n"
                    "  else if (S < 0.1) f = 0.1 + 9.0 * S;\n"
                    "  float v = clamp(S + 2.0 * sa - 1.0, 0.0, 1.0);\n"
                    "  v = absix(v, 0.5, 0.5 - so, 0.5 + vi);\n"
                    "  float S2 = mix(S, v, f);\n"
                    "  float H = c.r + hu - 0.5;\n"
                    "  if (H > 1.0) H -= 1.0;\n"
                    "  if (H < 0.0) H += 1.0;\n"
                    "  gl_FragColor = vec4(H, S2, c.b, 1.0);\n"
                    "}\n";
  renameSharedFunctions(fsh);
  return {kCopyVertex, fsh};
}

shaderPair getShadersInRGB() {
  return fixedPair(std::string(kRgbToCrYCb) +
                   "uniform float te;\n"
                   "uniform float ti;\n"
                   "uniform float cr;\n"
                   "uniform float mg;\n"
                   "uniform float yb;\n"
                   "void main() {\n"
                   "  vec3 c = texture2D(texture0, v_texCoord).rgb;\n"
                   "  float y = dot(c, vec3(0.299, 0.587, 0.114));\n"
                   // The c(1 - c) factor bends mid-tones and leaves black and
                   // white where they are.
                   "  float t = 2.0 * te - 1.0;\n"
                   "  c.r += c.r * (1.0 - c.r) * t;\n"
                   "  c.b -= c.b * (1.0 - c.b) * t;\n"
                   "  c.g += c.g * (1.0 - c.g) * t * 0.25;\n"
                   "  t = -(2.0 * ti - 1.0);\n"
                   "  c.r -= c.r * (1.0 - c.r) * t;\n"
                   "  c.b -= c.b * (1.0 - c.b) * t * 0.25;\n"
                   "  c.g += c.g * (1.0 - c.g) * t;\n"
                   "  c += vec3(cr, mg, yb) - 0.5;\n"
                   "  c = clamp(c, 0.0, 1.0);\n"
                   // Keep the luma of the input: only the chroma changes.
                   "  vec3 cyb = c * rgb2cryb;\n"
                   "  float Cr = cyb.x;\n"
                   "  float Cb = cyb.z;\n"
                   "  gl_FragColor = vec4(1.402 * Cr + y, -0.714136 * Cr + y - 0.344136 * Cb, y + 1.772 * Cb, 1.0);\n"
                   "}\n");
}

// ---------------------------------------------------------------------------
// Generated programs.

namespace {

// One varying per tap: xy0 is the centre, the others pairs around it.
std::string tapVaryings(int taps) {
  std::string varyings;
  for (int i = 0; i < taps; ++i) varyings += "varying vec2 xy" + intText(i) + ";\n";
  return varyings;
}

// The start of a generated vertex shader, up to the centre tap.
std::string tapVertexHead(const std::string& varyings) {
  return "attribute vec4 a_position;\n"
         "attribute vec2 a_texCoord;\n"
         "uniform vec2 st;\n" +
         varyings +
         "void main() {\n"
         "  gl_Position = a_position;\n"
         "  xy0 = a_texCoord;\n";
}

}  // namespace

namespace {

// Both blur forms share the vertex shader and the taps. The plain form keeps
// exactly the arithmetic of the full one that survives wf = ef = 0 (the
// same products summed in the same order, the same final mix), so the two
// give the same bytes for those uniforms.
shaderPair blurSources(float radius, bool lightnessOnly, bool edgeAware) {
  const BlurKernel k = blurKernel(radius);
  const int M = int(k.offsets.size());
  const int taps = 2 * M + 1;
  const std::string X = lightnessOnly ? ".b" : ".rgb";

  const std::string varyings = tapVaryings(taps);
  std::string vsh = tapVertexHead(varyings);
  for (int j = 1; j <= M; ++j) {
    std::string o = shaderFloatText(k.offsets[size_t(j - 1)]);
    vsh += "  xy" + intText(2 * j - 1) + " = a_texCoord + st * " + o + ";\n";
    vsh += "  xy" + intText(2 * j) + " = a_texCoord - st * " + o + ";\n";
  }
  vsh += "}\n";

  std::string fsh =
      "uniform sampler2D texture0;\n"
      "uniform float sc;\n";
  if (edgeAware)
    fsh +=
        "uniform float wf;\n"
        "uniform float ef;\n" +
        blurw_fsh;
  fsh += varyings +
         "void main() {\n"
         "  genType sum = genType(0.0);\n";
  if (edgeAware)
    fsh +=
        "  genType wsum = genType(0.0);\n"
        "  genType esum = genType(0.0);\n";
  fsh +=
      "  vec3 color = texture2D(texture0, xy0).rgb;\n"
      "  genType v[" + intText(taps) + "];\n"
      "  v[0] = color" + X + ";\n";
  for (int i = 1; i < taps; ++i)
    fsh += "  v[" + intText(i) + "] = texture2D(texture0, xy" + intText(i) + ")" + X + ";\n";
  auto tap = [&](int i, const std::string& w) {
    if (edgeAware) return "  weighted(v[" + intText(i) + "], color" + X + ", " + w + ", sum, wsum, esum);\n";
    return "  sum += v[" + intText(i) + "] * " + w + ";\n";
  };
  fsh += tap(0, shaderFloatText(k.centre));
  for (int j = 1; j <= M; ++j) {
    std::string w = shaderFloatText(k.weights[size_t(j - 1)]);
    for (int i : {2 * j - 1, 2 * j}) fsh += tap(i, w);
  }
  if (edgeAware)
    fsh +=
        "  genType e = clamp(2.0 * esum, 0.0, 1.0);\n"
        "  float a = ef;\n"
        "  if (ef < 0.0) {\n"
        "    e = 1.0 - e;\n"
        "    a = -ef;\n"
        "  }\n"
        "  sum = mix(sum, wsum, wf);\n"
        "  e = e * a;\n"
        "  sum = mix(sum, color" + X + ", e);\n";
  fsh +=
      "  color" + X + " = mix(color" + X + ", sum, sc);\n"
      "  gl_FragColor = vec4(color, 1.0);\n"
      "}\n";
  replace(fsh, "genType", lightnessOnly ? "float" : "vec3");
  renameSharedFunctions(fsh);
  return {vsh, fsh};
}

}  // namespace

shaderPair getShadersBlur(float radius, bool lightnessOnly) { return blurSources(radius, lightnessOnly, true); }

shaderPair getShadersBlurPlain(float radius, bool lightnessOnly) { return blurSources(radius, lightnessOnly, false); }

namespace {
// The median is drawn at full precision. At the default mediump llvmpipe
// computes every operation in single precision and rounds it to half (the
// processor has no half-precision arithmetic): a radius-5 median cost
// seven times as much and its first draw took ten times as long. A selection network only compares and moves the values it
// sampled, and eight-bit values (llvmpipe filters an eight-bit picture in
// eight bits) stay distinct and exact in half precision, so both precisions
// select the same values and write the same bytes.
const char* const kMedianPrecision = "precision highp float;\n";

// Compare-exchange and the selection networks built on it.
const char* const kMedianMacros =
    "#define s2(a, b) tmp = a; a = min(a, b); b = max(tmp, b);\n"
    "#define mn3(a, b, c) s2(a, b); s2(a, c);\n"
    "#define mx3(a, b, c) s2(b, c); s2(a, c);\n"
    "#define mnmx3(a, b, c) mx3(a, b, c); s2(a, b);\n"
    "#define mnmx4(a, b, c, d) s2(a, b); s2(c, d); s2(a, c); s2(b, d);\n"
    "#define mnmx5(a, b, c, d, e) s2(a, b); s2(c, d); mn3(a, c, e); mx3(b, d, e);\n";
const char* const kPrunedMacros =
    // Halves of an exchange: a becomes min(a, b), or b becomes max(a, b).
    "#define mnb(a, b) a = min(a, b);\n"
    "#define mxb(a, b) b = max(a, b);\n"
    // The exchange and its halves as a select by a 0/1 weight: each product
    // is either the value or zero, so the result is bit-identical.
    "#define s2s(a, b) tw = step(b, a); tmp = a; a = a * (1.0 - tw) + b * tw; b = b * (1.0 - tw) + tmp * tw;\n"
    "#define mns(a, b) tw = step(b, a); a = a * (1.0 - tw) + b * tw;\n"
    "#define mxs(a, b) tw = step(b, a); b = b * (1.0 - tw) + a * tw;\n";

// The network each median radius is drawn with, the cheapest of the
// equivalent ones on llvmpipe as bench_gpu_shaders (Median/*) measures them.
// The full network wins at every radius: the driver's compiler drops the
// unused halves of its exchanges by itself, and the pruned forms pay for
// extra min/max folds.
MedianNetwork kMedianNetworkOf(float radius) {
  (void)radius;
  return MedianNetwork::Full;
}
}  // namespace

shaderPair getShadersNoiseNetwork(float radius, MedianNetwork network) {
  int r = int(radius);
  if (r < 1) r = 1;  // the network needs the three centre taps
  const int taps = 2 * r + 1;

  const std::string varyings = tapVaryings(taps);
  std::string vsh = tapVertexHead(varyings);
  for (int i = 1; i <= r; ++i) {
    vsh += "  xy" + intText(2 * i - 1) + " = a_texCoord + st * " + intText(i) + ".0 ;\n";
    vsh += "  xy" + intText(2 * i) + " = a_texCoord - st * " + intText(i) + ".0 ;\n";
  }
  vsh += "}\n";

  auto sample = [](int i) {
    return "  v[" + intText(i) + "] = texture2D(texture0, xy" + intText(i) + ").rgb;\n";
  };
  auto slot = [](int i) { return "v[" + intText(i) + "]"; };

  std::string fsh = std::string(kMedianPrecision) + kMedianMacros +
                    (network == MedianNetwork::Full ? "" : kPrunedMacros) +
                    "uniform sampler2D texture0;\n" + varyings +
                    // Only a pixel that is an extreme of its neighbourhood is
                    // replaced, so edges (where the centre is in the middle of
                    // the range) survive.
                    "float filter(float c, float t, float m, float M) {\n"
                    "  if ((c == m || c == M) && t != m && t != M) return t;\n"
                    "  return c;\n"
                    "}\n"
                    "void main() {\n"
                    "  vec3 tmp;\n"
                    "  vec3 tw;\n"
                    "  vec3 color = texture2D(texture0, xy0).rgb;\n"
                    "  vec3 v[" + intText(taps) + "];\n"
                    "  v[0] = color;\n" +
                    sample(1) + sample(2);
  if (r >= 2) fsh += sample(3) + sample(4);
  for (int n = r; n >= 3; --n) fsh += sample(2 * n - 1) + sample(2 * n);

  if (network == MedianNetwork::Full) {
    // Each step moves the minimum of its group to an odd slot and the maximum
    // to an even one and drops both from the following steps.
    for (int n = r; n >= 3; --n)
      fsh += "  mnmx5(" + slot(2 * n - 1) + ", v[1], v[2], v[3], " + slot(2 * n) + ");\n";
    if (r >= 2) fsh += "  mnmx4(v[3], v[1], v[2], v[4]);\n";
    fsh += "  mnmx3(v[1], v[0], v[2]);\n";

    fsh += "  vec3 median = v[0];\n  vec3 minval = v[0];\n  vec3 maxval = v[0];\n";
    for (int i = 1; i < taps; i += 2) fsh += "  minval = min(minval, " + slot(i) + ");\n";
    for (int i = 2; i < taps; i += 2) fsh += "  maxval = max(maxval, " + slot(i) + ");\n";
  } else {
    // The same selection without the work whose result is thrown away: the
    // extremes every step drops are never written back, and the minimum and
    // maximum of all taps are taken straight from the samples. Each step's
    // survivors are the same set of values, so the median is the same.
    const bool builtin = network == MedianNetwork::PrunedMinMax;
    const std::string mn = builtin ? "mnb" : "mns", mx = builtin ? "mxb" : "mxs", s2 = builtin ? "s2" : "s2s";
    fsh += "  vec3 minval = v[0];\n  vec3 maxval = v[0];\n";
    for (int i = 1; i < taps; ++i)
      fsh += "  minval = min(minval, " + slot(i) + ");\n  maxval = max(maxval, " + slot(i) + ");\n";
    auto op = [&](const std::string& f, const std::string& x, const std::string& y) {
      return "  " + f + "(" + x + ", " + y + ");\n";
    };
    for (int n = r; n >= 3; --n) {
      // mnmx5(a, v1, v2, v3, e) keeping v1, v2, v3.
      std::string a = slot(2 * n - 1), e = slot(2 * n);
      fsh += op(s2, a, "v[1]") + op(s2, "v[2]", "v[3]") + op(s2, a, "v[2]") + op(mx, a, e) + op(s2, "v[3]", e) +
             op(mn, "v[1]", e);
    }
    // mnmx4(v3, v1, v2, v4) keeping v1, v2.
    if (r >= 2) fsh += op(s2, "v[3]", "v[1]") + op(s2, "v[2]", "v[4]") + op(mx, "v[3]", "v[2]") + op(mn, "v[1]", "v[4]");
    // mnmx3(v1, v0, v2) keeping the median in v0.
    fsh += op(s2, "v[0]", "v[2]") + op(mn, "v[1]", "v[2]") + op(mx, "v[1]", "v[0]");
    fsh += "  vec3 median = v[0];\n";
  }
  fsh +=
      "  gl_FragColor = vec4(filter(color.r, median.r, minval.r, maxval.r),\n"
      "                      filter(color.g, median.g, minval.g, maxval.g),\n"
      "                      filter(color.b, median.b, minval.b, maxval.b), 1.0);\n"
      "}\n";
  return {vsh, fsh};
}

shaderPair getShadersNoise(float radius) {
  return getShadersNoiseNetwork(radius, kMedianNetworkOf(radius));
}
