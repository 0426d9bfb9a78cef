// resample() and the save-time resizing: destination sizes, the result
// against a direct double-precision computation of the filter in the
// gamma-adjusted space, alpha handling, the log lines, the failure paths and
// the resize streamed into a JPEG encoder.
#include "image/resize.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/image.h"
#include "engine/log.h"
#include "reference.h"

namespace {

eng::Image* makeImage(int w, int h, int channels, unsigned seed) {
  std::mt19937 rng(seed);
  eng::PixelBytes px(size_t(w) * h * channels);
  for (uint8_t& v : px) v = uint8_t(rng());
  auto* image = new eng::Image;
  EXPECT_TRUE(image->initWithBuffer(std::move(px), w, h, channels));
  return image;
}

eng::Image* flatImage(int w, int h, int channels, std::vector<uint8_t> value) {
  eng::PixelBytes px;
  px.reserve(size_t(w) * h * channels);
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), value.begin(), value.end());
  auto* image = new eng::Image;
  EXPECT_TRUE(image->initWithBuffer(std::move(px), w, h, channels));
  return image;
}

TEST(Resample, DestinationSizes) {
  struct Case {
    int w, h, longSide;
    const char* filter;
    int dw, dh;
  };
  const Case cases[] = {
      {4000, 3000, 2830, "lanczos3", 2830, 2122},  // opened on a 4096 device
      {2830, 2122, 4000, "mitchell", 4000, 2999},  // 2122 · 4000/2830 = 2999.29, truncated
      {1000, 3000, 2048, "lanczos3", 682, 2048},
      {500, 500, 300, "lanczos3", 300, 300},
      {6000, 2, 2830, "lanczos3", 2830, 1},  // a thin strip keeps one row
  };
  for (const Case& c : cases) {
    std::unique_ptr<eng::Image> out(resample(makeImage(c.w, c.h, 3, 1), c.longSide, c.filter));
    EXPECT_EQ(out->width(), c.dw) << c.w << "x" << c.h;
    EXPECT_EQ(out->height(), c.dh) << c.w << "x" << c.h;
    EXPECT_EQ(out->channels(), 4);
  }
}

