/*
 * Turns UTF-8 text into sizes and RGBA bitmaps through FreeType. measure(), extent() and render()
 * take the lock and run layout(), which finds the font file, sets its face to the wanted size,
 * decodes the text and splits it into lines; render() then draws the glyphs' coverage and colours
 * it. Faces, sizes and glyphs are shared in FontState. A face has one current size, set by
 * sizedFont(), and glyph() loads at whatever size is set, so the lock must cover a whole layout
 * together with its drawing.
 */
#include "engine/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/context.h"
#include "engine/files.h"
#include "engine/log.h"

namespace eng {

namespace {

// The largest bitmap render() makes; longer texts are cut off at its edges
// rather than asking for a texture no device has.
constexpr int kMaxSide = 4096;

// A glyph FreeType could not load or render is cached as well, with zero size and zero advance, so
// it draws nothing and takes no room.
struct Glyph {
  int width = 0, height = 0;  // bitmap
  int left = 0, top = 0;      // bitmap offset from the pen, y up
  float advance = 0;          // pixels
  unsigned index = 0;         // glyph index, for kerning
  std::vector<uint8_t> coverage;
};

// Glyphs met so far at one size, by code point. An unordered_map keeps references valid when it
// grows, which advanceOf() relies on.
struct SizedFont {
  float lineHeight = 0, ascender = 0;
  std::unordered_map<uint32_t, Glyph> glyphs;
};

// FreeType library, opened faces and the glyph cache: the fonts' part of the
// engine context, behind one lock. Text is laid out on the GL thread, but
// nothing stops a worker from measuring a string.
struct FontState {
  std::mutex lock;
  FT_Library library = nullptr;
  // Set when FreeType fails to start, so that it is neither tried nor logged again.
  bool failed = false;
  // A null face marks a file that would not open; it is not retried.
  std::map<std::string, FT_Face> faces;                       // by path
  std::map<std::pair<std::string, int>, SizedFont> sized;     // path, size in 1/64 px
  size_t glyphCount = 0;
  ~FontState() {
    // Faces go before the library: FT_Done_FreeType destroys the faces it still owns, and closing
    // them afterwards would touch freed memory.
    for (auto& entry : faces)
      if (entry.second) FT_Done_Face(entry.second);
    if (library) FT_Done_FreeType(library);
  }
};

FontState& state() { return contextPart<FontState>(detail::Part::Fonts); }

// Earlier candidates win. fullPath() returns absolute paths unchecked, so the exists() test is
// what drops a system font that is not installed.
std::string firstExisting(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    std::string p = files::fullPath(c);
    if (!p.empty() && files::exists(p)) return p;
  }
  return "";
}

FT_Face openFace(FontState& s, const std::string& path) {
  auto it = s.faces.find(path);
  if (it != s.faces.end()) return it->second;
  if (!s.library && !s.failed) {
    if (FT_Init_FreeType(&s.library) != 0) {
      s.failed = true;
      log("font: FreeType did not initialise");
    }
  }
  if (!s.library) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(s.library, path.c_str(), 0, &face) != 0) {
    log("font: cannot open %s", path.c_str());
    face = nullptr;
  }
  s.faces[path] = face;
  return face;
}

// Sizes are keyed in 1/64 pixel: 12.5 pixels gives 800, and anything below one pixel is raised to
// 64. The returned pointer survives later inserts, since std::map does not move its elements.
SizedFont* sizedFont(FontState& s, const std::string& path, float size, FT_Face& faceOut) {
  FT_Face face = openFace(s, path);
  faceOut = face;
  if (!face) return nullptr;
  int size64 = std::max(64, int(std::lround(size * 64)));
  auto key = std::make_pair(path, size64);
  auto it = s.sized.find(key);
  // Needed on a cache hit too: the face is shared by its sizes, and another one may have been set
  // since. At 72 dpi a point is one pixel.
  if (FT_Set_Char_Size(face, 0, size64, 72, 72) != 0) return nullptr;
  if (it != s.sized.end()) return &it->second;
  SizedFont& f = s.sized[key];
  // Metrics come in 1/64 pixel: 1190 / 64 = 18.6 becomes 19. A whole line height keeps the rounded
  // baselines evenly spaced.
  f.lineHeight = std::ceil(face->size->metrics.height / 64.0f);
  f.ascender = std::ceil(face->size->metrics.ascender / 64.0f);
  return &f;
}

