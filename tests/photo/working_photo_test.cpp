// The working photo: what each step leaves as the one picture, and that the
// bridge's loadedImage is always that picture.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bridge/os_support.h"
#include "engine/config.h"
#include "engine/image.h"
#include "engine/log.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "model/catalogue.h"
#include "photo/working_photo.h"
#include "tests/support/gl_test.h"

namespace {

std::vector<uint8_t> fixture(const std::string& name) {
  std::ifstream f(std::string(ORVELLA_SOURCE_DIR) + "/tests/image/fixtures/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::unique_ptr<eng::Image> picture(int w, int h) {
  return std::make_unique<eng::Image>(eng::test::asymmetricImage(w, h, 3));
}

class WorkingPhotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eng::config::set("data.dir", eng::test::freshDir("working-photo"));
    os.maxSide = os.openedWidth = os.openedHeight = -1;
  }
  void TearDown() override { eng::config::clearOverrides(); }
  photo::WorkingPhoto& wp = photo::working();
};

TEST_F(WorkingPhotoTest, IsTheBridgesPhotoOwner) { EXPECT_EQ(os.photoOwner(), &wp); }

TEST_F(WorkingPhotoTest, ADeliveryIsOpenedUprightAndDescribedOnTheBridge) {
  std::vector<uint8_t> bytes = fixture("camera_mm.jpg");  // 48 x 32 stored, orientation 8
  wp.openDelivered(bytes);
  EXPECT_TRUE(bytes.empty());
  ASSERT_NE(wp.picture(), nullptr);
  EXPECT_EQ(os.loadedImage, wp.picture());
  EXPECT_EQ(wp.picture()->width(), 32);
  EXPECT_EQ(wp.picture()->height(), 48);
  EXPECT_EQ(os.exifInfo.Orientation, 8);
  EXPECT_EQ(os.maxSide, 48);
  EXPECT_EQ(os.openedWidth, 32);
  EXPECT_EQ(os.openedHeight, 48);
  EXPECT_FALSE(os.photoMetadata.empty());

  // Undecodable bytes replace it with an empty picture, not the old one.
  std::vector<uint8_t> junk = {'x', 'y', 'z'};
  wp.openDelivered(junk);
  ASSERT_NE(wp.picture(), nullptr);
  EXPECT_FALSE(wp.picture()->hasPixels());
  EXPECT_EQ(os.loadedImage, wp.picture());
  EXPECT_EQ(os.maxSide, 0);
}