// The whole job computed without the resampler: gamma 1.75 to linear, the
// separable filter in double, clamp to [0, 1], back through the 4096-entry
// table. Tolerance: 1 level per channel (float accumulation against double
// may cross a rounding boundary of the tables).
TEST(Resample, MatchesDirectComputation) {
  struct Case {
    int w, h, channels, longSide;
    const char* filter;
  };
  const Case cases[] = {{23, 17, 4, 11, "lanczos3"}, {11, 8, 3, 23, "mitchell"}, {16, 40, 4, 29, "lanczos3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    eng::Image* src = makeImage(c.w, c.h, c.channels, 7);
    const std::vector<uint8_t> bytes(src->data(), src->data() + src->dataLength());
    std::unique_ptr<eng::Image> out(resample(src, c.longSide, c.filter));
    const int dw = out->width(), dh = out->height();
    int differing = 0;
    for (int ch = 0; ch < 4; ++ch) {
      std::vector<double> plane(size_t(c.w) * c.h);
      for (size_t i = 0; i < plane.size(); ++i) {
        if (ch == 3) {
          plane[i] = c.channels == 4 ? bytes[i * 4 + 3] / 255.0 : 1.0;
        } else {
          plane[i] = std::pow(bytes[i * size_t(c.channels) + ch] / 255.0, 1.75);
        }
      }
      std::vector<double> f = ref::filter2d(c.filter, plane, c.w, c.h, dw, dh);
      for (size_t i = 0; i < f.size(); ++i) {
        const double v = std::min(1.0, std::max(0.0, f[i]));
        int expect;
        if (ch == 3) {
          expect = int(0.5 + v * 255);
        } else {
          const int k = std::min(4095, int(0.5 + v * 4096));
          expect = std::min(255, int(255 * std::pow(k / 4096.0, 1 / 1.75) + 0.5));
        }
        const int got = out->data()[i * 4 + size_t(ch)];
        ASSERT_LE(std::abs(got - expect), 1) << "channel " << ch << " sample " << i;
        differing += got != expect;
      }
    }
    EXPECT_LT(differing, dw * dh * 4 / 20);
  }
}

TEST(Resample, ConstantImagesStayConstantAndRgbGetsOpaqueAlpha) {
  for (const char* filter : {"lanczos3", "mitchell"}) {
    std::unique_ptr<eng::Image> rgb(resample(flatImage(60, 45, 3, {200, 17, 128}), 37, filter));
    std::unique_ptr<eng::Image> rgba(resample(flatImage(45, 60, 4, {0, 255, 64, 128}), 91, filter));
    for (size_t i = 0; i < rgb->dataLength(); i += 4) {
      ASSERT_NEAR(rgb->data()[i], 200, 1) << filter;
      ASSERT_NEAR(rgb->data()[i + 1], 17, 1);
      ASSERT_NEAR(rgb->data()[i + 2], 128, 1);
      ASSERT_EQ(rgb->data()[i + 3], 255);
    }
    for (size_t i = 0; i < rgba->dataLength(); i += 4) {
      ASSERT_EQ(rgba->data()[i], 0) << filter;
      ASSERT_EQ(rgba->data()[i + 1], 255);
      ASSERT_NEAR(rgba->data()[i + 2], 64, 1);
      ASSERT_EQ(rgba->data()[i + 3], 128);
    }
  }
}

TEST(Resample, LogsAndFailures) {
  {
    eng::LogCapture log;
    std::unique_ptr<eng::Image> out(resample(makeImage(30, 20, 3, 2), 15, "lanczos3"));
    std::vector<std::string> lines = log.lines();
    auto prep = std::find(lines.begin(), lines.end(), "Resize Prep Done");
    auto done = std::find(lines.begin(), lines.end(), "Resize Done");
    EXPECT_TRUE(prep != lines.end() && done != lines.end() && prep < done);
  }
  // A filter that is not in the table: the image of the requested size comes
  // back transparent black; nothing is filtered.
  std::unique_ptr<eng::Image> bad(resample(makeImage(30, 20, 4, 3), 15, "Lanczos3"));
  ASSERT_EQ(bad->width(), 15);
  ASSERT_EQ(bad->height(), 10);
  for (size_t i = 0; i < bad->dataLength(); ++i) ASSERT_EQ(bad->data()[i], 0);

  // A photo that did not decode.
  std::unique_ptr<eng::Image> empty(resample(new eng::Image, 100, "mitchell"));
  EXPECT_FALSE(empty->hasPixels());
}

// The round trip a photo makes: reduced as on opening (longer side 2830,
// the other truncated, at least 1), then brought back by the save. The
// saved size is the opened one on both sides, whatever the truncation did.
TEST(ResizeForSave, RestoresExactlyTheOpenedSize) {
  struct Case {
    int w, h;          // opened, upright
    int workW, workH;  // after the reduction on opening
  };
  const Case cases[] = {
      {3024, 4032, 2122, 2830},  // a 4032 x 3024 camera photo turned upright
      {4000, 3000, 2830, 2122},
      {6000, 4000, 2830, 1886},
      {1, 20000, 1, 2830},
      {30000, 2, 2830, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    eng::Image* work = resample(flatImage(c.w, c.h, 3, {90, 160, 30}), 2830, "lanczos3");
    ASSERT_EQ(work->width(), c.workW);
    ASSERT_EQ(work->height(), c.workH);
    eng::LogCapture log;
    std::unique_ptr<eng::Image> saved(resizeForSave(work, c.w, c.h));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->width(), c.w);
    EXPECT_EQ(saved->height(), c.h);
    EXPECT_TRUE(log.contains("onSaveClick::resizing " + std::to_string(std::max(c.w, c.h))));
    // RGB, since saves carry no alpha. Filled, not stretched from a corner:
    // the last pixel is the colour too.
    ASSERT_EQ(saved->channels(), 3);
    const uint8_t* last = saved->data() + saved->dataLength() - 3;
    EXPECT_NEAR(last[0], 90, 1);
    EXPECT_NEAR(last[1], 160, 1);
    EXPECT_NEAR(last[2], 30, 1);
  }
}

TEST(ResizeForSave, LeavesAPhotoThatWasNeverReducedAsItIs) {
  struct Case {
    int w, h, openedW, openedH;
  };
  const Case unchanged[] = {{2000, 1500, 2000, 1500},   // worked at its opened size
                            {2100, 1500, 2000, 1500},   // larger than the opened photo
                            {300, 200, -1, -1}};        // nothing was opened (the onboarding photo)
  for (const Case& c : unchanged) {
    eng::LogCapture log;
    eng::Image* in = makeImage(c.w, c.h, 4, 5);
    std::unique_ptr<eng::Image> out(resizeForSave(in, c.openedW, c.openedH));
    EXPECT_EQ(out.get(), in);
    EXPECT_FALSE(log.containsSubstring("onSaveClick::resizing"));
  }
}

// A resize that cannot finish gives no picture, never a black or partly
// black one.
TEST(ResampleToSize, FailsInsteadOfHandingOnAnUnfinishedPicture) {
  EXPECT_EQ(resampleToSize(makeImage(30, 20, 4, 3), 60, 40, "Lanczos3"), nullptr);  // not in the table
  EXPECT_EQ(resampleToSize(new eng::Image, 60, 40, "mitchell"), nullptr);           // no pixels
  EXPECT_EQ(resampleToSize(makeImage(30, 20, 4, 3), 0, 40, "mitchell"), nullptr);
  std::unique_ptr<eng::Image> ok(resampleToSize(makeImage(30, 20, 4, 3), 61, 39, "mitchell"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->width(), 61);
  EXPECT_EQ(ok->height(), 39);
}

// A picture without alpha comes out opaque whatever the filter and the
// scale: the alpha channel of an opaque picture is 255 everywhere.
TEST(Resample, APictureWithoutAlphaComesOutOpaque) {
  const char* filters[] = {"box",      "tent",       "bell",     "b-spline",         "mitchell",         "lanczos3",
                           "blackman", "lanczos4",   "lanczos6", "lanczos12",        "kaiser",           "gaussian",
                           "catmullrom", "quadratic_interp", "quadratic_approx", "quadratic_mix"};
  for (const char* filter : filters) {
    for (int longSide : {37, 250, 900}) {
      SCOPED_TRACE(std::string(filter) + " to " + std::to_string(longSide));
      std::unique_ptr<eng::Image> out(resample(makeImage(301, 203, 3, 9), longSide, filter));
      ASSERT_EQ(out->channels(), 4);
      size_t transparent = 0;
      for (size_t i = 3; i < out->dataLength(); i += 4) transparent += out->data()[i] != 255;
      EXPECT_EQ(transparent, 0u);
    }
  }
}

// Without alpha the colour channels are the very bytes the RGBA result has:
// each channel is filtered on its own.
TEST(ResampleToSize, WithoutAlphaGivesTheSameColours) {
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    std::unique_ptr<eng::Image> rgba(resampleToSize(makeImage(97, 61, channels, 7), 250, 170, "mitchell"));
    std::unique_ptr<eng::Image> rgb(resampleToSize(makeImage(97, 61, channels, 7), 250, 170, "mitchell", false));
    ASSERT_NE(rgba, nullptr);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgba->channels(), 4);
    ASSERT_EQ(rgb->channels(), 3);
    size_t differing = 0;
    for (size_t p = 0; p < size_t(250) * 170; ++p)
      for (int c = 0; c < 3; ++c) differing += rgb->data()[p * 3 + c] != rgba->data()[p * 4 + c];
    EXPECT_EQ(differing, 0u);
  }
}