// The face must already be set to the size `f` stands for, or a bitmap of another size would be
// cached under it.
const Glyph& glyph(FontState& s, SizedFont& f, FT_Face face, uint32_t cp) {
  auto it = f.glyphs.find(cp);
  if (it != f.glyphs.end()) return it->second;
  Glyph g;
  // A code point the font lacks gives index 0, the font's missing-glyph shape.
  g.index = FT_Get_Char_Index(face, cp);
  if (FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT) == 0 &&
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.width = int(bm.width);
    g.height = int(bm.rows);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = slot->advance.x / 64.0f;
    // The next load overwrites the slot, so the pixels are copied out, row by row because
    // FreeType's pitch can differ from the width.
    g.coverage.resize(size_t(g.width) * g.height);
    for (int y = 0; y < g.height; ++y) {
      const uint8_t* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
      std::copy(row, row + g.width, g.coverage.begin() + ptrdiff_t(y) * g.width);
    }
  }
  ++s.glyphCount;
  return f.glyphs.emplace(cp, std::move(g)).first->second;
}

// UTF-8 to code points. Broken sequences become U+FFFD, one per bad byte,
// and never read past the end.
std::vector<uint32_t> decode(const std::string& text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    uint32_t cp = 0;
    // Number of continuation bytes the lead byte promises. For E2 82 AC, cp starts as 2, becomes
    // (2 << 6) | 2 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    int extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Tested before any continuation byte is read: a three-byte lead at i = 4 in a text of 6 bytes
    // fails 4 + 2 < 6.
    bool ok = i + size_t(extra) < n;
    for (int k = 1; ok && k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms decode to a smaller sequence's range: refuse them too.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (ok && cp < kMin[extra]) ok = false;
    // Surrogates and values past the Unicode range are refused too. Only the lead byte is skipped,
    // so a good character right after it is still found.
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

// After a wrap at a space, `end` is that space and the next line begins one past it, so it is
// neither measured nor drawn.
struct Line {
  size_t begin = 0, end = 0;  // code point range, without the break
  float width = 0;
};

// Face and font are borrowed from FontState, so a Layout is for use only while the lock is held.
struct Layout {
  FT_Face face = nullptr;
  SizedFont* font = nullptr;
  std::vector<uint32_t> cps;
  std::vector<Line> lines;
  int width = 0, height = 0;   // bitmap size
  float textHeight = 0;
  float widest = 0;
};

// The pen's step from code point i: its advance plus the kerning with the next one, even across a
// line break. layout() and render() both step with it, so lines are drawn as wide as they were
// measured.
float advanceOf(FontState& s, Layout& L, size_t i) {
  const Glyph& g = glyph(s, *L.font, L.face, L.cps[i]);
  float a = g.advance;
  if (i + 1 < L.cps.size() && FT_HAS_KERNING(L.face)) {
    FT_Vector k;
    const Glyph& next = glyph(s, *L.font, L.face, L.cps[i + 1]);
    if (FT_Get_Kerning(L.face, g.index, next.index, FT_KERNING_DEFAULT, &k) == 0) a += k.x / 64.0f;
  }
  return a;
}

// Breaks the text into lines: at newlines, and (with a box width) at the
// last space that fits, or inside a word too long for a line of its own.
bool layout(FontState& s, const std::string& utf8, const TextStyle& style, Layout& L) {
  // resolve() takes no lock, so calling it with the font lock held cannot deadlock.
  std::string path = font::resolve(style.font);
  if (path.empty()) return false;
  L.font = sizedFont(s, path, style.size, L.face);
  if (!L.font) return false;
  L.cps = decode(utf8);
  int pad = std::max(0, style.outlineWidth);
  // The outline needs room on both sides: a box of 100 with an outline of 2 leaves 96. The floor
  // is 1 because 0 means no wrapping.
  float maxWidth = style.box.width > 0 ? std::max(1.0f, style.box.width - 2 * pad) : 0;

  size_t i = 0, n = L.cps.size();
  for (;;) {
    Line line;
    line.begin = line.end = i;
    float w = 0;
    size_t lastSpace = SIZE_MAX;
    float widthAtSpace = 0;
    bool wrapped = false;
    while (i < n && L.cps[i] != '\n') {
      float a = advanceOf(s, L, i);
      // A word that does not fit a line of its own is split, or with
      // breakWords off kept whole up to the next space.
      bool mayBreak = lastSpace != SIZE_MAX || style.breakWords;
      // `i > line.begin` lets a line's first code point through even if it is too wide; otherwise
      // a narrow box would loop forever. With 10-pixel glyphs and 35 available, "aa bb" overflows
      // at the first b (30 + 10), returns to the space and ends with width 20.
      if (maxWidth > 0 && w + a > maxWidth && i > line.begin && mayBreak) {
        wrapped = true;
        if (lastSpace != SIZE_MAX) {
          line.end = lastSpace;
          line.width = widthAtSpace;
          i = lastSpace + 1;  // the space goes with the break
        }
        break;
      }
      if (L.cps[i] == ' ') {
        lastSpace = i;
        widthAtSpace = w;
      }
      w += a;
      ++i;
      line.end = i;
      line.width = w;
    }
    L.lines.push_back(line);
    if (wrapped) continue;
    // Empty text still makes one empty line, and a newline at the very end adds one.
    if (i >= n) break;
    ++i;  // past the newline
  }
  float widest = 0;
  for (const Line& l : L.lines) widest = std::max(widest, l.width);
  L.textHeight = L.font->lineHeight * float(L.lines.size());
  L.widest = widest;
  bool empty = n == 0;
  // A box side, when given, fixes the bitmap's side; otherwise the text and its outline do. Empty
  // text without a box comes to 0 x 0.
  int w = style.box.width > 0 ? int(std::ceil(style.box.width)) : (empty ? 0 : int(std::ceil(widest)) + 2 * pad);
  int h = style.box.height > 0 ? int(std::ceil(style.box.height))
                               : (empty && style.box.width <= 0 ? 0 : int(std::ceil(L.textHeight)) + 2 * pad);
  L.width = std::min(w, kMaxSide);
  L.height = std::min(h, kMaxSide);
  return true;
}

// Grows coverage by `radius` pixels: each pixel takes the strongest
// coverage within a disc around it.
std::vector<uint8_t> dilate(const std::vector<uint8_t>& a, int w, int h, int radius) {
  std::vector<uint8_t> out(a.size(), 0);
  // Half-width of the disc on each of its rows: radius 2 gives 0, 2, 2, 2, 0.
  std::vector<int> span(size_t(2 * radius + 1));
  for (int dy = -radius; dy <= radius; ++dy)
    span[size_t(dy + radius)] = int(std::floor(std::sqrt(float(radius * radius - dy * dy)) + 0.5f));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t best = 0;
      for (int dy = -radius; dy <= radius && best < 255; ++dy) {
        int yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        int r = span[size_t(dy + radius)];
        const uint8_t* row = a.data() + size_t(yy) * w;
        for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx) best = std::max(best, row[xx]);
      }
      out[size_t(y) * w + x] = best;
    }
  }
  return out;
}

}  // namespace