// Bytes opened ahead, on their own thread, are the photo their delivery
// opens: the same picture and description, decoded once (a photo cut short
// says so once per decode), a JPEG that needs no turn taken at its first
// rows. A delivery of other bytes opens those.
TEST_F(WorkingPhotoTest, BytesOpenedAheadAreThePhotoTheirDeliveryOpens) {
  const std::vector<uint8_t> sideways = fixture("camera_mm.jpg");  // orientation 8
  std::vector<uint8_t> cut;
  // Large enough that the bytes are dropped while the rows still come.
  const eng::Image photo = eng::test::asymmetricImage(2400, 1600, 3);
  ASSERT_TRUE(eng::codec::encodeJpeg(photo.data(), 2400, 1600, 3, 90, cut));
  cut.resize(cut.size() * 6 / 10);
  auto decodes = [](const eng::LogCapture& log) {
    int n = 0;
    for (const std::string& line : log.lines()) n += line.find("JPEG: data ends early") != std::string::npos;
    return n;
  };
  struct Case {
    const char* what;
    const std::vector<uint8_t>& ahead;
    const std::vector<uint8_t>& delivered;
    int decodes;
    bool rowsCome;  // taken at its first rows: a JPEG that needs no turn
    bool takenOver;  // delivered as the very bytes being opened (no copy)
  } cases[] = {{"the same bytes", cut, cut, 1, true, false},
               {"the same bytes taken over", cut, cut, 1, true, true},
               {"other bytes", sideways, cut, 1, false, false},
               {"a sideways photo", sideways, sideways, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = c.delivered;
    wp.openDelivered(bytes);
    const eng::Image expected = *wp.picture();
    const int w = os.openedWidth, h = os.openedHeight, orientation = os.exifInfo.Orientation;

    eng::LogCapture log;
    wp.openAhead(c.ahead);
    if (c.takenOver) bytes = wp.takeBytesOpenedAhead();  // its buffer, not a copy
    else bytes = c.delivered;
    EXPECT_TRUE(bytes == c.delivered);
    wp.openDelivered(bytes);
    EXPECT_EQ(wp.rowsComing() != nullptr, c.rowsCome);
    EXPECT_TRUE(wp.encoded() == c.delivered);
    // The bytes may go while the rows still come (the opening thread keeps
    // what it reads), and picture() waits for the last row.
    wp.dropEncoded();
    ASSERT_NE(wp.picture(), nullptr);
    EXPECT_EQ(wp.rowsComing(), nullptr);
    EXPECT_EQ(decodes(log), c.decodes);
    EXPECT_EQ(os.loadedImage, wp.picture());
    EXPECT_EQ(os.openedWidth, w);
    EXPECT_EQ(os.openedHeight, h);
    EXPECT_EQ(os.exifInfo.Orientation, orientation);
    ASSERT_EQ(wp.picture()->dataLength(), expected.dataLength());
    EXPECT_EQ(std::memcmp(wp.picture()->data(), expected.data(), expected.dataLength()), 0);
  }
}

TEST_F(WorkingPhotoTest, OnboardingIsKeptOnlyWhenThereIsNoPhoto) {
  std::vector<uint8_t> junk = {'x'};
  wp.openDelivered(junk);  // a picture without pixels counts as none
  eng::Image* kept = wp.keepIfNone(picture(20, 10));
  EXPECT_EQ(kept->width(), 20);
  EXPECT_EQ(os.loadedImage, kept);
  EXPECT_EQ(wp.keepIfNone(picture(30, 10)), kept);  // a photo is there: the second goes
  EXPECT_EQ(wp.picture()->width(), 20);
}

TEST_F(WorkingPhotoTest, PlaceholderAndReductionReplaceThePicture) {
  eng::test::useTestAssets();
  eng::Image* placeholder = wp.useAppPicture("no-such-picture.png");
  EXPECT_EQ(os.loadedImage, placeholder);
  EXPECT_FALSE(placeholder->hasPixels());

  // Small enough: resize gives the same picture back.
  wp.keepIfNone(picture(300, 200));
  eng::Image* small = wp.picture();
  EXPECT_EQ(wp.reduce(1), small);
  // Larger than the working size: a reduced copy takes its place.
  std::vector<uint8_t> none;
  wp.openDelivered(none);
  wp.keepIfNone(picture(3000, 1000));
  eng::Image* reduced = wp.reduce(6);
  EXPECT_EQ(os.loadedImage, reduced);
  EXPECT_EQ(reduced->width(), 2830);
  EXPECT_EQ(reduced->height(), 943);
}

// A delivered photo that the reduction made smaller opens again at its
// opened size, byte for byte what the delivery decoded; one that needed no
// reduction, or any other picture, keeps no bytes.
TEST_F(WorkingPhotoTest, AReducedDeliveryOpensAgainAtItsOpenedSize) {
  const eng::Image photo = eng::test::asymmetricImage(2900, 120, 3);
  std::vector<uint8_t> png;
  ASSERT_TRUE(eng::codec::encodePng(photo.data(), photo.width(), photo.height(), 3, png));
  std::vector<uint8_t> bytes = png;
  wp.openDelivered(bytes);
  EXPECT_TRUE(bytes.empty());
  wp.reduce(1);
  EXPECT_EQ(wp.picture()->width(), 2830);
  ASSERT_TRUE(wp.keepsFullSize());
  std::unique_ptr<eng::Image> full = wp.openFull();
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->width(), 2900);
  ASSERT_EQ(full->dataLength(), photo.dataLength());
  EXPECT_EQ(std::memcmp(full->data(), photo.data(), photo.dataLength()), 0);
  wp.reduce(1);  // already within the working size: the bytes stay
  EXPECT_TRUE(wp.keepsFullSize());

  eng::test::useTestAssets();
  wp.useAppPicture("no-such-picture.png");
  EXPECT_FALSE(wp.keepsFullSize());

  const eng::Image small = eng::test::asymmetricImage(300, 200, 3);
  ASSERT_TRUE(eng::codec::encodePng(small.data(), 300, 200, 3, bytes));
  wp.openDelivered(bytes);
  wp.reduce(1);
  EXPECT_FALSE(wp.keepsFullSize());
  full = wp.openFull();
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(std::memcmp(full->data(), wp.picture()->data(), wp.picture()->dataLength()), 0);
}