// A JPEG encoded from the stream, through a ring of any number of rows, is
// the file the whole resized picture makes: every row arrives in order, none
// is overwritten before the encoder has taken it.
// A picture whose rows another thread is still making (a decode that lets
// them through as they land) is reduced as they come, and its rows' memory
// goes back as they are read: the picture a resample of the whole one
// gives, byte for byte. Several megabytes, so that rows go back before the
// last is read.
TEST(Resample, APictureWhoseRowsStillComeIsReducedAsTheyCome) {
  const int w = 1500, h = 1100;
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    std::unique_ptr<eng::Image> whole(resample(makeImage(w, h, channels, 21), 700, "lanczos3"));
    std::unique_ptr<eng::Image> source(makeImage(w, h, channels, 21));
    auto* coming = new eng::Image;
    ASSERT_TRUE(coming->initWithBuffer(eng::PixelBytes(source->dataLength(), 0), w, h, channels));
    auto rows = std::make_shared<eng::RowGate>(h);
    uint8_t* into = coming->data();
    std::thread maker([&] {
      const size_t stride = size_t(w) * channels;
      for (int y = 0; y < h; y += 50) {
        const int n = std::min(50, h - y);
        std::memcpy(into + stride * y, source->data() + stride * y, stride * n);
        rows->letThrough(y + n);
        // Slower than the channels, so that they wait for rows.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    std::unique_ptr<eng::Image> reduced(resample(coming, 700, "lanczos3", rows));
    maker.join();
    ASSERT_TRUE(reduced && reduced->hasPixels());
    ASSERT_EQ(reduced->dataLength(), whole->dataLength());
    EXPECT_EQ(std::memcmp(reduced->data(), whole->data(), whole->dataLength()), 0)
        << "a row was read before it came, or went back before every channel read it";
  }
}

TEST(ResizeStream, EncodesTheFileTheWholePictureMakes) {
  struct Case {
    int w, h, openedW, openedH, window;
  };
  const Case cases[] = {{283, 212, 400, 300, 64},   // a reduction of about 1.4
                        {283, 212, 400, 300, 1},    // one row at a time
                        {283, 212, 400, 300, 7},    // fewer rows than the encoder's 16
                        {100, 75, 401, 299, 5},     // four times, odd sizes
                        {300, 10, 301, 11, 500}};   // a window above the height
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.openedW) + "x" + std::to_string(c.openedH) + " window " + std::to_string(c.window));
    eng::codec::EncodeOptions options;
    options.quality = 90;
    std::unique_ptr<eng::Image> whole(resizeForSave(makeImage(c.w, c.h, 4, 11), c.openedW, c.openedH));
    ASSERT_NE(whole, nullptr);
    std::vector<uint8_t> expected, streamed;
    ASSERT_TRUE(eng::codec::encodeJpeg(whole->data(), c.openedW, c.openedH, 3, options, expected));

    std::unique_ptr<eng::Image> picture(makeImage(c.w, c.h, 4, 11));
    std::unique_ptr<ResizeStream> stream = streamForSave(picture, c.openedW, c.openedH, c.window);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(picture, nullptr) << "the stream takes the picture over";
    options.rows = stream->rows();
    ASSERT_TRUE(eng::codec::encodeJpeg(stream->pixels(), c.openedW, c.openedH, 3, options, streamed));
    EXPECT_TRUE(streamed == expected);
  }
  // Nothing to resize: no stream, and the picture stays with the caller.
  std::unique_ptr<eng::Image> same(makeImage(40, 30, 3, 2));
  EXPECT_EQ(streamForSave(same, 40, 30), nullptr);
  EXPECT_NE(same, nullptr);
}

