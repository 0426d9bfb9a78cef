#include "image/resize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/image.h"
#include "engine/log.h"
#include "engine/pages_given_back.h"
#include "engine/row_gate.h"
#include "image/resampler.h"

// Source rows read so far by each filtered channel of a picture that is
// not read again: a row is spent once every one has taken it (the
// resampler keeps its own copy of the lines it is given), and its memory
// goes back then.
struct SourceSpent {
  std::mutex mutex;
  int read[4] = {};
  int channels = 0;
  int rows = 0;
  size_t stride = 0;
  const unsigned char* src = nullptr;
  eng::PagesGivenBack pages{nullptr};
  void readRows(int channel, int n) {
    std::lock_guard<std::mutex> lock(mutex);
    read[channel] = n;
    const int spent = *std::min_element(read, read + channels);
    pages.upTo(src + stride * size_t(spent), spent == rows);
  }
};

// Rows made so far by each channel of a streamed picture: a row is through
// once every channel has written it.
struct StreamProgress {
  std::mutex mutex;
  int made[4] = {};
  int channels = 0;
  eng::RowGate* gate = nullptr;
  void madeRows(int channel, int rows) {
    int least;
    {
      std::lock_guard<std::mutex> lock(mutex);
      made[channel] = rows;
      least = *std::min_element(made, made + channels);
    }
    gate->letThrough(least);
  }
};

namespace {

// Colour channels are filtered in a partially linearised space: a full sRGB
// decode costs more and gains little at these scale factors, while filtering
// the stored values directly darkens fine detail.
constexpr float kGamma = 1.75f;
constexpr int kLinearToSrgbSize = 4096;

struct TransferTables {
  float toLinear[256];
  unsigned char fromLinear[kLinearToSrgbSize];
};

void buildTables(TransferTables& t) {
  for (int i = 0; i < 256; ++i) t.toLinear[i] = std::pow(float(i) / 255.0f, kGamma);
  const float inverse = 0.5714286f;  // 1 / 1.75
  for (int i = 0; i < kLinearToSrgbSize; ++i) {
    int k = int(255.0f * std::pow(float(i) / float(kLinearToSrgbSize), inverse) + 0.5f);
    t.fromLinear[i] = static_cast<unsigned char>(k < 0 ? 0 : (k > 255 ? 255 : k));
  }
}

// What one channel's thread needs; each thread gets its own copy, tables
// included, so that nothing it reads often is shared with the others.
struct ChannelJob {
  TransferTables tables;
  int channel;
  int srcW, srcH, dstW, dstH;
  int srcChannels, dstChannels;
  const unsigned char* src;
  unsigned char* dst;  // a ring of `window` rows when streamed
  int window;
  StreamProgress* stream;  // null: the whole picture, nobody waiting
  eng::RowGate* sourceRows;  // null: every source row is there
  SourceSpent* spent;        // null: the source is kept
  Resampler* resampler;
  float* samples;
};

// Fills one channel of the output; returns the number of destination rows
// it wrote (all of them unless the resampler failed or, streamed, the
// reader gave up).
int runChannel(const ChannelJob& job) {
  const int c = job.channel;
  const bool alpha = c == 3;
  const size_t srcStride = size_t(job.srcW) * job.srcChannels;
  const size_t dstChannels = size_t(job.dstChannels);
  const size_t dstStride = size_t(job.dstW) * dstChannels;
  int dstRow = 0;
  int through = job.sourceRows ? 0 : job.srcH;
  for (int y = 0; y < job.srcH; ++y) {
    if (y >= through && (through = job.sourceRows->waitFor(y + 1)) < 0) return dstRow;
    const unsigned char* row = job.src + srcStride * y + c;
    float* s = job.samples;
    if (alpha) {
      for (int x = 0; x < job.srcW; ++x) s[x] = float(row[size_t(x) * 4]) / 255.0f;
    } else {
      const size_t n = size_t(job.srcChannels);
      for (int x = 0; x < job.srcW; ++x) s[x] = job.tables.toLinear[row[x * n]];
    }
    if (!job.resampler->put_line(s)) {
      std::printf("Out of memory!\n");
      std::fflush(stdout);
      return dstRow;
    }
    if (job.spent) job.spent->readRows(c, y + 1);
    while (const float* line = job.resampler->get_line()) {
      if (dstRow >= job.dstH) break;
      if (job.stream && !job.stream->gate->waitForRoom(dstRow)) return dstRow;
      unsigned char* out = job.dst + dstStride * size_t(dstRow % job.window) + c;
      if (alpha) {
        for (int x = 0; x < job.dstW; ++x) {
          int v = int(0.5f + line[x] * 255.0f);
          out[size_t(x) * dstChannels] = static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
      } else {
        for (int x = 0; x < job.dstW; ++x) {
          int v = int(0.5f + line[x] * float(kLinearToSrgbSize));
          v = v < 0 ? 0 : (v > kLinearToSrgbSize - 1 ? kLinearToSrgbSize - 1 : v);
          out[size_t(x) * dstChannels] = job.tables.fromLinear[v];
        }
      }
      ++dstRow;
      if (job.stream) job.stream->madeRows(c, dstRow);
    }
  }
  return dstRow;
}

// The alpha channel of a picture without one: opaque everywhere, which is
// what filtering a constant 1 gives with every filter (the weights sum to
// one), without the filtering. Returns the rows written.
int fillOpaque(const ChannelJob& job) {
  const size_t dstStride = size_t(job.dstW) * size_t(job.dstChannels);
  for (int y = 0; y < job.dstH; ++y) {
    unsigned char* out = job.dst + dstStride * size_t(y % job.window) + 3;
    for (int x = 0; x < job.dstW; ++x) out[size_t(x) * 4] = 255;
  }
  return job.dstH;
}

// The resampler addresses source samples with 16 bits.
constexpr int kMaxSourceSide = 65535;

bool resizable(const eng::Image& image) {
  const int w = image.width(), h = image.height();
  const int n = image.hasAlpha() ? 4 : 3;
  return w > 0 && h > 0 && image.channels() >= 3 && image.dataLength() >= size_t(w) * h * n;
}

}  // namespace

// The channel threads of one resize, into a whole picture or a ring of rows.
struct ChannelFilters {
  Resampler* resamplers[4] = {};
  std::vector<float> samples[4];
  std::thread threads[4];
  int rows[4] = {};
  int channels = 0;

