/*
 * Follows a photo from the host into the bridge and out to whoever asked for it. A test registers
 * a before-select and a receiver on the shared `os`, hands over bytes with setPendingImageToLoad,
 * then runs frames, because the callbacks run in frames and not in the delivery. Photo bytes need
 * two frames, one for the before-select and one for the decode, while an empty delivery needs one.
 * A receiver serves a single delivery, after which the default one is back and only marks the
 * photo for the editor.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/native_entry.h"
#include "bridge/os_support.h"
#include "bridge_fixture.h"
#include "engine/clock.h"
#include "engine/image.h"
#include "engine/log.h"

namespace {

using bridge_test::BridgeTest;

// A w x h JPEG whose left half is red and right half blue, with an EXIF
// block carrying `orientation` (0 = no EXIF block at all).
std::vector<uint8_t> photo(int w, int h, int orientation) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = x < w / 2 ? 230 : 20;
      p[1] = 20;
      p[2] = x < w / 2 ? 20 : 230;
    }
  std::vector<uint8_t> jpeg;
  EXPECT_TRUE(eng::codec::encodeJpeg(rgb.data(), w, h, 3, 95, jpeg));
  if (orientation == 0) return jpeg;
  // APP1: "Exif\0\0", little-endian TIFF header, IFD0 with one SHORT entry.
  std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                               1, 0,                                   // one entry
                               0x12, 0x01, 3, 0, 1, 0, 0, 0,           // 0x0112 SHORT x1
                               uint8_t(orientation), 0, 0, 0,          // value
                               0, 0, 0, 0};                            // no next IFD
  // The segment length counts its own two bytes but not the marker: 32 bytes of payload give 34,
  // stored high byte first as 0x00, 0x22.
  size_t len = app1.size() + 2;
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len & 0xFF)};
  out.insert(out.end(), app1.begin(), app1.end());
  // `out` already starts with the JPEG's start marker FF D8, so the encoder's own copy of it is
  // skipped and the EXIF segment sits directly behind the marker.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Delivers from a thread of its own, as the host does.
void deliverFromHostThread(const std::vector<uint8_t>& bytes) {
  std::thread host([&] { setPendingImageToLoad(bytes); });
  // Joining here means the delivery is complete before the caller runs a frame, and `bytes`,
  // captured by reference, outlives the thread.
  host.join();
}

// What a receiver was given. The -1 defaults differ from the 0 that a photo without EXIF or an
// empty delivery reports, so a receiver that never ran can be told from one that got zeros.
struct Received {
  int calls = 0;
  eng::Image* image = nullptr;
  int orientation = -1;
  long elapsed = -1;
  unsigned long frame = 0;
};

// The receiver holds `r` by reference, so the Received must live until its delivery has been
// handled. The image pointer is only noted, not owned.
osSupport::OnSelect recordInto(Received& r) {
  return [&r](eng::Image* image, EXIFInfo exif, long ms) {
    ++r.calls;
    r.image = image;
    r.orientation = exif.Orientation;
    r.elapsed = ms;
    r.frame = eng::Stage::instance().frameCount();
  };
}

TEST_F(BridgeTest, RequestedPhotoRunsBeforeSelectThenDecodesOneFrameLater) {
  host_.add("osSelectImage", "()V");
  // With the virtual clock, time moves only when the test advances it, so the elapsed time can be
  // compared exactly: 0.25 s must arrive as 250 ms.
  eng::clock::useVirtual(true);
  unsigned long beforeFrame = 0;
  int beforeCalls = 0;
  Received got;
  os.selectImage([&] { ++beforeCalls; beforeFrame = eng::Stage::instance().frameCount(); }, recordInto(got));
  EXPECT_EQ(host_.calls(), std::vector<std::string>{"osSelectImage()"});

  eng::LogCapture log;
  deliverFromHostThread(photo(40, 30, 1));
  EXPECT_FALSE(os.doImageReloadOnForeground);
  EXPECT_EQ(beforeCalls, 0);  // nothing runs on the host's thread
  eng::clock::advanceVirtual(0.25);

  frames(1);
  EXPECT_EQ(beforeCalls, 1);
  EXPECT_EQ(got.calls, 0);
  EXPECT_FALSE(os._beforeSelect);
  frames(1);
  ASSERT_EQ(got.calls, 1);
  // Strictly greater: a before-select and a receiver run in the same frame would fail here.
  EXPECT_GT(got.frame, beforeFrame);
  ASSERT_NE(got.image, nullptr);
  EXPECT_EQ(got.image, os.loadedImage);
  EXPECT_EQ(got.image->width(), 40);
  EXPECT_EQ(got.orientation, 1);
  EXPECT_EQ(got.elapsed, 250);
  EXPECT_EQ(os.maxSide, 40);
  EXPECT_TRUE(os.pendingImageData.empty());
  EXPECT_FALSE(os.pendingImageReload);

  std::vector<std::string> expected = {
      "setPendingImageToLoadJNI Bytes: " + std::to_string(photo(40, 30, 1).size()),
      "setPendingFilePathToLoadJNI END",
      "setPendingFilePathToLoadJNI _beforeSelect",
      "loadImageFromData start",
      "Orientation: 1",
      "loadImageFromData beforeRotate",
      "loadImageFromData afterRotate",
      "loadImageFromData _onSelect",
      "loadImageFromData end",
  };
  std::vector<std::string> lines;
  for (std::string line : log.lines()) {
    // Heap figures vary: keep the tag.
    size_t heap = line.find(", NativeHeapSize: ");
    if (heap != std::string::npos) line.resize(heap);
    // rfind with position 0 matches only at the start of the line. Other log lines are dropped,
    // but the bridge's own must match in full and in order.
    if (line.rfind("setPending", 0) == 0 || line.rfind("loadImageFromData", 0) == 0 ||
        line.rfind("Orientation", 0) == 0)
      lines.push_back(line);
  }
  EXPECT_EQ(lines, expected);

  // The request is over: the next delivery finds no receiver and no
  // before-select, and only marks the photo for the editor.
  log.clear();
  setPendingImageToLoad(photo(20, 10, 0));
  frames(2);
  EXPECT_TRUE(log.contains("setPendingFilePathToLoadJNI _beforeSelect skipped"));
  EXPECT_EQ(got.calls, 1);
  EXPECT_TRUE(os.pendingImageReload);
  EXPECT_EQ(os.loadedImage->width(), 20);
  // The clock setting is not among the things the fixture restores, so the test puts it back
  // itself.
  eng::clock::useVirtual(false);
}

TEST_F(BridgeTest, OrientationTurnsThePhotoAndMaxSideIsTheLongerSide) {
  struct Case {
    // The photo is stored as 48 x 32. Orientation 3 is a half turn and keeps the sides, 6 and 8
    // are quarter turns and swap them to 32 x 48. The longer side is 48 either way.
    int orientation, width, height;
  } cases[] = {{0, 48, 32}, {1, 48, 32}, {3, 48, 32}, {6, 32, 48}, {8, 32, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    Received got;
    os.captureImage(nullptr, recordInto(got));
    setPendingImageToLoad(photo(48, 32, c.orientation));
    frames(2);
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.orientation, c.orientation);
    EXPECT_EQ(got.image->width(), c.width);
    EXPECT_EQ(got.image->height(), c.height);
    EXPECT_EQ(os.maxSide, 48);
    // The upright size, which a save restores.
    EXPECT_EQ(os.openedWidth, c.width);
    EXPECT_EQ(os.openedHeight, c.height);
    // Orientation 6 turns clockwise: the red left half ends on top.
    if (c.orientation == 6) {
      // Pixel 16 of row 2: at a width of 32 that is 2 * 32 + 16 = 80 pixels in. The red half fills
      // rows 0 to 23 after the turn, and the limits 150 and 100 leave room for JPEG loss around
      // 230 and 20.
      const uint8_t* top = got.image->data() + (2 * got.image->width() + 16) * got.image->channels();
      EXPECT_GT(top[0], 150);
      EXPECT_LT(top[2], 100);
    }
  }
}

// Without selectImage or captureImage the receiver is the default one set by the fixture, which
// raises pendingImageReload while the photo stays in os.loadedImage.
TEST_F(BridgeTest, UnrequestedDeliveryIsLeftForTheEditor) {
  setPendingImageToLoad(photo(16, 12, 0));
  frames(2);
  EXPECT_TRUE(os.pendingImageReload);
  ASSERT_NE(os.loadedImage, nullptr);
  EXPECT_EQ(os.loadedImage->width(), 16);
}

// With nothing to decode there is no second frame: the before-select and the receiver both run in
// the first one, and the image is null.
TEST_F(BridgeTest, EmptyDeliveryGivesANullImageAtOnce) {
  Received got;
  bool before = false;
  os.captureImage([&] { before = true; }, recordInto(got));
  setPendingImageToLoad(std::vector<uint8_t>{});
  frames(1);
  EXPECT_TRUE(before);
  ASSERT_EQ(got.calls, 1);
  EXPECT_EQ(got.image, nullptr);
  EXPECT_EQ(got.elapsed, 0);
  // Reset to the default receiver.
  setPendingImageToLoad(std::vector<uint8_t>{});
  frames(1);
  EXPECT_EQ(got.calls, 1);
  EXPECT_TRUE(os.pendingImageReload);
}

TEST_F(BridgeTest, UndecodableBytesGiveAnImageWithoutPixels) {
  Received got;
  os.captureImage(nullptr, recordInto(got));
  // The EXIF error goes to standard output and not to the log, so the capture spans both the
  // delivery and the frames.
  testing::internal::CaptureStdout();
  setPendingImageToLoad(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'});
  frames(2);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(got.calls, 1);
  ASSERT_NE(got.image, nullptr);
  // Unlike an empty delivery, a failed decode hands over a non-null image, so a receiver has to
  // ask hasPixels() as well as test for null.
  EXPECT_FALSE(got.image->hasPixels());
  EXPECT_EQ(got.image->width(), 0);
  EXPECT_EQ(got.orientation, 0);
  EXPECT_NE(out.find("Error parsing EXIF: code 1982\n"), std::string::npos) << out;
}

TEST_F(BridgeTest, ReceiverMayRegisterTheNextRequestFromInside) {
  Received second;
  int first = 0;
  // The inner captureImage registers while the outer receiver is still running. Were the default
  // receiver put back after this call instead of before it, the new request would be lost and
  // second.calls would stay 0.
  os.captureImage(nullptr, [&](eng::Image*, EXIFInfo, long) {
    ++first;
    os.captureImage(nullptr, recordInto(second));
  });
  setPendingImageToLoad(photo(8, 8, 0));
  frames(2);
  setPendingImageToLoad(photo(8, 8, 0));
  frames(2);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second.calls, 1);
  // Still false, so neither delivery fell through to the default receiver.
  EXPECT_FALSE(os.pendingImageReload);
}

}  // namespace