// A reader that stops early (an encoder that failed) leaves the channels
// waiting for room: the stream's end stops them rather than hang.
TEST(ResizeStream, AReaderThatGivesUpStopsTheChannels) {
  std::unique_ptr<eng::Image> picture(makeImage(500, 400, 3, 5));
  std::unique_ptr<ResizeStream> stream = streamForSave(picture, 1000, 800, 4);
  ASSERT_NE(stream, nullptr);
  ASSERT_GE(stream->rows()->waitFor(3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(stream->rows()->through(), 4) << "more rows made than the ring holds";
  stream->rows()->giveBack(2);
  EXPECT_GE(stream->rows()->waitFor(6), 6);
  EXPECT_LE(stream->rows()->through(), 6);
  stream.reset();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs `test` again in a fresh process of this program (a forked copy would
// inherit the heap that earlier tests left warm, and allocate within it
// whatever the cap): 0 in that child, its pid in the parent.
pid_t rerunInChild(const char* test) {
  if (std::getenv("ORVELLA_OOM_CHILD")) return 0;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ORVELLA_OOM_CHILD", "1", 1);
    const std::string filter = std::string("--gtest_filter=") + test;
    execl("/proc/self/exe", "test_image", filter.c_str(), static_cast<char*>(nullptr));
    _exit(3);
  }
  return pid;
}

// The child's exit status; the codes are the test's own.
int childStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Caps this process's address space at what it maps now plus `headroomMiB`
// while it lives; exits the child with 3 when the cap cannot be set.
class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(int headroomMiB) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages <= 0) _exit(3);
    limit_ = {rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(headroomMiB) * 1024 * 1024, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit_) != 0) _exit(3);
  }
  ~AddressSpaceCap() {
    limit_.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_AS, &limit_);
  }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

 private:
  struct rlimit limit_ = {};
};

