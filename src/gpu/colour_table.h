// The pointwise look of an engine rendered once over every 8-bit colour,
// so that any number of photos take it by looking their pixels up.
//
// A full-size render of pointwise items computes each pixel from that
// pixel's own bytes and nothing else (full_size_render.cpp says why), so
// its result for a colour is the same wherever, and in whatever photo,
// the colour is. Rendering a picture that holds each of the 2^24 RGB
// colours once (4096 x 4096) therefore gives, for every colour, the bytes
// any photo's render gives it; applying the table to a photo is the render
// of that photo, byte for byte, for the cost of a lookup per pixel. An
// RGBA photo's alpha never reaches the RGB result (the passes read the
// colour only), so it looks its colour up the same way.
//
// The table costs one render of 16.8 megapixels and 48 MiB: worth it when
// the photos to process have more pixels than that in all (a batch, or a
// photo larger than the table).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/image.h"

class ProcessImage;

class ColourTable {
 public:
  // 4096 x 4096: every RGB colour once.
  static constexpr int kSide = 4096;
  static constexpr long long kColours = 1LL << 24;

  // The engine's look (pointwiseOnly(), with its current values) over every
  // colour. Null, after a log line, when the engine refuses the render or
  // memory runs out. GL thread.
  static std::unique_ptr<ColourTable> render(ProcessImage& engine);

  // `picture` (RGB or RGBA) becomes what renderFullSize gives for it: RGB,
  // in place. Any thread: the table is only read.
  void apply(eng::Image& picture) const;

 private:
  ColourTable() = default;
  eng::PixelBytes rgb_;  // the entry of colour (r << 16 | g << 8 | b) at 3 times that index
};