// The command line's save leaves out what it does not read, and still
// writes what the editor's way writes, byte for byte: reduce, a new engine
// of the working copy, the values, an execution when the save reads it,
// resultToSave.
class SaveOnlyTest : public eng::test::GlTest {
 protected:
  void SetUp() override {
    eng::test::GlTest::SetUp();
    eng::config::set("data.dir", eng::test::freshDir("working-photo-save-only"));
  }
  void TearDown() override {
    ProcessImage::clean();
    eng::config::clearOverrides();
  }
  photo::WorkingPhoto& wp = photo::working();
};

using Look = void (*)();
void noLook() {}
void pointwiseLook() {
  idExposure->value = 0.7f;
  idSaturation->value = 0.65f;
}
void spatialLook() {
  idExposure->value = 0.7f;
  idAddBlur->value = 0.3f;
}

TEST_F(SaveOnlyTest, SavesWhatTheEditorsWayDoesWithoutTheWorkItDoesNotRead) {
  struct Case {
    const char* name;
    int width, height;
    Look look;
    bool workingCopy;  // needsWorkingCopy
  };
  // 2900 is above the working size (2830): the editor would reduce it.
  const Case cases[] = {
      {"large, none", 2900, 60, noLook, false},         {"large, pointwise", 2900, 60, pointwiseLook, false},
      {"large, spatial", 2900, 60, spatialLook, true},  {"small, none", 300, 200, noLook, false},
      {"small, pointwise", 300, 200, pointwiseLook, true}, {"small, spatial", 300, 200, spatialLook, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const eng::Image photo = eng::test::asymmetricImage(c.width, c.height, 3);
    std::vector<uint8_t> png;
    ASSERT_TRUE(eng::codec::encodePng(photo.data(), photo.width(), photo.height(), 3, png));

    std::vector<uint8_t> bytes = png;
    wp.openDelivered(bytes);
    ProcessImage* engine = ProcessImage::create(wp.reduce(1), false);
    c.look();
    if (wp.savesWorkingResult(*engine)) engine->execute();
    std::unique_ptr<eng::Image> editors = wp.resultToSave(*engine);
    ASSERT_NE(editors, nullptr);

    bytes = png;
    wp.openDelivered(bytes);
    eng::LogCapture log;
    engine = ProcessImage::create(photo::WorkingPhoto::standIn(), false);
    c.look();
    ASSERT_EQ(wp.needsWorkingCopy(*engine), c.workingCopy);
    if (c.workingCopy) {
      eng::Image* working = wp.reduce(1);
      ProcessImage::AfterUpload release = wp.releaseOnceUploaded(*engine);
      ASSERT_TRUE(release);
      // The working copy goes once it is on the GPU, before the second
      // target is made: the picture and both targets never take memory at
      // once.
      bool secondTargetBeforeRelease = true;
      engine = ProcessImage::createForOneExecution(working, [&] {
        secondTargetBeforeRelease = srcRenderTexture != nullptr;
        release();
      });
      EXPECT_FALSE(secondTargetBeforeRelease);
      EXPECT_FALSE(wp.picture() && wp.picture()->hasPixels());
      c.look();
      engine->execute();
    }
    std::unique_ptr<eng::Image> saved = wp.resultToSaveOnly(*engine, 1);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->width(), editors->width());
    ASSERT_EQ(saved->height(), editors->height());
    ASSERT_EQ(saved->channels(), editors->channels());
    EXPECT_EQ(std::memcmp(saved->data(), editors->data(), editors->dataLength()), 0);
    if (c.workingCopy) continue;
    EXPECT_FALSE(log.contains("ProcessImage::resize")) << "a working copy was made";
    EXPECT_FALSE(log.containsSubstring("Base Execute")) << "the working copy was processed";
    // Given up for the save.
    EXPECT_EQ(wp.picture(), nullptr);
    EXPECT_EQ(os.loadedImage, nullptr);
  }
}