// Real memory exhaustion, in a child process whose address space is capped
// at a little more than it already uses: the save-time resize of a 12 MP
// photo must then either fail or deliver the whole picture, at every cap
// from "not even the output fits" to "everything fits" (in between, some
// channel threads cannot get a stack).
TEST(ResizeForSave, OutOfMemoryIsAFailureNeverAPartialPicture) {
  const pid_t pid = rerunInChild("ResizeForSave.OutOfMemoryIsAFailureNeverAPartialPicture");
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int failures = 0, wholes = 0;
    for (int headroomMiB = 8; headroomMiB <= 160; headroomMiB += 8) {
      eng::Image* work = flatImage(2122, 2830, 4, {90, 160, 30, 255});
      eng::Image* saved = nullptr;
      {
        AddressSpaceCap cap(headroomMiB);
        saved = resizeForSave(work, 3024, 4032);
      }
      if (!saved) {
        ++failures;
        continue;
      }
      if (saved->width() != 3024 || saved->height() != 4032 || saved->channels() != 3) _exit(4);
      for (size_t i = 0; i < saved->dataLength(); i += 3)
        if (std::abs(saved->data()[i] - 90) > 1 || std::abs(saved->data()[i + 1] - 160) > 1 ||
            std::abs(saved->data()[i + 2] - 30) > 1)
          _exit(5);  // a black or partly black picture handed on
      ++wholes;
      delete saved;
    }
    _exit(failures > 0 && wholes > 0 ? 0 : 6);
  }
  // -1: the child died of a signal; 3: no cap could be set; 4, 5: a wrong
  // picture; 6: the caps did not reach both outcomes.
  EXPECT_EQ(childStatus(pid), 0);
}

// The same streamed into the encoder, in a child of its own (a cap bites
// only on a heap that no earlier run made large): either the encode fails
// or it writes the whole photo.
TEST(ResizeStream, OutOfMemoryFailsTheEncodeNeverAShortFile) {
  const pid_t pid = rerunInChild("ResizeStream.OutOfMemoryFailsTheEncodeNeverAShortFile");
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int failures = 0, wholes = 0;
    for (int headroomMiB = 2; headroomMiB <= 96; headroomMiB += 2) {
      std::unique_ptr<eng::Image> work(flatImage(2122, 2830, 4, {90, 160, 30, 255}));
      std::vector<uint8_t> jpeg;
      bool ok = false;
      {
        AddressSpaceCap cap(headroomMiB);
        try {
          std::unique_ptr<ResizeStream> stream = streamForSave(work, 3024, 4032);
          eng::codec::EncodeOptions options;
          options.rows = stream ? stream->rows() : nullptr;
          ok = stream && eng::codec::encodeJpeg(stream->pixels(), 3024, 4032, 3, options, jpeg);
        } catch (const std::bad_alloc&) {
          ok = false;  // the encoder's own buffers
        }
      }
      if (!ok) {
        ++failures;
        continue;
      }
      eng::Image decoded;
      if (!decoded.initWithEncoded(jpeg) || decoded.width() != 3024 || decoded.height() != 4032) _exit(4);
      for (size_t i = 0; i < decoded.dataLength(); i += size_t(decoded.channels()))
        if (std::abs(decoded.data()[i] - 90) > 2 || std::abs(decoded.data()[i + 1] - 160) > 2 ||
            std::abs(decoded.data()[i + 2] - 30) > 2)
          _exit(5);  // rows that were never made
      ++wholes;
    }
    _exit(failures > 0 && wholes > 0 ? 0 : 6);
  }
  // -1: the child died of a signal; 3: no cap could be set; 4, 5: a file
  // that is not the whole photo; 6: the caps did not reach both outcomes.
  EXPECT_EQ(childStatus(pid), 0);
}
#endif

}  // namespace
