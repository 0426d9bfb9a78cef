// Text layout and rasterising with FreeType (no GL): sizes, wrapping,
// alignment in the box, the outline, the degree sign and broken UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "engine/font.h"
#include "engine/image.h"

namespace {

using eng::TextStyle;

// Bounding box and coverage of the ink (alpha > 0) of a rendered text.
struct Ink {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  long pixels = 0;
  double centreX() const { return (minX + maxX) * 0.5; }
  double centreY() const { return (minY + maxY) * 0.5; }
};

Ink ink(const eng::Image& img) {
  Ink k;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (img.data()[(size_t(y) * img.width() + x) * 4 + 3] == 0) continue;
      k.minX = std::min(k.minX, x);
      k.maxX = std::max(k.maxX, x);
      k.minY = std::min(k.minY, y);
      k.maxY = std::max(k.maxY, y);
      ++k.pixels;
    }
  }
  return k;
}

TextStyle style(float size, eng::Size box = {}) {
  TextStyle s;
  s.size = size;
  s.box = box;
  return s;
}

TEST(FontTest, FontNamesResolveToDejaVu) {
  EXPECT_NE(eng::font::resolve("default").find("DejaVuSans.ttf"), std::string::npos);
  EXPECT_EQ(eng::font::resolve("system"), eng::font::resolve("default"));
  EXPECT_NE(eng::font::resolve("bold").find("DejaVuSans-Bold.ttf"), std::string::npos);
  EXPECT_EQ(eng::font::resolve("Arial"), eng::font::resolve("default"));  // unknown: the default
}

TEST(FontTest, RenderedSizeMatchesTheMeasureAndGrowsWithText) {
  for (const char* text : {"a", "Hello", "Hello, world", "two\nlines"}) {
    TextStyle s = style(24);
    eng::Size m = eng::font::measure(text, s);
    eng::Image img = eng::font::render(text, s);
    EXPECT_EQ(img.width(), int(m.width)) << text;
    EXPECT_EQ(img.height(), int(m.height)) << text;
    EXPECT_EQ(img.channels(), 4);
  }
  EXPECT_LT(eng::font::measure("Hello", style(24)).width, eng::font::measure("Hello, world", style(24)).width);
  eng::Size one = eng::font::measure("x", style(24)), two = eng::font::measure("x\nx", style(24));
  EXPECT_NEAR(two.height, 2 * one.height, 1);
  EXPECT_EQ(eng::font::measure("", style(24)).width, 0);
}

TEST(FontTest, WrapsAtTheBoxWidthAndNeverDrawsOutsideIt) {
  const std::string text = "the quick brown fox jumps over the lazy dog";
  eng::Size line = eng::font::measure(text, style(20));
  TextStyle boxed = style(20, {120, 0});
  eng::Image img = eng::font::render(text, boxed);
  EXPECT_EQ(img.width(), 120);
  EXPECT_GT(img.height(), 3 * line.height);  // several lines now
  Ink k = ink(img);
  EXPECT_GE(k.minX, 0);
  EXPECT_LT(k.maxX, 120);
  // A word longer than the box is broken inside the word.
  eng::Image word = eng::font::render("Supercalifragilistic", style(20, {60, 0}));
  EXPECT_EQ(word.width(), 60);
  EXPECT_GT(word.height(), 2 * line.height);
}

TEST(FontTest, AlignmentPlacesTheInkInTheBox) {
  struct Row { eng::HAlign h; eng::VAlign v; double x, y; };  // expected ink centre, box 300 x 120
  const Row rows[] = {{eng::HAlign::Left, eng::VAlign::Top, 0.1, 0.15},
                      {eng::HAlign::Center, eng::VAlign::Center, 0.5, 0.5},
                      {eng::HAlign::Right, eng::VAlign::Bottom, 0.9, 0.85}};
  for (const Row& r : rows) {
    TextStyle s = style(30, {300, 120});
    s.hAlign = r.h;
    s.vAlign = r.v;
    eng::Image img = eng::font::render("MMMM", s);
    ASSERT_EQ(img.width(), 300);
    ASSERT_EQ(img.height(), 120);
    Ink k = ink(img);
    EXPECT_NEAR(k.centreX() / 300, r.x, 0.1) << int(r.h);
    EXPECT_NEAR(k.centreY() / 120, r.y, 0.12) << int(r.v);
  }
}

TEST(FontTest, DegreeSignRendersAsASmallRaisedMark) {
  eng::Image img = eng::font::render("\xC2\xB0", style(40));
  Ink k = ink(img);
  ASSERT_GT(k.pixels, 20);
  // A ring in the upper half, nothing like the full-height box of a
  // missing glyph.
  EXPECT_LT(k.maxY, img.height() / 2);
  EXPECT_LT(k.maxX - k.minX, img.height() / 2);
}

TEST(FontTest, OutlineWidensTheInkInItsOwnColour) {
  TextStyle plain = style(30);
  TextStyle outlined = style(30);
  outlined.outlineWidth = 2;
  outlined.outlineColour = {0, 0, 0, 255};
  eng::Image a = eng::font::render("Ol", plain), b = eng::font::render("Ol", outlined);
  EXPECT_EQ(b.width(), a.width() + 4);
  EXPECT_EQ(b.height(), a.height() + 4);
  Ink ka = ink(a), kb = ink(b);
  EXPECT_GT(kb.pixels, ka.pixels * 3 / 2);
  // The outermost ink is the outline: black and opaque; the middle of the
  // stroke keeps the text colour.
  bool blackEdge = false, whiteCore = false;
  for (int x = 0; x < b.width(); ++x) {
    const uint8_t* p = b.data() + (size_t(b.height() / 2) * b.width() + x) * 4;
    if (p[3] == 255 && p[0] == 0) blackEdge = true;
    if (p[3] == 255 && p[0] == 255) whiteCore = true;
  }
  EXPECT_TRUE(blackEdge);
  EXPECT_TRUE(whiteCore);
}

TEST(FontTest, BrokenUtf8IsDrawnAsReplacementsWithoutOverreading) {
  // Lone continuation bytes, a truncated three-byte sequence at the very
  // end, an overlong slash and a surrogate.
  const std::string bad[] = {"\x80\xBF", "ok\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", std::string("a\0b", 3)};
  for (const std::string& s : bad) {
    eng::Image img = eng::font::render(s, style(20));
    EXPECT_TRUE(img.hasPixels()) << "bytes " << s.size();
  }
  EXPECT_GT(eng::font::measure("ok\xE2\x82", style(20)).width, eng::font::measure("ok", style(20)).width);
}

TEST(FontTest, GlyphsAreCachedPerFontAndSize) {
  eng::font::render("cache me", style(17));
  size_t after = eng::font::cachedGlyphs();
  eng::font::render("cache me", style(17));
  eng::font::measure("me cache", style(17));
  EXPECT_EQ(eng::font::cachedGlyphs(), after);
  eng::font::render("cache me", style(18));  // another size: new glyphs
  EXPECT_GT(eng::font::cachedGlyphs(), after);
}

}  // namespace