// Bytes of the allocator's heap in use (the driver's textures are in it).
size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Once the command line has its result, the engine's targets are gone from
// memory, the displayed one too: given up by the engine and let go by the
// driver, which otherwise keeps the last draw's targets until a next draw
// that the command line never makes. The driver's own lasting memory is
// made by a first round at the same size, and a small round after it makes
// the driver let go of the first round's targets in any case.
TEST_F(SaveOnlyTest, TheResultToSaveLeavesNoTargetInMemory) {
  const int w = 1400, h = 1000;
  const size_t target = size_t(w) * h * 4;
  // One round of the command line's save; the heap in use once executed.
  auto round = [this](int width, int height) {
    std::vector<uint8_t> bytes;
    const eng::Image photo = eng::test::asymmetricImage(width, height, 3);
    EXPECT_TRUE(eng::codec::encodePng(photo.data(), width, height, 3, bytes));
    wp.openDelivered(bytes);
    ProcessImage* engine = ProcessImage::create(photo::WorkingPhoto::standIn(), false);
    spatialLook();
    eng::Image* working = wp.reduce(1);
    engine = ProcessImage::createForOneExecution(working, wp.releaseOnceUploaded(*engine));
    spatialLook();
    engine->execute();
    const size_t executed = heapInUse();
    EXPECT_NE(wp.resultToSaveOnly(*engine, 1), nullptr);
    return executed;
  };
  round(w, h);
  round(300, 200);
  const size_t before = heapInUse();
  const size_t executed = round(w, h);
  if (executed < before + 2 * target)
    GTEST_SKIP() << "the allocator's figures do not see the driver's memory (a sanitizer's allocator)";
  // Within one target of where it started: the picture, its texture, the
  // source and the displayed targets are all gone.
  EXPECT_LT(heapInUse(), before + target) << "executed at +" << (executed - before) / 1024 << " KiB";
  EXPECT_FALSE(dstRenderTexture->hasStorage());
}

// Without pixels or without its bytes (a batch opens and reduces on a
// worker) the photo cannot be rendered at its opened size.
TEST_F(SaveOnlyTest, APhotoWithoutItsBytesOrPixelsNeedsTheWorkingCopy) {
  ProcessImage* engine = ProcessImage::create(photo::WorkingPhoto::standIn(), false);
  pointwiseLook();
  UprightPhoto adopted;
  adopted.image = std::make_unique<eng::Image>(eng::test::asymmetricImage(2900, 60, 3));
  wp.adoptOpened(std::move(adopted), 2900, 60);
  EXPECT_TRUE(wp.needsWorkingCopy(*engine));
  std::vector<uint8_t> junk = {'x'};
  wp.openDelivered(junk);
  EXPECT_TRUE(wp.needsWorkingCopy(*engine));
  engine->resetState();  // no adjustment
  EXPECT_TRUE(wp.needsWorkingCopy(*engine));
}

}  // namespace
