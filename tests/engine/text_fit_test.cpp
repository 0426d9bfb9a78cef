// Fitting a text into a box: shrink down to the minimum, then wrap at
// spaces, then an ellipsis; words are never split; what is drawn is what the
// bounds say.
#include <gtest/gtest.h>

#include <string>

#include "engine/font.h"
#include "engine/ui/controls.h"

namespace {

using eng::Size;
using eng::ui::Text;

const std::string kEllipsis = "\xE2\x80\xA6";

float lineHeight(float size) {
  eng::TextStyle st;
  st.size = size;
  return eng::font::extent("Ag", st).height;
}

float widthAt(const std::string& s, float size) {
  eng::TextStyle st;
  st.size = size;
  return eng::font::extent(s, st).width;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(TextFitTest, WordsStayWholeWhenBreakingIsOff) {
  eng::TextStyle st;
  st.size = 20;
  st.box = Size(60, 0);
  st.breakWords = false;
  // One word far wider than the line: it overhangs instead of being split.
  Size whole = eng::font::extent("Bewegungsunschärfe", st);
  EXPECT_GT(whole.width, 60);
  EXPECT_FLOAT_EQ(whole.height, lineHeight(20));
  st.breakWords = true;
  Size split = eng::font::extent("Bewegungsunschärfe", st);
  EXPECT_LE(split.width, 60);
  EXPECT_GT(split.height, lineHeight(20));
}

// Each row: a text in an automatic-size widget at 40 px, minimum 28 px, and
// what fitting must choose for the box.
struct Row {
  const char* what;
  std::string text;
  float boxWidthFactor;   // box width as a share of the text's width at 40 px
  float boxLines;         // box height in lines at 40 px; 0: free
  bool shrunk, wrapped, cut;
};

TEST(TextFitTest, ShrinkThenWrapThenEllipsis) {
  const float own = 40, least = 28;
  const Row rows[] = {
      {"fits as it is", "Vergleichen", 1.05f, 1, false, false, false},
      {"shrinks a little", "Vergleichen", 0.9f, 1, true, false, false},
      // At 28 px the line is 70 % as wide: 60 % of the width wraps.
      {"wraps at the space", "Farbrauschen entfernen", 0.6f, 0, false, true, false},
      {"wraps, then shrinks to fit two lines", "Farbrauschen entfernen", 0.5f, 2, true, true, false},
      {"one word too wide even at the minimum", "Bewegungsunschärfe", 0.5f, 1, true, true, true},
      {"no room for a second line", "Farbrauschen entfernen", 0.5f, 1, true, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Text* t = Text::create(r.text, "default", own);
    float full = widthAt(r.text, own);
    Size box(full * r.boxWidthFactor, r.boxLines > 0 ? r.boxLines * lineHeight(own) : 0);
    t->setMaxBox(box, least);
    EXPECT_EQ(t->drawnFontSize() < own, r.shrunk) << t->drawnFontSize();
    EXPECT_GE(t->drawnFontSize(), least);
    EXPECT_EQ(t->isWrapped(), r.wrapped);
    EXPECT_EQ(t->isCut(), r.cut);
    eng::Rect b = t->textBounds();
    EXPECT_LE(b.size.width, box.width + 0.01f);
    if (box.height > 0) {
      EXPECT_LE(b.size.height, box.height + 0.01f);
    }
    // An automatic-size text is as large as its fitted lines.
    EXPECT_EQ(t->contentSize(), b.size);
    if (r.cut) {
      EXPECT_TRUE(endsWith(t->drawnString(), kEllipsis)) << t->drawnString();
      std::string kept = t->drawnString().substr(0, t->drawnString().size() - kEllipsis.size());
      EXPECT_EQ(r.text.compare(0, kept.size(), kept), 0) << "not a prefix: " << kept;
      EXPECT_FLOAT_EQ(t->drawnFontSize(), least);
    } else {
      EXPECT_EQ(t->drawnString(), r.text);
    }
    if (r.shrunk && !r.cut) {
      // The largest size that fits: half a pixel more does not.
      eng::TextStyle st;
      st.size = t->drawnFontSize() + 0.5f;
      st.breakWords = false;
      if (r.wrapped) st.box = Size(box.width, 0);
      Size e = eng::font::extent(r.text, st);
      EXPECT_TRUE(e.width > box.width || (box.height > 0 && e.height > box.height)) << t->drawnFontSize();
    }
  }
}

TEST(TextFitTest, MessagesWrapBeforeTheyShrink) {
  std::string message = "Das Foto wurde in der Galerie gespeichert.";
  float full = widthAt(message, 30);
  Text* t = Text::create(message, "default", 30);
  t->setMaxBox(Size(full * 0.6f, 3 * lineHeight(30)), 20, Text::Fit::WrapThenShrink);
  EXPECT_FLOAT_EQ(t->drawnFontSize(), 30);
  EXPECT_TRUE(t->isWrapped());
  // The same box shrinking first keeps it on one line, smaller.
  t->setMaxBox(Size(full * 0.6f, 3 * lineHeight(30)), 15);
  EXPECT_FALSE(t->isWrapped());
  EXPECT_LT(t->drawnFontSize(), 20);
}

TEST(TextFitTest, FixedSizeTextFitsInsideItsBoxAndRefitsOnChange) {
  Text* t = Text::create("Effekte", "default", 40);
  t->setTextAreaSize(Size(200, 60));
  t->setTextHorizontalAlignment(eng::HAlign::Center);
  t->setTextVerticalAlignment(eng::VAlign::Center);
  t->setMaxBox(Size(), 20);  // the content size is the box
  EXPECT_FLOAT_EQ(t->drawnFontSize(), 40);
  t->setString("Verwacklung entfernen");
  EXPECT_EQ(t->contentSize(), Size(200, 60));
  eng::Rect b = t->textBounds();
  EXPECT_GE(b.origin.x, -0.01f);
  EXPECT_GE(b.origin.y, -0.01f);
  EXPECT_LE(b.origin.x + b.size.width, 200.01f);
  EXPECT_LE(b.origin.y + b.size.height, 60.01f);
  EXPECT_LT(t->drawnFontSize(), 40);
  // Centred: equal room on both sides.
  EXPECT_NEAR(b.origin.x, 200 - (b.origin.x + b.size.width), 0.01f);
  // Without fitting the same text wraps inside the width and overflows the
  // height: the bounds show what the box cuts off.
  t->clearMaxBox();
  EXPECT_GT(t->textBounds().size.height, 60);
  // A wider box lets it grow back to its own size.
  t->setMaxBox(Size(), 20);
  t->setTextAreaSize(Size(800, 60));
  EXPECT_FLOAT_EQ(t->drawnFontSize(), 40);
}

TEST(TextFitTest, FittingFollowsTheFontSizeAndNeverGrowsIt) {
  Text* t = Text::create("Open", "default", 40);
  t->setMaxBox(Size(1000, 1000), 20);
  EXPECT_FLOAT_EQ(t->drawnFontSize(), 40);
  t->setFontSize(24);
  EXPECT_FLOAT_EQ(t->drawnFontSize(), 24);
  // A minimum above the own size does not enlarge the text.
  t->setMaxBox(Size(1000, 1000), 30);
  EXPECT_FLOAT_EQ(t->drawnFontSize(), 24);
  // An empty text fits anything and takes no room.
  t->setString("");
  EXPECT_EQ(t->contentSize(), Size());
  EXPECT_FALSE(t->isCut());
}

}  // namespace
