// A full-size render (ProcessImage::renderFullSize) taken a few tiles at a
// time, so that the GL thread can draw frames between the steps: the editor
// keeps its wait indicator turning while a large photo is rendered for a
// save. renderFullSize is this job run to its end in one call, so both give
// the same bytes.
//
// | call         | effect                                                   |
// |--------------|----------------------------------------------------------|
// | prepare      | draws the look once over a small tile (driver code)      |
// | start        | checks and makes the two tile targets; null: refused     |
// | startInPlace | the same, drawing the result over the picture (RGB),     |
// |              | whose rows may still be coming                           |
// | rowGate      | (in place) the gate the picture's rows pass as each row  |
// |              | of tiles is read back                                    |
// | step         | draws tiles until `seconds` of real time have passed (at |
// |              | least one tile), whatever clock the session runs on      |
// | done         | every tile is read back                                  |
// | take         | the RGB picture, once done (null before)                 |
//
// Tiles are bands across the photo of about a megapixel (squares of a given
// side for a caller that asks), drawn row by row, left to right, each
// uploaded into one of the two targets its passes draw between; tiles go
// up and come back in strips through buffers of a strip.
//
// The job renders the adjustment values it was started with: every step
// draws with them and puts the model's own values back, so a change made
// between steps (an undo) does not reach the tiles still to come. Each step
// borrows the engine's targets and gives them back, as renderFullSize does;
// between steps the engine draws and executes as usual.
//
// GL thread only; the job must end (done or destroyed) in the GL context it
// was started in.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/image.h"
#include "engine/object.h"
#include "engine/render_target.h"
#include "engine/row_gate.h"
#include "engine/texture.h"

class ProcessImage;

// The programs a full-size render draws: the passes of the pointwise items,
// reading tile textures and targets nearest-filtered, RGBA (an RGB photo's
// tiles too), sides a power of two for any photo of 1024 or more.
inline constexpr const char* kFullSizePrograms[] = {"copy",  "fromRGB", "lights",      "colors",
                                                    "toRGB", "inRGB",   "tableLookup", "toRGBThroughTables"};

class FullSizeRender {
 public:
  // `upright` must outlive the job. Logs why and returns null when the
  // engine would refuse the render (see renderFullSize).
  static std::unique_ptr<FullSizeRender> start(ProcessImage& engine, const eng::Image& upright, int tileSide = 0);
  // The same render drawn over `upright` itself when it is RGB, so that no
  // second picture of its size exists: take() then hands its pixels over
  // and leaves it empty, and until then it is part photo, part result. An
  // RGBA picture is left as it is (its rows are longer than the result's).
  // Nothing is written before the job starts: when it is refused, `upright`
  // is untouched. With `rowsComing`, the picture's rows are still being
  // made (a decode that lets them through as they land): each tile waits
  // for its rows before it goes up.
  static std::unique_ptr<FullSizeRender> startInPlace(ProcessImage& engine, eng::Image& upright, int tileSide = 0,
                                                      std::shared_ptr<eng::RowGate> rowsComing = nullptr);
  // Draws the engine's look once over a picture of 16 or 17 on a side, as
  // a tile of a photo of `width` x `height` is drawn, so that the driver has
  // made the code of the passes (it makes a program's code at its first
  // draw, for the kind of picture drawn: whether its sides are powers of
  // two, as 16 is and 17 is not) before that photo's first tile: the
  // command line does this while the photo is still being decoded. false
  // when nothing was drawn (no adjustment, or refused as start() refuses).
  static bool prepare(ProcessImage& engine, int width, int height);
  ~FullSizeRender();
  // For a job drawing over its picture (startInPlace, RGB): the picture's
  // rows are let through as each row of tiles is read back, so another
  // thread can take them while the next are drawn; the gate fails when the
  // job ends before its last tile. Null for a job whose result is a new
  // picture (take() hands that over whole).
  std::shared_ptr<eng::RowGate> rowGate();
  // Draws the next tiles; true once the last one is read back.
  bool step(double seconds);
  bool done() const { return next_ >= tileCount(); }
  int tileCount() const { return columns_ * rows_; }
  int tilesDrawn() const { return next_; }
  std::unique_ptr<eng::Image> take();

 private:
  FullSizeRender() = default;
  static std::unique_ptr<FullSizeRender> make(ProcessImage& engine, const eng::Image& upright, int tileSide,
                                              eng::Image* drawnOver);
  // The tiles of a picture of `width` x `height`: squares of `tileSide`, or
  // for 0 bands of the picture's width of about a megapixel; within the GL
  // maximum texture size either way.
  static void tileSize(int width, int height, int tileSide, int& tileW, int& tileH);
  void uploadTile(int index);
  void drawTile(int index);
  void placeRows(int x0, int y0, int w, int n);

  ProcessImage* engine_ = nullptr;
  const eng::Image* upright_ = nullptr;
  eng::Image* drawnOver_ = nullptr;  // the picture the result is written into, or null for pixels_
  std::vector<float> values_;  // the adjustment values the render was started with
  int width_ = 0, height_ = 0, tileW_ = 0, tileH_ = 0, columns_ = 0, rows_ = 0;
  int next_ = 0;
  int stripRows_ = 1;
  int64_t startNanos_ = 0;
  // The tile's two targets; each tile is uploaded into b_ (drawTile).
  eng::Ref<eng::RenderTarget> a_, b_;
  std::vector<uint8_t> tile_, rgba_;
  eng::PixelBytes pixels_;
  std::shared_ptr<eng::RowGate> gate_;
  std::shared_ptr<eng::RowGate> rowsComing_;  // the picture's own rows, while they are made
};