namespace font {

// Unknown names fall back to the regular font, so the result is empty only when no candidate, that
// one included, is found.
std::string resolve(const std::string& name) {
  static const char* kSystemDir = "/usr/share/fonts/truetype/dejavu/";
  std::string regular = firstExisting({"fonts/DejaVuSans.ttf", std::string(kSystemDir) + "DejaVuSans.ttf"});
  if (name.empty() || name == "default" || name == "system") return regular;
  if (name == "bold") {
    std::string b = firstExisting({"fonts/DejaVuSans-Bold.ttf", std::string(kSystemDir) + "DejaVuSans-Bold.ttf"});
    return b.empty() ? regular : b;
  }
  std::string own = firstExisting({name, "fonts/" + name, "fonts/" + name + ".ttf", std::string(kSystemDir) + name + ".ttf"});
  return own.empty() ? regular : own;
}

// The size of the bitmap render() would make, so a given box side and the size cap apply.
Size measure(const std::string& utf8, const TextStyle& style) {
  FontState& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  Layout L;
  if (!layout(s, utf8, style, L)) return {};
  return Size(float(L.width), float(L.height));
}

// Empty text is answered before layout(), which would count one line for it.
Size extent(const std::string& utf8, const TextStyle& style) {
  FontState& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  Layout L;
  if (utf8.empty() || !layout(s, utf8, style, L)) return {};
  int pad = std::max(0, style.outlineWidth);
  return Size(std::ceil(L.widest) + 2 * pad, std::ceil(L.textHeight) + 2 * pad);
}

Image render(const std::string& utf8, const TextStyle& style) {
  FontState& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  Image image;
  Layout L;
  if (!layout(s, utf8, style, L) || L.width <= 0 || L.height <= 0) return image;
  const int W = L.width, H = L.height;
  const int pad = std::max(0, style.outlineWidth);

  // Coverage, top row first.
  std::vector<uint8_t> cov(size_t(W) * H, 0);
  float top;
  // With H 40, an outline of 2 and text 20 high, inner is 36 and top becomes 2, 10 or 18 for top,
  // centre and bottom.
  float inner = float(H) - 2 * pad;
  switch (style.vAlign) {
    case VAlign::Top: top = float(pad); break;
    case VAlign::Center: top = pad + (inner - L.textHeight) * 0.5f; break;
    default: top = pad + inner - L.textHeight; break;
  }
  for (size_t li = 0; li < L.lines.size(); ++li) {
    const Line& line = L.lines[li];
    float room = float(W) - 2 * pad;
    float x = float(pad);
    // For a line wider than the room the offset is negative: centred text overhangs on both sides,
    // right-aligned text on the left.
    if (style.hAlign == HAlign::Center) x += (room - line.width) * 0.5f;
    else if (style.hAlign == HAlign::Right) x += room - line.width;
    float baseline = std::round(top + L.font->lineHeight * float(li) + L.font->ascender);
    for (size_t i = line.begin; i < line.end; ++i) {
      const Glyph& g = glyph(s, *L.font, L.face, L.cps[i]);
      // Only the drawing position is rounded; x keeps its fraction, so rounding errors do not add
      // up along the line.
      int gx = int(std::lround(x)) + g.left, gy = int(baseline) - g.top;
      for (int yy = 0; yy < g.height; ++yy) {
        int py = gy + yy;
        if (py < 0 || py >= H) continue;
        for (int xx = 0; xx < g.width; ++xx) {
          int px = gx + xx;
          if (px < 0 || px >= W) continue;
          uint8_t& d = cov[size_t(py) * W + px];
          // Where glyphs overlap the stronger coverage wins, as a sum could exceed 255.
          d = std::max(d, g.coverage[size_t(yy) * g.width + xx]);
        }
      }
      x += advanceOf(s, L, i);
    }
  }

  PixelBytes px(size_t(W) * H * 4);
  const Color4 tc = style.colour;
  if (pad > 0) {
    // Text over its dilated shape in the outline colour.
    std::vector<uint8_t> ring = dilate(cov, W, H, pad);
    const Color4 oc = style.outlineColour;
    for (size_t i = 0; i < cov.size(); ++i) {
      // Straight-alpha "text over outline": white text at ta 0.5 over an opaque black outline
      // gives a = 1 and colour 128.
      float ta = cov[i] / 255.0f * (tc.a / 255.0f);
      float oa = ring[i] / 255.0f * (oc.a / 255.0f);
      float a = ta + oa * (1 - ta);
      uint8_t* o = &px[i * 4];
      // mix() divides by a, so fully transparent pixels are settled first.
      if (a <= 0) {
        o[0] = tc.r;
        o[1] = tc.g;
        o[2] = tc.b;
        o[3] = 0;
        continue;
      }
      auto mix = [&](uint8_t t, uint8_t u) {
        return uint8_t(std::lround(std::clamp((t * ta + u * oa * (1 - ta)) / a, 0.0f, 255.0f)));
      };
      o[0] = mix(tc.r, oc.r);
      o[1] = mix(tc.g, oc.g);
      o[2] = mix(tc.b, oc.b);
      o[3] = uint8_t(std::lround(a * 255.0f));
    }
  } else {
    for (size_t i = 0; i < cov.size(); ++i) {
      uint8_t* o = &px[i * 4];
      o[0] = tc.r;
      o[1] = tc.g;
      o[2] = tc.b;
      o[3] = uint8_t(unsigned(cov[i]) * tc.a / 255);
    }
  }
  image.initWithBuffer(std::move(px), W, H, 4);
  return image;
}

// Counts over all fonts and sizes, failed glyphs included.
size_t cachedGlyphs() {
  FontState& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.glyphCount;
}

}  // namespace font

}  // namespace eng
