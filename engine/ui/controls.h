// The standard widgets: text, image view, button, slider, layout.
#pragma once
#include <string>

#include "engine/font.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/ui/widget.h"

namespace eng::ui {

// Text: font, size, alignment, colour, outline, and either automatic size or
// a fixed content size inside which the text wraps.
//
// Fitting (setMaxBox): the text keeps inside a box, trying in this order
//
// | step | drawn as                                 | font size               |
// |------|------------------------------------------|-------------------------|
// | 1    | its own lines (breaks only at newlines)  | its own, else shrunk to |
// |      |                                          | the largest that fits,  |
// |      |                                          | not below the minimum   |
// | 2    | wrapped at spaces, words kept whole      | the same search         |
// | 3    | wrapped at the minimum, the lines that   | the minimum             |
// |      | fit, the last one ending in "…"          |                         |
//
// Fit::WrapThenShrink (for messages) skips step 1. The ellipsis goes after
// the last character that fits: at the end of a word too long for the box,
// or of the last line the box has room for. A side of the box that is 0
// leaves that direction free, or for a fixed-size text takes its content
// size. An automatic-size text takes the size of its fitted lines; a
// fixed-size text keeps its content size. Every change of the string, font,
// size or box fits again.
class Text : public Widget {
 public:
  enum class Fit { ShrinkThenWrap, WrapThenShrink };
  static Text* create(const std::string& text = "", const std::string& font = "default", float size = 16);
  ~Text() override;
  void setString(const std::string& text);
  const std::string& string() const { return style_text_; }
  void setFontSize(float size);
  float fontSize() const { return style_.size; }
  void setFontName(const std::string& font);
  void setTextHorizontalAlignment(HAlign a);
  void setTextVerticalAlignment(VAlign a);
  void setTextColor(Color4 c);
  Color4 textColor() const { return style_.colour; }
  void enableOutline(Color4 colour, int width);
  // Off: the text keeps the content size it is given and wraps inside it.
  void ignoreContentAdaptWithSize(bool adapt);
  void setTextAreaSize(Size size);  // fixed size (turns automatic sizing off)
  void setContentSize(Size size) override;
  void setMaxBox(Size box, float minFontSize, Fit order = Fit::ShrinkThenWrap);
  void clearMaxBox();
  bool hasMaxBox() const { return fitting_; }
  Size maxBox() const { return fitBox_; }
  float minFontSize() const { return fitMin_; }
  // What is drawn after fitting: the font size, the text (with the ellipsis
  // when it was cut), and whether it was wrapped or cut.
  float drawnFontSize() const { return drawnSize_; }
  const std::string& drawnString() const { return drawnText_; }
  bool isWrapped() const { return wrapped_; }
  bool isCut() const { return cut_; }
  // Where the drawn lines lie in the node's content coordinates (y up),
  // outline included. Larger than the content size when the text overhangs
  // its fixed box and is cut off there.
  Rect textBounds() const;
  bool hasRenderedPixels() const;  // the rendered bitmap has covered pixels
  void draw(Renderer& renderer, const Affine& transform, uint8_t opacity) override;
  void onContextLost() override;

 protected:
  Text() { setAnchorPoint({0.5f, 0.5f}); }
  void rerender();
  void remeasure();
  void renderImage() const;
  void fit();
  TextStyle drawnStyle() const;
  std::string style_text_;
  TextStyle style_;
  bool fitting_ = false, wrapFirst_ = false, wrapped_ = false, cut_ = false;
  Size fitBox_;
  float fitMin_ = 0, drawnSize_ = 16;
  std::string drawnText_;
  Size drawnExtent_;
  bool autoSize_ = true, dirty_ = true;
  Texture* texture_ = nullptr;
  Size customSize_;
  // The bitmap is laid out on demand; it is kept only until it is uploaded.
  mutable Image image_;
  mutable bool imageReady_ = false, covered_ = false;
  std::vector<QuadVertex> quad_;
};

// Image view: a picture, optionally nine-sliced to its content size.
class ImageView : public Widget {
 public:
  static ImageView* create(const std::string& picture = "");
  ~ImageView() override;
  void draw(Renderer& renderer, const Affine& transform, uint8_t opacity) override;
  void loadTexture(const std::string& picture);
  void setScale9Enabled(bool on);
  void setCapInsets(Rect insets);
  void ignoreContentAdaptWithSize(bool adapt);
  void setContentSize(Size size) override;
  Size pictureSize() const;
  NineSlice* renderer() const { return slice_; }