  ChannelFilters() = default;
  ChannelFilters(const ChannelFilters&) = delete;
  ChannelFilters& operator=(const ChannelFilters&) = delete;
  ~ChannelFilters() {
    join();
    // The borrowers go first: the first instance owns the shared lists.
    for (int c = 3; c >= 0; --c) delete resamplers[c];
  }

  // Builds the resamplers of `dstChannels` channels (false and a log line
  // when the filter cannot be made) and starts a thread per channel writing
  // into `dst` (false when a thread could not start: those that did are
  // running). May throw std::bad_alloc before any thread starts.
  bool start(const eng::Image& image, int dstW, int dstH, const char* filterName, int dstChannels,
             unsigned char* dst, int window, StreamProgress* stream, eng::RowGate* sourceRows = nullptr,
             SourceSpent* spent = nullptr) {
    channels = dstChannels;
    const int w = image.width(), h = image.height();
    auto tables = std::make_unique<TransferTables>();
    buildTables(*tables);
    resamplers[0] = new Resampler(w, h, dstW, dstH, Resampler::BOUNDARY_CLAMP, 0.0f, 1.0f, filterName, nullptr,
                                  nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    Resampler::Contrib_List *clistX = nullptr, *clistY = nullptr;
    resamplers[0]->get_clists(&clistX, &clistY);
    const Resampler::Status status = resamplers[0]->get_status();
    if (status != Resampler::STATUS_OKAY) {
      eng::log("resample: resampler status %d (filter %s, %d x %d to %d x %d)", int(status),
               filterName ? filterName : "(default)", w, h, dstW, dstH);
      return false;
    }
    // An opaque picture's alpha is not filtered.
    const int filtered = image.hasAlpha() ? dstChannels : std::min(dstChannels, 3);
    for (int c = 1; c < filtered; ++c)
      resamplers[c] = new Resampler(w, h, dstW, dstH, Resampler::BOUNDARY_CLAMP, 0.0f, 1.0f, filterName, clistX,
                                    clistY, 1.0f, 1.0f, 0.0f, 0.0f);
    for (int c = 0; c < filtered; ++c) samples[c].resize(size_t(w));
    if (spent) {
      spent->channels = filtered;
      spent->rows = h;
      spent->stride = size_t(w) * (image.hasAlpha() ? 4 : 3);
      spent->src = image.data();
      spent->pages = eng::PagesGivenBack(image.data());
    }
    eng::log("Resize Prep Done");

    for (int c = 0; c < dstChannels; ++c) {
      if (c < filtered && (!resamplers[c] || resamplers[c]->get_status() != Resampler::STATUS_OKAY)) return false;
      ChannelJob job;
      job.tables = *tables;
      job.channel = c;
      job.srcW = w;
      job.srcH = h;
      job.dstW = dstW;
      job.dstH = dstH;
      job.srcChannels = image.hasAlpha() ? 4 : 3;
      job.dstChannels = dstChannels;
      job.src = image.data();
      job.dst = dst;
      job.window = window;
      job.stream = stream;
      job.sourceRows = sourceRows;
      job.spent = c < filtered ? spent : nullptr;
      job.resampler = resamplers[c];
      job.samples = samples[c].data();
      try {
        threads[c] = std::thread([this, job, c, opaque = c >= filtered] {
          rows[c] = opaque ? fillOpaque(job) : runChannel(job);
          // A channel that stops short stops the picture.
          if (job.stream && rows[c] < job.dstH) job.stream->gate->fail();
        });
      } catch (const std::exception&) {
        // Both the thread and its start-up state may fail to be made.
        eng::log("resample: no thread for channel %d", c);
        return false;
      }
    }
    return true;
  }

  void join() {
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }
  bool complete(int dstH) const {
    for (int c = 0; c < channels; ++c)
      if (rows[c] != dstH) return false;
    return channels > 0;
  }
};

namespace {

// Filters `image` to dstW x dstH with `dstChannels` channels (4, or 3 for
// no alpha). Returns the new picture, or null when it could not be made at
// all (memory, threads); `complete` tells whether every channel reached its
// last row. Never throws.
eng::Image* filterChannels(const eng::Image& image, int dstW, int dstH, const char* filterName, int dstChannels,
                           bool& complete, eng::RowGate* sourceRows = nullptr, SourceSpent* spent = nullptr) {
  complete = false;
  eng::Image* result = nullptr;
  try {
    eng::PixelBytes out(size_t(dstW) * dstChannels * dstH, 0);
    bool started;
    {
      ChannelFilters filters;
      // No lists, no lines: the result stays transparent black.
      started = filters.start(image, dstW, dstH, filterName, dstChannels, out.data(), dstH, nullptr, sourceRows, spent);
      filters.join();
      eng::log("Resize Done");
      complete = started && filters.complete(dstH);
    }
    result = new eng::Image;
    result->initWithBuffer(std::move(out), dstW, dstH, dstChannels);
  } catch (const std::bad_alloc&) {
    // Every allocation that can throw comes before the first thread or
    // after the last join, so no thread is running here.
    eng::log("resample: out of memory for %d x %d to %d x %d", image.width(), image.height(), dstW, dstH);
    delete result;
    result = nullptr;
    complete = false;
  }
  return result;
}

}  // namespace

eng::Image* resample(eng::Image* image, int longSide, const char* filterName,
                     std::shared_ptr<eng::RowGate> sourceRows) {
  // Whatever the outcome, the maker of the rows is done with the image
  // before it goes.
  auto letGo = [&] {
    if (sourceRows) sourceRows->waitSettled();
    delete image;
  };
  const int w = image->width(), h = image->height();
  if (!resizable(*image) || longSide <= 0) {
    // Nothing to filter: an image that failed to decode stays empty.
    eng::log("resample: no pixels to resize (%d x %d)", w, h);
    letGo();
    return new eng::Image;
  }

  int dstW, dstH;
  if (w > h) {
    dstW = longSide;
    dstH = int(float(h) * (float(longSide) / float(w)));
  } else {
    dstH = longSide;
    dstW = int(float(w) * (float(longSide) / float(h)));
  }
  // A very thin image must still keep one row (or column) of pixels.
  if (dstW < 1) dstW = 1;
  if (dstH < 1) dstH = 1;

  // A picture reduced as its rows come is a photo on its way to the
  // working size (the command line's): its rows' memory goes back as they
  // are read, so the whole picture is never resident at once. Any other
  // keeps its pages for the next picture of its size.
  bool complete = false;
  SourceSpent spent;
  eng::Image* result =
      filterChannels(*image, dstW, dstH, filterName, 4, complete, sourceRows.get(), sourceRows ? &spent : nullptr);
  letGo();
  return result ? result : new eng::Image;
}

eng::Image* resampleToSize(eng::Image* image, int width, int height, const char* filterName, bool withAlpha) {
  const int w = image->width(), h = image->height();
  if (!resizable(*image) || width <= 0 || height <= 0 || w > kMaxSourceSide || h > kMaxSourceSide) {
    eng::log("resample: cannot resize %d x %d to %d x %d", w, h, width, height);
    delete image;
    return nullptr;
  }
  bool complete = false;
  eng::Image* result = filterChannels(*image, width, height, filterName, withAlpha ? 4 : 3, complete);
  delete image;
  if (result && !complete) {
    eng::log("resample: %d x %d to %d x %d did not complete", w, h, width, height);
    delete result;
    result = nullptr;
  }
  return result;
}

namespace {

// Whether a picture to save is a reduction of the opened width x height.
// Not for an unknown opened size, the opened size itself, or a picture that
// is not a reduction of it (it was never reduced): those are written as
// they are. Logs the resize when it is one.
bool reducedForSave(const eng::Image& image, int width, int height) {
  const int w = image.width(), h = image.height();
  if (width <= 0 || height <= 0 || (w == width && h == height) || w > width || h > height) return false;
  eng::log("onSaveClick::resizing %d", std::max(width, height));
  return true;
}

}  // namespace

eng::Image* resizeForSave(eng::Image* image, int width, int height) {
  if (!image || !reducedForSave(*image, width, height)) return image;
  // Saves are written without alpha: its channel is not filtered at all.
  return resampleToSize(image, width, height, "mitchell", false);
}

ResizeStream::ResizeStream(int width, int height, int window)
    : width_(width), height_(height), gate_(height, window), progress_(std::make_unique<StreamProgress>()) {}

ResizeStream::~ResizeStream() {
  // A reader that stopped early leaves channels waiting for room.
  gate_.fail();
  filters_.reset();
}

std::unique_ptr<ResizeStream> streamForSave(std::unique_ptr<eng::Image>& image, int width, int height,
                                            int window) {
  if (!image || !resizable(*image)) return nullptr;
  const int w = image->width(), h = image->height();
  if (w > kMaxSourceSide || h > kMaxSourceSide || !reducedForSave(*image, width, height)) return nullptr;
  std::unique_ptr<ResizeStream> stream;
  try {
    stream.reset(new ResizeStream(width, height, window));
    stream->ring_.resize(size_t(width) * 3 * size_t(stream->gate_.window()));
    stream->progress_->channels = 3;
    stream->progress_->gate = &stream->gate_;
    stream->filters_ = std::make_unique<ChannelFilters>();
    if (!stream->filters_->start(*image, width, height, "mitchell", 3, stream->ring_.data(), stream->gate_.window(),
                                 stream->progress_.get())) {
      // Channels that started are stopped and joined by the destructor.
      eng::log("resample: the resize of %d x %d to %d x %d could not start", w, h, width, height);
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    eng::log("resample: out of memory for %d x %d to %d x %d", w, h, width, height);
    return nullptr;
  }
  stream->source_ = std::move(image);
  return stream;
}
