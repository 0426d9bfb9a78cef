// Resizing of whole images with the filtered resampler.
//
// resample() scales an 8-bit RGB or RGBA image so that its longer side has a
// given length. Colour channels are filtered in a partially linearised space
// (gamma 1.75), alpha as it stands; the four channels run on four threads,
// joined before the call returns (a picture without alpha comes out opaque,
// its alpha not filtered). The result is always RGBA.
//
// resampleToSize() scales to an exact width and height and reports failure:
// a picture it could not finish is never handed on; it may leave alpha out.
//
// resizeForSave() is the first step of writing a processed photo: it brings
// an image that was reduced for editing back to exactly the size it was
// opened at, both sides (the reduction truncated one of them, so scaling the
// longer side alone would not give it back), as RGB: saves carry no alpha,
// and a fourth of the full-size picture's memory is not made.
//
// All are safe to call from any thread; they share nothing between calls.
#pragma once

#include <memory>
#include <vector>

#include "engine/image.h"
#include "engine/row_gate.h"

struct ChannelFilters;
struct StreamProgress;

// Takes `image` over (it is deleted) and returns a new RGBA image whose longer
// side is longSide. filterName is one of Resampler's filter names ("lanczos3",
// "mitchell", ...). A channel whose resampler runs out of memory stays 0;
// when no output can be allocated at all the image comes back empty. With
// `sourceRows`, the image's rows are still being made (a decode that lets
// them through as they land): each is filtered once it is through, and the
// image is deleted only once the gate has settled.
eng::Image* resample(eng::Image* image, int longSide, const char* filterName,
                     std::shared_ptr<eng::RowGate> sourceRows = nullptr);

// Takes `image` over and returns a new RGBA image (RGB without `withAlpha`)
// of exactly width x height, or null (after a log line) when it cannot be
// made completely: out of memory, no thread, a filter name not in the
// table, a source side above 65535, no pixels.
eng::Image* resampleToSize(eng::Image* image, int width, int height, const char* filterName, bool withAlpha = true);

// Takes `image` over. When it is a reduction of width x height (no side
// larger, not the same size), logs "onSaveClick::resizing <longer side>" and
// returns resampleToSize(image, width, height, "mitchell", false), RGB, which
// is null on failure. Otherwise (also when the opened size is unknown, <= 0) returns
// image unchanged.
eng::Image* resizeForSave(eng::Image* image, int width, int height);

// resizeForSave's picture made while it is read, so that the whole of it
// never exists: its three channels are filtered on threads of their own
// into a ring of rows, which the reader waits for and gives back through
// rows() (a JPEG encoder given rows() in its options does both, reading
// pixels() as the ring). When the gate fails the picture stopped short and
// is not the photo. The destructor stops the channels, if the reader gave
// up first, and waits for them.
class ResizeStream {
 public:
  ResizeStream(const ResizeStream&) = delete;
  ResizeStream& operator=(const ResizeStream&) = delete;
  ~ResizeStream();

  int width() const { return width_; }
  int height() const { return height_; }
  eng::RowGate* rows() { return &gate_; }
  const unsigned char* pixels() const { return ring_.data(); }  // RGB, gate window rows

 private:
  friend std::unique_ptr<ResizeStream> streamForSave(std::unique_ptr<eng::Image>&, int, int, int);
  ResizeStream(int width, int height, int window);
  int width_, height_;
  eng::RowGate gate_;
  std::vector<unsigned char> ring_;
  std::unique_ptr<eng::Image> source_;
  std::unique_ptr<StreamProgress> progress_;
  std::unique_ptr<ChannelFilters> filters_;  // last: its threads go first
};

// When resizeForSave would resize `image` to width x height, takes it over
// and starts that resize as a stream of `window` rows. Null, with `image`
// left as it is, when it would not (the size needs no resize) or cannot
// start (memory, threads; the whole resize then fails the same way).
std::unique_ptr<ResizeStream> streamForSave(std::unique_ptr<eng::Image>& image, int width, int height,
                                            int window = 64);

