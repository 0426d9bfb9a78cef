/*
 * Lays out and draws text, pictures, buttons, sliders and panels. Text keeps what was asked for
 * apart from what is drawn: a change that affects the layout goes through remeasure, which fits
 * and measures at once, while the texture waits for the next draw. The other widgets hold their
 * pictures as owned parts outside the child list, kept through setRef and sized and placed by the
 * widget. Sizes that come from a picture or a measured text are set through Node::setContentSize,
 * because the overrides in Text, ImageView and Button record a size chosen by the caller.
 */
#include "engine/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/texture.h"

namespace eng::ui {

namespace {

// Fills out with the two triangles of a rectangle under m. The four corners are transformed one by
// one, so rotation and skew come through, and earlier contents are replaced, which lets callers
// reuse one buffer.
void quad(std::vector<QuadVertex>& out, const Affine& m, Size s, Color4 c) {
  Vec2 p00 = m.apply({0, 0}), p10 = m.apply({s.width, 0}), p01 = m.apply({0, s.height}),
       p11 = m.apply({s.width, s.height});
  // Bitmaps are uploaded top row first: v = 0 along the top edge.
  QuadVertex a{p00.x, p00.y, 0, 1, c.r, c.g, c.b, c.a};
  QuadVertex b{p10.x, p10.y, 1, 1, c.r, c.g, c.b, c.a};
  QuadVertex d{p01.x, p01.y, 0, 0, c.r, c.g, c.b, c.a};
  QuadVertex e{p11.x, p11.y, 1, 0, c.r, c.g, c.b, c.a};
  out.clear();
  out.insert(out.end(), {a, b, e, a, e, d});
}

template <class T>
void setRef(T*& slot, T* value) {
  // Retain before release: when value is already in the slot, the other order could destroy it.
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

NineSlice* loadSlice(const std::string& picture) {
  if (picture.empty()) return nullptr;
  NineSlice* s = NineSlice::create(picture);
  if (!s) log("ui: picture %s did not load", picture.c_str());
  return s;
}

// A part drawn by its owner (not a child): centred on the owner's content.
void centrePart(Node* part, Size owner) {
  if (!part) return;
  part->setAnchorPoint({0.5f, 0.5f});
  part->setPosition(owner.width * 0.5f, owner.height * 0.5f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Text

Text* Text::create(const std::string& text, const std::string& font, float size) {
  Text* t = new Text();
  t->init();
  t->style_.font = font;
  t->style_.size = size;
  t->style_text_ = text;
  t->remeasure();
  t->autorelease();
  return t;
}

Text::~Text() {
  if (texture_) texture_->release();
}

namespace {

// Font sizes tried while fitting are whole half pixels, so texts fitted to
// the same box share their glyph cache instead of each adding a size.
constexpr float kFitStep = 0.5f;

// The first `n` code points of a UTF-8 text.
std::string prefixOf(const std::string& s, size_t n) {
  // Steps over a first byte and then its continuation bytes (10xxxxxx), so no code point is cut in
  // half: for "aéb" and n = 2 the index goes to 1, then 3, and the prefix is three bytes. An n
  // past the end gives the whole text.
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// A box side of zero or less falls back to the content size when that is fixed, else it is
// unlimited. A minimum of zero or less forbids shrinking, and one above the font size is capped to
// it.
void Text::setMaxBox(Size box, float minFontSize, Fit order) {
  fitting_ = true;
  fitBox_ = box;
  fitMin_ = minFontSize;
  wrapFirst_ = order == Fit::WrapThenShrink;
  remeasure();
}

void Text::clearMaxBox() {
  if (!fitting_) return;
  fitting_ = false;
  remeasure();
}

// The bitmap has to be rendered the way it was measured, so size, box and word breaking follow the
// outcome of the fit and not style_ alone.
TextStyle Text::drawnStyle() const {
  TextStyle st = style_;
  st.size = drawnSize_;
  if (!autoSize_) st.box = contentSize();
  else st.box = wrapped_ ? Size(drawnExtent_.width, 0) : Size();
  // A fitted text is wrapped at spaces only; a word too wide was cut with an
  // ellipsis already.
  if (fitting_) st.breakWords = false;
  return st;
}

// Chooses drawnText_, drawnSize_, wrapped_ and cut_ from the requested text and style, which stay
// untouched so that a larger box can bring the full text back later. It tries an unwrapped size
// (skipped when wrapping comes first), then a wrapped size, and last a shortened text with an
// ellipsis.
void Text::fit() {
  drawnText_ = style_text_;
  drawnSize_ = style_.size;
  wrapped_ = cut_ = false;
  if (!fitting_ || style_text_.empty()) return;
  constexpr float kFree = 1e9f;
  float W = fitBox_.width > 0 ? fitBox_.width : (!autoSize_ && contentSize().width > 0 ? contentSize().width : kFree);
  float H = fitBox_.height > 0 ? fitBox_.height : (!autoSize_ && contentSize().height > 0 ? contentSize().height : kFree);
  TextStyle st = style_;
  st.breakWords = false;
  auto fits = [&](float size, bool wrap, const std::string& text) {
    st.size = size;
    // With no width limit there is nothing to wrap at, so the box stays empty.
    st.box = wrap && W < kFree ? Size(W, 0) : Size();
    Size e = font::extent(text, st);
    // The hundredth of slack keeps rounding in the measured extent from rejecting a text that just
    // fills the box.
    return e.width <= W + 0.01f && e.height <= H + 0.01f;
  };
  float top = style_.size, bottom = std::min(fitMin_ > 0 ? fitMin_ : top, top);
  // The largest size on the half-pixel grid in [bottom, top] at which the
  // text fits, or 0: the lines only get narrower and shorter with the size.
  auto largest = [&](bool wrap) -> float {
    // Both ends are tried as given, on the grid or not. Failing at the bottom settles it, since
    // larger sizes would fail too.
    if (fits(top, wrap, style_text_)) return top;
    if (!fits(bottom, wrap, style_text_)) return 0;
    // Grid sizes strictly between the two ends.
    int lo = int(std::floor(bottom / kFitStep)) + 1, hi = int(std::ceil(top / kFitStep)) - 1;
    float best = bottom;
    // Binary search over grid indexes. Between 12 and 20 they run from 25 to 39 (sizes 12.5 to
    // 19.5); the first probe is 32, size 16, where a fit moves lo to 33 and a miss moves hi to 31.
    // best holds the largest size found to fit.
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      if (fits(float(mid) * kFitStep, wrap, style_text_)) {
        best = float(mid) * kFitStep;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return best;
  };
  float size = wrapFirst_ ? 0 : largest(false);
  if (size > 0) {
    drawnSize_ = size;
  } else if ((size = largest(true)) > 0) {
    drawnSize_ = size;
    wrapped_ = true;
  } else {
    // Nothing fits whole: at the minimum, as much as fits and an ellipsis.
    static const std::string kEllipsis = "\xE2\x80\xA6";  // U+2026
    drawnSize_ = bottom;
    wrapped_ = true;
    cut_ = true;
    auto candidate = [&](size_t n) {
      // Spaces and line breaks before the cut are dropped, so the ellipsis follows the last word
      // directly.
      std::string p = prefixOf(style_text_, n);
      while (!p.empty() && (p.back() == ' ' || p.back() == '\n')) p.pop_back();
      return p + kEllipsis;
    };
    // Searches for the longest prefix that fits together with its ellipsis. With 10 code points it
    // tries 5 first, then 8 if that fits or 2 if it does not.
    size_t lo = 0, hi = codePoints(style_text_), best = 0;
    while (lo <= hi) {
      size_t mid = (lo + hi) / 2;
      if (fits(bottom, true, candidate(mid))) {
        best = mid;
        lo = mid + 1;
      } else {
        // hi is unsigned, so mid - 1 at zero would wrap round to a huge value. The ellipsis alone
        // is then drawn, whether it fits or not.
        if (mid == 0) break;
        hi = mid - 1;
      }
    }
    drawnText_ = candidate(best);
  }
}

// Refits and measures right away, so the size is current before the next draw; the bitmap is just
// marked stale and rendered when next needed. fit has to run before the measuring, which uses its
// text and size.
void Text::remeasure() {
  dirty_ = true;
  imageReady_ = false;
  fit();
  TextStyle st = style_;
  st.size = drawnSize_;
  if (fitting_) st.breakWords = false;
  st.box = wrapped_ ? Size(fitBox_.width > 0 ? fitBox_.width : contentSize().width, 0) : Size();
  if (!autoSize_) st.box = contentSize();
  drawnExtent_ = font::extent(drawnText_, st);
  if (!autoSize_) return;
  // Goes through Node because the override would store this measured size in customSize_ and
  // return without applying it.
  Node::setContentSize(drawnExtent_);
}

Rect Text::textBounds() const {
  Size c = contentSize(), e = drawnExtent_;
  if (autoSize_) return Rect(0, 0, e.width, e.height);
  float x = style_.hAlign == HAlign::Left ? 0 : style_.hAlign == HAlign::Center ? (c.width - e.width) * 0.5f : c.width - e.width;
  // y points up, so top-aligned text starts at the height left over: content 50 high with text 20
  // high gives 30, centred 15, bottom 0.
  float y = style_.vAlign == VAlign::Top ? c.height - e.height
                                         : style_.vAlign == VAlign::Center ? (c.height - e.height) * 0.5f : 0;
  return Rect(x, y, e.width, e.height);
}

void Text::setString(const std::string& text) {
  if (text == style_text_) return;
  style_text_ = text;
  remeasure();
}

void Text::setFontSize(float size) {
  style_.size = size;
  remeasure();
}

void Text::setFontName(const std::string& font) {
  style_.font = font;
  remeasure();
}

void Text::setTextHorizontalAlignment(HAlign a) {
  style_.hAlign = a;
  remeasure();
}

void Text::setTextVerticalAlignment(VAlign a) {
  style_.vAlign = a;
  remeasure();
}

void Text::setTextColor(Color4 c) {
  // Plain text is drawn white and tinted, so a new colour needs no new
  // bitmap; an outlined one bakes both colours in.
  bool rebake = style_.outlineWidth > 0 && !(c == style_.colour);
  style_.colour = c;
  if (rebake) remeasure();
}

void Text::enableOutline(Color4 colour, int width) {
  style_.outlineColour = colour;
  // A width of zero or less removes the outline; the bitmap then goes back to white and gets its
  // colour when drawn.
  style_.outlineWidth = std::max(0, width);
  remeasure();
}

void Text::ignoreContentAdaptWithSize(bool adapt) {
  if (autoSize_ == adapt) return;
  autoSize_ = adapt;
  // Brings back the size given while sizing was automatic; without one, the last measured size
  // stays as the fixed area.
  if (!adapt && (customSize_.width > 0 || customSize_.height > 0)) Node::setContentSize(customSize_);
  remeasure();
}

void Text::setTextAreaSize(Size size) {
  autoSize_ = false;
  customSize_ = size;
  Node::setContentSize(size);
  remeasure();
}

void Text::setContentSize(Size size) {
  // With automatic sizing the text decides its size; the size given is kept
  // for when that is switched off.
  customSize_ = size;
  if (autoSize_) return;
  if (size == contentSize()) return;
  Node::setContentSize(size);
  remeasure();
}

void Text::renderImage() const {
  if (imageReady_) return;
  TextStyle st = drawnStyle();
  if (st.outlineWidth <= 0) st.colour = Color4(255, 255, 255, 255);
  image_ = font::render(drawnText_, st);
  covered_ = false;
  if (image_.hasPixels()) {
    const uint8_t* p = image_.data();
    // Alpha is every fourth byte from offset 3; a single one that is not zero is enough.
    for (size_t i = 3; i < image_.dataLength(); i += 4) {
      if (p[i]) {
        covered_ = true;
        break;
      }
    }
  }
  imageReady_ = true;
}

bool Text::hasRenderedPixels() const {
  // renderImage leaves the texture and dirty_ alone, so this can be asked before the first draw,
  // and that draw still uploads the bitmap.
  if (dirty_ || !imageReady_) renderImage();
  return covered_;
}

void Text::rerender() {
  renderImage();
  if (texture_) {
    texture_->release();
    texture_ = nullptr;
  }
  if (image_.hasPixels()) {
    // create can return null, for one when the bitmap exceeds the texture size limit. dirty_ is
    // cleared below all the same, so a failure is not tried again every frame.
    texture_ = Texture::create(image_);
    if (texture_) texture_->retain();
  }
  // The bitmap has served its purpose; keep only whether it had ink.
  image_ = Image();
  imageReady_ = false;
  dirty_ = false;
}

void Text::onContextLost() {
  if (texture_) {
    // The GL name died with its context; clearing it keeps the destructor from deleting a name
    // that may since belong to another texture.
    texture_->forgetGlName();
    texture_->release();
    texture_ = nullptr;
  }
  dirty_ = true;
}

void Text::draw(Renderer& renderer, const Affine& transform, uint8_t opacity) {
  if (dirty_) rerender();
  if (!texture_ || texture_->id() == 0) return;
  Size s = contentSize();
  if (s.width <= 0 || s.height <= 0) return;
  Color3 tint = color();
  // Baked colours take the node's tint alone. White ink is multiplied by text colour and tint
  // together: 200 under a tint of 128 gives 200 * 128 / 255 = 100.
  Color4 c = style_.outlineWidth > 0 ? Color4(tint.r, tint.g, tint.b, opacity)
                                     : Color4(uint8_t(unsigned(style_.colour.r) * tint.r / 255),
                                              uint8_t(unsigned(style_.colour.g) * tint.g / 255),
                                              uint8_t(unsigned(style_.colour.b) * tint.b / 255),
                                              uint8_t(unsigned(style_.colour.a) * opacity / 255));
  quad(quad_, transform, s, c);
  renderer.addTriangles(texture_->id(), quad_);
}

// ---------------------------------------------------------------------------
// ImageView

ImageView* ImageView::create(const std::string& picture) {
  ImageView* v = new ImageView();
  v->init();
  if (!picture.empty()) v->loadTexture(picture);
  v->autorelease();
  return v;
}

bool ImageView::init() {
  // loadTexture, setCapInsets and draw use slice_ without a null test, so init has to run before
  // them, as it does in create.
  NineSlice* s = NineSlice::create("");
  setRef(slice_, s);
  return true;
}

ImageView::~ImageView() { setRef<NineSlice>(slice_, nullptr); }

void ImageView::loadTexture(const std::string& picture) {
  Texture* t = picture.empty() ? nullptr : Texture::fromFile(picture);
  if (!t && !picture.empty()) log("ui: picture %s did not load", picture.c_str());
  slice_->setTexture(t);
  // Goes through Node, since the override would switch adapt_ off and the next picture would no
  // longer set the size.
  if (adapt_ && t) Node::setContentSize(t->size());
  slice_->setContentSize(contentSize());
}

void ImageView::setScale9Enabled(bool on) {
  scale9_ = on;
  // A nine-sliced picture is sized by its owner.
  if (on) adapt_ = false;
}

// While nine-slicing is off these insets last until the next draw, which sets them to the whole
// picture.
void ImageView::setCapInsets(Rect insets) { slice_->setCapInsets(insets); }

void ImageView::ignoreContentAdaptWithSize(bool adapt) {
  adapt_ = adapt;
  // Without a texture the choice is just stored; the next loadTexture applies it.
  if (adapt && slice_->texture()) {
    Node::setContentSize(slice_->originalSize());
    slice_->setContentSize(slice_->originalSize());
  }
}

void ImageView::setContentSize(Size size) {
  adapt_ = false;
  Node::setContentSize(size);
  if (slice_) slice_->setContentSize(size);
}

Size ImageView::pictureSize() const { return slice_->originalSize(); }

void ImageView::draw(Renderer& renderer, const Affine& transform, uint8_t opacity) {
  // Without nine-slicing the picture stretches evenly to the content size.
  slice_->setColor(color());
  if (!scale9_) slice_->setCapInsets(Rect(0, 0, pictureSize().width, pictureSize().height));
  slice_->draw(renderer, transform, opacity);
}

// ---------------------------------------------------------------------------
// Button

Button* Button::create(const std::string& normal, const std::string& pressed, const std::string& disabled) {
  Button* b = new Button();
  b->init();
  b->loadTextures(normal, pressed, disabled);
  b->setTouchEnabled(true);
  b->autorelease();
  return b;
}

Button::~Button() {
  setRef<NineSlice>(normal_, nullptr);
  setRef<NineSlice>(pressed_, nullptr);
  setRef<NineSlice>(disabled_, nullptr);
  setRef<Text>(title_, nullptr);
}

void Button::loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled) {
  setRef(normal_, loadSlice(normal));
  setRef(pressed_, loadSlice(pressed));
  setRef(disabled_, loadSlice(disabled));
  // The normal picture sizes the button until a caller sets a size. This comes before layoutParts,
  // which reads the content size.
  if (!customSize_ && normal_) Node::setContentSize(normal_->originalSize());
  if (insetsSet_) setCapInsets(insets_);
  layoutParts();
}

void Button::setScale9Enabled(bool on) {
  scale9_ = on;
  layoutParts();
}

void Button::setCapInsets(Rect insets) {
  insets_ = insets;
  insetsSet_ = true;
  for (NineSlice* s : {normal_, pressed_, disabled_})
    if (s) s->setCapInsets(insets);
}

void Button::setContentSize(Size size) {
  customSize_ = true;
  Node::setContentSize(size);
  layoutParts();
}

// Gives the parts their insets, size and place again, as needed after a change of pictures, size
// or slicing. A 200 by 80 button puts its parts at (100, 40) with a centred anchor, so the press
// zoom grows evenly to all sides.
void Button::layoutParts() {
  Size s = contentSize();
  for (NineSlice* p : {normal_, pressed_, disabled_}) {
    if (!p) continue;
    // Without nine-slicing the whole picture stretches evenly.
    if (!scale9_) p->setCapInsets(Rect(0, 0, p->originalSize().width, p->originalSize().height));
    else if (insetsSet_) p->setCapInsets(insets_);
    p->setContentSize(s);
    centrePart(p, s);
  }
  centrePart(title_, s);
  updateState();
}

void Button::setTitleText(const std::string& text) {
  if (!title_) {
    setRef(title_, Text::create(text, "default", 16));
    title_->setTextHorizontalAlignment(HAlign::Center);
    title_->setTextVerticalAlignment(VAlign::Center);
    centrePart(title_, contentSize());
    // A title made while the button is held down takes on the zoom of the pictures at once.
    updateState();
    return;
  }
  title_->setString(text);
}

std::string Button::titleText() const { return title_ ? title_->string() : std::string(); }

void Button::setTitleFontSize(float size) {
  if (!title_) setTitleText("");
  title_->setFontSize(size);
}

void Button::setTitleFontName(const std::string& font) {
  if (!title_) setTitleText("");
  title_->setFontName(font);
}

void Button::setTitleColor(Color3 c) {
  if (!title_) setTitleText("");
  title_->setTextColor(Color4(c.r, c.g, c.b, 255));
}

void Button::setEnabled(bool on) {
  Widget::setEnabled(on);
  // Ends a press in progress, so a disabled button does not stay zoomed.
  if (!on) setHighlighted(false);
  updateState();
}

Size Button::normalPictureSize() const { return normal_ ? normal_->originalSize() : Size(); }

void Button::onPressStateChanged() { updateState(); }

void Button::updateState() {
  // Pressed: the picture (and title) grow about the centre; the node's own
  // scale stays the owner's.
  float k = (highlighted_ && zoomOnPress_) ? 1.0f + zoomScale_ : 1.0f;
  // Scales all parts, drawn or not, so a switch of picture keeps the zoom; with zoomScale_ at 0.1
  // they go to 1.1 and back to 1.
  for (Node* p : {static_cast<Node*>(normal_), static_cast<Node*>(pressed_), static_cast<Node*>(disabled_),
                  static_cast<Node*>(title_)})
    if (p) p->setScale(k);
}

void Button::draw(Renderer& renderer, const Affine& transform, uint8_t opacity) {
  NineSlice* picture = normal_;
  if (!enabled_ && disabled_) picture = disabled_;
  else if (highlighted_ && pressed_) picture = pressed_;
  if (picture) {
    picture->setColor(color());
    drawPart(picture, renderer, transform, opacity);
  }
  if (title_ && !title_->string().empty()) drawPart(title_, renderer, transform, opacity);
}

// ---------------------------------------------------------------------------
// Slider

Slider* Slider::create(const std::string& track, const std::string& thumb) {
  Slider* s = new Slider();
  s->init();
  s->loadBarTexture(track);
  s->loadThumbTextures(thumb, "", "");
  s->setTouchEnabled(true);
  s->autorelease();
  return s;
}

Slider::~Slider() {
  setRef<NineSlice>(track_, nullptr);
  setRef<Sprite>(thumb_, nullptr);
  setRef<Texture>(thumbNormal_, nullptr);
  setRef<Texture>(thumbPressed_, nullptr);
  setRef<Texture>(thumbDisabled_, nullptr);
}

void Slider::loadBarTexture(const std::string& track) {
  setRef(track_, loadSlice(track));
  if (track_) {
    Size o = track_->originalSize();
    track_->setCapInsets(Rect(0, 0, o.width, o.height));
    // A new track resets the slider to its picture's size, so a custom size has to be set after
    // it.
    Node::setContentSize(o);
    track_->setAnchorPoint({0, 0});
    track_->setPosition(0, 0);
  }
  layoutThumb();
}

void Slider::loadThumbTextures(const std::string& normal, const std::string& pressed, const std::string& disabled) {
  auto load = [](const std::string& name) -> Texture* {
    if (name.empty()) return nullptr;
    Texture* t = Texture::fromFile(name);
    if (!t) log("ui: picture %s did not load", name.c_str());
    return t;
  };
  // The slider holds its own references, so its pictures outlive Texture::clearCache.
  setRef(thumbNormal_, load(normal));
  setRef(thumbPressed_, load(pressed));
  setRef(thumbDisabled_, load(disabled));
  if (!thumb_) setRef(thumb_, Sprite::create());
  thumb_->setTexture(thumbNormal_);
  layoutThumb();
}

void Slider::setContentSize(Size size) {
  Node::setContentSize(size);
  if (track_) track_->setContentSize(size);
  layoutThumb();
}

void Slider::setPercent(int percent) {
  // No event is sent from here: listeners hear of touches, not of code that sets the value.
  percent_ = std::clamp(percent, 0, 100);
  layoutThumb();
}

void Slider::layoutThumb() {
  if (!thumb_) return;
  Size s = contentSize();
  thumb_->setPosition(s.width * float(percent_) / 100.0f, s.height * 0.5f);
}

int Slider::percentAt(Vec2 world) const {
  float w = contentSize().width;
  // The division below needs a positive width. On 200 units, x = 51 gives 25.5 and so 25; points
  // beyond the ends clamp to 0 or 100.
  if (w <= 0) return 0;
  float x = convertToNodeSpace(world).x;
  // Truncated, as a thumb dragged through a percent's width stays on it.
  return std::clamp(int(x / w * 100.0f), 0, 100);
}

bool Slider::hitTest(Vec2 world) const {
  if (Widget::hitTest(world)) return true;
  if (!thumb_ || !thumb_->isVisible()) return false;
  // Near 0 and 100 percent the thumb can reach past the ends of the track, so its own box is
  // tested as well.
  return thumb_->boundingBox().contains(convertToNodeSpace(world));
}

void Slider::onPressStateChanged() {
  if (!thumb_) return;
  Texture* t = thumbNormal_;
  if (!enabled_ && thumbDisabled_) t = thumbDisabled_;
  else if (highlighted_ && thumbPressed_) t = thumbPressed_;
  if (t && thumb_->texture() != t) {
    // Keep the owner's scale: only the picture changes.
    float sx = thumb_->scaleX(), sy = thumb_->scaleY();
    thumb_->setTexture(t);
    thumb_->setScale(sx, sy);
  }
}

void Slider::sendSliderEvent(SliderEvent e) {
  if (!listener_) return;
  Listener l = listener_;  // the listener may replace itself
  l(this, e);
}

bool Slider::onTouchBegan(Touch* touch) {
  if (!Widget::onTouchBegan(touch)) return false;
  // The value jumps to the finger before the event goes out, so a listener reads the new percent
  // on Pressed.
  setPercent(percentAt(touch->location()));
  sendSliderEvent(SliderEvent::Pressed);
  return true;
}

void Slider::onTouchMoved(Touch* touch) {
  Widget::onTouchMoved(touch);
  setPercent(percentAt(touch->location()));
  sendSliderEvent(SliderEvent::Changed);
}

void Slider::onTouchEnded(Touch* touch) {
  Widget::onTouchEnded(touch);
  // The end location is not read: the percent stays as last set, and Changed repeats it before
  // Released.
  sendSliderEvent(SliderEvent::Changed);
  sendSliderEvent(SliderEvent::Released);
}

void Slider::onTouchCancelled(Touch* touch) {
  Widget::onTouchCancelled(touch);
  sendSliderEvent(SliderEvent::Cancelled);
}

void Slider::drawBackground(Renderer& renderer, const Affine& transform, uint8_t opacity) {
  if (!track_) return;
  track_->setColor(color());
  drawPart(track_, renderer, transform, opacity);
}

void Slider::draw(Renderer& renderer, const Affine& transform, uint8_t opacity) {
  drawPart(thumb_, renderer, transform, opacity);
}

// ---------------------------------------------------------------------------
// Layout

Layout* Layout::create() { return initAutoreleased(new Layout()); }

Layout::~Layout() { setRef<NineSlice>(bgImage_, nullptr); }

void Layout::setBackGroundColor(Color3 c) { bgColour_ = c; }

void Layout::setBackGroundColorType(bool solid) { solid_ = solid; }

void Layout::setBackGroundImage(const std::string& picture) {
  if (picture.empty()) {
    setRef<NineSlice>(bgImage_, nullptr);
    return;
  }
  // A picture that fails to load leaves the present background in place.
  NineSlice* s = loadSlice(picture);
  if (!s) return;
  setRef(bgImage_, s);
  bgImage_->setAnchorPoint({0, 0});
  bgImage_->setPosition(0, 0);
  bgImage_->setContentSize(contentSize());
  // The insets depend on the picture's size, so they are worked out anew for this one.
  setBackGroundImageScale9Enabled(bgScale9_);
}

void Layout::setBackGroundImageScale9Enabled(bool on) {
  bgScale9_ = on;
  if (!bgImage_) return;
  // For a 90 by 60 picture the nine-slice centre is (30, 20, 30, 20).
  Size o = bgImage_->originalSize();
  // The default centre of a nine-slice background keeps a third of each
  // side as border; without nine-slicing the picture stretches evenly.
  if (on) bgImage_->setCapInsets(Rect(o.width / 3, o.height / 3, o.width / 3, o.height / 3));
  else bgImage_->setCapInsets(Rect(0, 0, o.width, o.height));
}

void Layout::setBackGroundImageOpacity(uint8_t opacity) {
  bgImageOpacity_ = opacity;
  if (bgImage_) bgImage_->setOpacity(opacity);
}

void Layout::setContentSize(Size size) {
  Widget::setContentSize(size);
  if (bgImage_) bgImage_->setContentSize(size);
}

void Layout::drawBackground(Renderer& renderer, const Affine& transform, uint8_t opacity) {
  Size s = contentSize();
  if (solid_ && s.width > 0 && s.height > 0) {
    // The colour is submitted first, so the picture is drawn over it.
    quad(quad_, transform, s, Color4(bgColour_.r, bgColour_.g, bgColour_.b, opacity));
    renderer.addTriangles(0, quad_);
  }
  if (bgImage_) {
    // Applied at each draw, so an opacity set before there was a picture still counts.
    bgImage_->setOpacity(bgImageOpacity_);
    drawPart(bgImage_, renderer, transform, opacity);
  }
}

void Layout::draw(Renderer&, const Affine&, uint8_t) {}

}  // namespace eng::ui
