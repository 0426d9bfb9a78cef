// GLSL sources of every program of the pipeline, as vertex/fragment pairs.
//
// Three kinds of producer:
//   fixed        colour layouts (RGB, HSL, YUV), layer blends, noise layers
//   tone/colour  "lights", "colors", "inRGB"; the first two share flhlsh_fsh
//   generated    the per-radius blur (Gaussian taps paired into bilinear
//                fetches) and the per-radius directional median
//
// Sources carry no precision statements but the median's: the engine's
// program build prefixes them (highp in vertex, mediump in fragment
// shaders), and the median asks for highp after that prefix. Every vertex
// shader takes a_position (vec4) and a_texCoord (vec2); fragment shaders sample
// texture0 (and texture1, texture2 where listed) at the interpolated
// coordinate. Producers are pure functions of their arguments: the same
// arguments always give the same text, which is what the registry's program
// cache keys on.
//
// Channel layouts: RGB; HSL (hue, saturation, lightness in r, g, b);
// YUV (Cr + 0.5, Cb + 0.5, Y in r, g, b). Intensity is in blue in both
// non-RGB layouts.
#pragma once
#include <string>

struct shaderPair {
  std::string vsh;  // vertex source
  std::string fsh;  // fragment source
};

// Shared GLSL texts, stored with their functions under the names "absix",
// "cdsix" (flhlsh_fsh) and "efsix" on the placeholder type "genType"
// (blurw_fsh). The producers that include them rename them to flhlsh, masks
// and weighted (and genType to float or vec3) after assembly.
extern const std::string flhlsh_fsh;
extern const std::string blurw_fsh;

// Fixed programs. Uniforms besides texture0 are given after each.
shaderPair getShadersCopy();
shaderPair getShadersFromRGB();
shaderPair getShadersToRGB();
shaderPair getShadersToYUV();
shaderPair getShadersFromYUV();
shaderPair getShadersBlendInverted50();             // texture1
shaderPair getShadersBlendLinearLights();           // texture1, fn, fcn
shaderPair getShadersBlendGreaterImpact();          // texture1, texture2
shaderPair getShadersBlendGreaterImpactBlurNoise(); // texture1, sc0, sc1, sc2, nf
shaderPair getShadersCopyResult();                  // texture1, sc (vec4)
shaderPair getShadersCancelNoise();                 // texture1
shaderPair getShadersAddNoise();                    // texture1 (noise), an, acn
// A pixel looked up in a 257 x 257 table of the lights or colours program
// (process_image.h): with fromRed, entry (g, r) gives red and green, blue
// stays; otherwise entry (g, b) gives green and blue, red stays.
shaderPair getShadersTableLookup();                 // texture1 (table), fromRed
shaderPair getShadersToRGBThroughTables();          // texture1, texture2 (tables), lightsTable, colorsTable

// Tone and colour programs.
shaderPair getShadersLights();  // fl, hl, sh, ex, br, gm, cn  (HSL -> HSL)
shaderPair getShadersColor();   // vi, so, sa, hu              (HSL -> HSL)
shaderPair getShadersInRGB();   // te, ti, cr, mg, yb          (RGB -> RGB)

// Generated programs; st (vec2) is one texel along the filter direction.
// Blur: sc, wf, ef. lightnessOnly filters blue alone, otherwise rgb.
shaderPair getShadersBlur(float radius, bool lightnessOnly);
// The same blur for wf = ef = 0, where the edge terms are multiplied by
// zero: only the weighted taps are summed, with the same bytes as a result.
// Uniforms sc and st only.
shaderPair getShadersBlurPlain(float radius, bool lightnessOnly);
// Directional median over 2r + 1 whole-texel taps; replaces only extremes.
shaderPair getShadersNoise(float radius);
// The selection networks the median can be drawn with; all give the same
// bytes (the median, minimum and maximum of a set are unique values), at
// different costs. getShadersNoise uses the cheapest for each radius.
//   Full          every exchange written out on min() and max(), extremes
//                 read from the slots
//   PrunedSelect  dropped extremes never computed, 0/1-select exchanges
//   PrunedMinMax  the same on min() and max()
enum class MedianNetwork { Full, PrunedSelect, PrunedMinMax };
shaderPair getShadersNoiseNetwork(float radius, MedianNetwork network);

// Text of a float constant as the generated sources carry it: six
// significant digits, the shorter of fixed and exponent notation, no
// trailing zeros, a point as decimal separator ("1.18243", "0.00456569").
std::string shaderFloatText(float value);
