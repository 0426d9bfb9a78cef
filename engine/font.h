// Text rendering with FreeType. Fonts come from assets/fonts or the system's
// DejaVu fonts ("default" and "system" name DejaVu Sans; "bold" DejaVu Sans
// Bold; other names fall back to the default). Glyphs are cached per font and
// pixel size. render() lays out UTF-8 text with wrapping and alignment and
// returns an RGBA image (white text, alpha coverage, optional outline).
//
// State (a part of the engine context, context.h): the FreeType library, the
// opened faces and the glyph cache, made on first use and closed with the
// session. Every call takes one lock, so any thread may measure or render;
// the scene draws on the GL thread.
// Broken UTF-8 shows as U+FFFD and never reads past the string; bitmaps are
// capped at 4096 pixels a side.
#pragma once
#include <string>

#include "engine/base.h"
#include "engine/image.h"

namespace eng {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct TextStyle {
  std::string font = "default";
  float size = 16;            // pixels
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  Size box;                   // 0 x 0: fit the text; width > 0 wraps there
  Color4 colour{255, 255, 255, 255};
  int outlineWidth = 0;       // pixels, 0 = none
  Color4 outlineColour{0, 0, 0, 255};
  // Off: a word too long for a line stays whole and overhangs the box
  // instead of being split (measure it with extent()).
  bool breakWords = true;
};

namespace font {
std::string resolve(const std::string& name);  // path of the font file
Image render(const std::string& utf8, const TextStyle& style);
Size measure(const std::string& utf8, const TextStyle& style);
// What the laid-out lines take, outline included, whatever the box: the
// widest line and the height of all lines. Unlike measure() it is not the
// bitmap's size, so it shows a text that overhangs or overflows its box.
Size extent(const std::string& utf8, const TextStyle& style);
size_t cachedGlyphs();
}  // namespace font

}  // namespace eng
