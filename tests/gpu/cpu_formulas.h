// CPU formulas of the colour-layout, tone and colour programs, written from
// their definitions in double precision: the references of the shader and
// engine tests.
#pragma once
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace cpuref {

// Recomputes in doubles, one pixel at a time, what the tone and colour programs should draw. V4
// carries either RGB or hue, saturation and lightness in r, g, b: a pixel goes through rgbToHsl,
// lights, colors and hslToRgb, then inRgb, which works on RGB. Settings come from Uniforms by key,
// and a missing key throws. Results may leave 0..1, so the caller clamps and rounds.
struct V4 {
  double r = 0, g = 0, b = 0, a = 1;
};
using Uniforms = std::map<std::string, double>;
using Uniforms = std::map<std::string, double>;

inline double mixd(double a, double b, double t) { return a + (b - a) * t; }
inline double clampd(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// Sorts the channels so that Q[0] is the largest, with Q[2] as the hue offset of its sector: pure
// blue gives offset 2/3 and hue 2/3. eps keeps greys, where ch is 0, from dividing by zero.
inline V4 rgbToHsl(const V4& c) {
  const double eps = 1.0e-10;
  double P[4], Q[4];
  if (c.g < c.b) { P[0] = c.b; P[1] = c.g; P[2] = -1; P[3] = 2.0 / 3; }
  else { P[0] = c.g; P[1] = c.b; P[2] = 0; P[3] = -1.0 / 3; }
  if (c.r < P[0]) { Q[0] = P[0]; Q[1] = P[1]; Q[2] = P[3]; Q[3] = c.r; }
  else { Q[0] = c.r; Q[1] = P[1]; Q[2] = P[2]; Q[3] = P[0]; }
  double ch = Q[0] - std::min(Q[3], Q[1]);
  double h = std::fabs((Q[3] - Q[1]) / (6 * ch + eps) + Q[2]);
  double l = Q[0] - ch * 0.5;
  double s = ch / (1 - std::fabs(2 * l - 1) + eps);
  return {h, s, l, 1};
}

inline V4 hslToRgb(const V4& c) {
  double h = c.r, s = c.g, l = c.b;
  double rgb[3] = {std::fabs(6 * h - 3) - 1, 2 - std::fabs(6 * h - 2), 2 - std::fabs(6 * h - 4)};
  double ch = (1 - std::fabs(2 * l - 1)) * s;
  for (double& v : rgb) v = (clampd(v, 0, 1) - 0.5) * ch + l;
  return {rgb[0], rgb[1], rgb[2], 1};
}

inline double crOf(const V4& c) { return 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b; }
inline double yOf(const V4& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
inline double cbOf(const V4& c) { return -0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b; }
inline V4 fromCrYCb(double cr, double y, double cb) { return {1.402 * cr + y, -0.714136 * cr + y - 0.344136 * cb, y + 1.772 * cb, 1}; }

// With fl, hl and sh all 0.5 the curve is the identity: mult and igamma are 1, black is 0 and
// white is 1.
inline double toneCurve(double v, double fl, double hl, double sh) {
  double s = 2 * fl - 1;
  double mult = 1 / ((1 - s) * 0.7 + 0.3);
  double igamma = 1 / (0.3 + 0.7 * mult);
  double diff = std::min(std::pow(mult * v, igamma) - v, 1.0);
  v = v + diff * (1 - v);
  double white = 1 - hl + 0.5, black = (2 * (1 - sh) - 1) * 0.25;
  double k = black != white ? 1 / (white - black) : 2000;
  return clampd((v - black) * k, 0, 1);
}

inline V4 lights(const V4& t, const V4&, const V4&, const Uniforms& u) {
  double S = t.g, L = t.b;
  double f = L < 0.05 ? 0.1 + 18 * L : L > 0.95 ? (1 - L) * 20 : 1;
  double v = toneCurve(L, u.at("fl"), u.at("hl"), u.at("sh"));
  v = v * 2 * u.at("ex");
  // At gm = 0 the limit of v^(1/(2 gm)) as gm falls to 0: 0 below 1, 1 at 1,
  // unbounded above (which then ends white wherever f lets it in).
  const double gm = u.at("gm");
  if (gm > 0) v = std::pow(v, 1 / (2 * gm));
  else v = v < 1 ? 0 : (v > 1 ? HUGE_VAL : 1);
  v = v + 2 * u.at("br") - 1;
  v = (v - 0.5) * (0.5 + u.at("cn")) + 0.5;
  // At L = 1, f is 0 and v may be infinite; mixing would give infinity times 0, a NaN, so L is
  // kept.
  double L2 = f == 0 ? L : mixd(L, v, f);
  double S2 = L2 < L ? S * (0.5 + 0.5 * L2 / L) : L2 > 0 ? S * (0.75 + 0.25 * L / L2) : S;
  return {t.r, S2, L2, 1};
}

inline V4 colors(const V4& t, const V4&, const V4&, const Uniforms& u) {
  double S = t.g;
  double f = S > 0.1 ? 1.1 : S < 0.1 ? 0.1 + 9 * S : 0.1;
  double v = clampd(S + 2 * u.at("sa") - 1, 0, 1);
  // Here 0 is neutral for so and vi, as it lands on the curve's 0.5.
  v = toneCurve(v, 0.5, 0.5 - u.at("so"), 0.5 + u.at("vi"));
  double H = t.r + u.at("hu") - 0.5;
  // One turn is enough for hue and hu in 0..1: 0.9 with hu 0.7 gives 1.1, then 0.1.
  if (H > 1) H -= 1;
  if (H < 0) H += 1;
  return {H, mixd(S, v, f), t.b, 1};
}

inline V4 inRgb(const V4& t, const V4&, const V4&, const Uniforms& u) {
  double R = t.r, G = t.g, B = t.b;
  // Luma is taken before the shifts and put back at the end, so only chroma changes.
  double y = yOf(t);
  double k = 2 * u.at("te") - 1;
  // The factor R * (1 - R) leaves 0 and 1 fixed; te 0.8 moves 0.5 to 0.65.
  R += R * (1 - R) * k;
  B -= B * (1 - B) * k;
  G += G * (1 - G) * k * 0.25;
  k = -(2 * u.at("ti") - 1);
  R -= R * (1 - R) * k;
  B -= B * (1 - B) * k * 0.25;
  G += G * (1 - G) * k;
  V4 c{clampd(R + u.at("cr") - 0.5, 0, 1), clampd(G + u.at("mg") - 0.5, 0, 1), clampd(B + u.at("yb") - 0.5, 0, 1), 1};
  return fromCrYCb(crOf(c), y, cbOf(c));
}

}  // namespace cpuref
