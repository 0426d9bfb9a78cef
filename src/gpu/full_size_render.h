// A full-size render (ProcessImage::renderFullSize) taken a few tiles at a
// time, so that the GL thread can draw frames between the steps: the editor
// keeps its wait indicator turning while a large photo is rendered for a
// save. renderFullSize is this job run to its end in one call, so both give
// the same bytes.
//
// | call    | effect                                                        |
// |---------|---------------------------------------------------------------|
// | start   | checks and makes the tile texture and targets; null: refused  |
// | step    | draws tiles until `seconds` of real time have passed (at      |
// |         | least one tile), whatever clock the session runs on           |
// | done    | every tile is read back                                       |
// | take    | the RGB picture, once done (null before)                      |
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
#include "engine/texture.h"

class ProcessImage;

class FullSizeRender {
 public:
  // `upright` must outlive the job. Logs why and returns null when the
  // engine would refuse the render (see renderFullSize).
  static std::unique_ptr<FullSizeRender> start(ProcessImage& engine, const eng::Image& upright, int tileSide = 0);
  // Draws the next tiles; true once the last one is read back.
  bool step(double seconds);
  bool done() const { return next_ >= tileCount(); }
  int tileCount() const { return columns_ * rows_; }
  int tilesDrawn() const { return next_; }
  std::unique_ptr<eng::Image> take();

 private:
  FullSizeRender() = default;
  void drawTile(int index);

  ProcessImage* engine_ = nullptr;
  const eng::Image* upright_ = nullptr;
  std::vector<float> values_;  // the adjustment values the render was started with
  int width_ = 0, height_ = 0, channels_ = 0, tileW_ = 0, tileH_ = 0, columns_ = 0, rows_ = 0;
  int next_ = 0;
  int64_t startNanos_ = 0;
  eng::Ref<eng::Texture> texture_;
  eng::Ref<eng::RenderTarget> a_, b_;
  std::vector<uint8_t> tile_, rgba_, pixels_;
};