 protected:
  ImageView() { setAnchorPoint({0.5f, 0.5f}); }
  bool init() override;
  NineSlice* slice_ = nullptr;
  bool scale9_ = false, adapt_ = true;
};

// Button: normal, pressed and disabled pictures, nine-slice with cap insets,
// zoom on press, a title.
class Button : public Widget {
 public:
  static Button* create(const std::string& normal, const std::string& pressed = "", const std::string& disabled = "");
  ~Button() override;
  void draw(Renderer& renderer, const Affine& transform, uint8_t opacity) override;
  void loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled);
  void setScale9Enabled(bool on);
  void setCapInsets(Rect insets);
  void setContentSize(Size size) override;
  void setPressedActionEnabled(bool on) { zoomOnPress_ = on; }
  void setZoomScale(float s) { zoomScale_ = s; }
  void setTitleText(const std::string& text);
  std::string titleText() const;
  void setTitleFontSize(float size);
  void setTitleFontName(const std::string& font);
  void setTitleColor(Color3 c);
  Text* titleRenderer() const { return title_; }
  void setEnabled(bool on) override;
  Size normalPictureSize() const;
  NineSlice* pictureRenderer() const { return normal_; }

 protected:
  Button() { setAnchorPoint({0.5f, 0.5f}); }
  void onPressStateChanged() override;
  void updateState();
  void layoutParts();
  NineSlice *normal_ = nullptr, *pressed_ = nullptr, *disabled_ = nullptr;
  Text* title_ = nullptr;
  bool scale9_ = false, zoomOnPress_ = false, customSize_ = false;
  float zoomScale_ = 0.1f;
  Rect insets_;
  bool insetsSet_ = false;
};

// Slider: a track and a thumb, an integer percent 0..100, and a listener.
enum class SliderEvent { Changed = 0, Pressed = 1, Released = 2, Cancelled = 3 };

class Slider : public Widget {
 public:
  using Listener = std::function<void(Slider* sender, SliderEvent event)>;
  static Slider* create(const std::string& track, const std::string& thumb);
  ~Slider() override;
  bool hitTest(Vec2 world) const override;  // the track or the thumb
  void draw(Renderer& renderer, const Affine& transform, uint8_t opacity) override;
  void loadBarTexture(const std::string& track);
  void loadThumbTextures(const std::string& normal, const std::string& pressed, const std::string& disabled);
  void setPercent(int percent);  // clamped to 0..100; moves the thumb
  int percent() const { return percent_; }
  void addEventListener(Listener l) { listener_ = std::move(l); }
  Sprite* thumb() const { return thumb_; }
  NineSlice* track() const { return track_; }
  void setContentSize(Size size) override;
  // Percent for a touch at this world location.
  int percentAt(Vec2 world) const;

 protected:
  Slider() { setAnchorPoint({0.5f, 0.5f}); }
  bool onTouchBegan(Touch* touch) override;  // jumps, then Pressed
  void onTouchMoved(Touch* touch) override;  // sets percent, then Changed
  void onTouchEnded(Touch* touch) override;  // Changed, then Released
  void onTouchCancelled(Touch* touch) override;  // Cancelled
  void sendSliderEvent(SliderEvent e);
  void layoutThumb();
  void onPressStateChanged() override;
  void drawBackground(Renderer& renderer, const Affine& transform, uint8_t opacity) override;
  NineSlice* track_ = nullptr;
  Sprite* thumb_ = nullptr;
  Texture *thumbNormal_ = nullptr, *thumbPressed_ = nullptr, *thumbDisabled_ = nullptr;
  int percent_ = 0;
  Listener listener_;
};

// Layout: a container with a solid background colour or a nine-slice
// background picture with its own opacity.
class Layout : public Widget {
 public:
  static Layout* create();
  ~Layout() override;
  void setBackGroundColor(Color3 c);
  void setBackGroundColorType(bool solid);
  void setBackGroundImage(const std::string& picture);
  void setBackGroundImageScale9Enabled(bool on);
  void setBackGroundImageOpacity(uint8_t opacity);
  void setContentSize(Size size) override;
  void draw(Renderer& renderer, const Affine& transform, uint8_t opacity) override;
  NineSlice* backgroundImage() const { return bgImage_; }

 protected:
  Layout() = default;
  void drawBackground(Renderer& renderer, const Affine& transform, uint8_t opacity) override;
  bool solid_ = false, bgScale9_ = false;
  Color3 bgColour_{0, 0, 0};
  NineSlice* bgImage_ = nullptr;
  uint8_t bgImageOpacity_ = 255;
  std::vector<QuadVertex> quad_;
};

}  // namespace eng::ui
