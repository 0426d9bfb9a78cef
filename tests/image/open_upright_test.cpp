// Opening a photo upright: the size as stored and after the turn, the EXIF
// record and code, and the moment the caller may let go of the bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "image/open_upright.h"

namespace {

std::vector<uint8_t> fixture(const std::string& name) {
  std::ifstream f(std::string(ORVELLA_SOURCE_DIR) + "/tests/image/fixtures/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(OpenUpright, TurnsByTheRecordAndKeepsTheStoredSize) {
  struct Row {
    const char* file;
    int orientation, code, width, height, channels;
  } rows[] = {
      {"camera_mm.jpg", 8, 0, 32, 48, 4},       // quarter turns give RGBA
      {"camera_ii.jpg", 6, 0, 32, 48, 4},
      {"magick_orient3.jpg", 3, 0, 48, 32, 3},  // mirrors keep the layout
      {"no_exif.jpg", 0, 1983, 48, 32, 3},
      {"plain.png", 0, 1982, 48, 32, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::vector<uint8_t> bytes = fixture(r.file);
    ASSERT_FALSE(bytes.empty());
    int seenWidth = -1, calls = 0;
    UprightPhoto p = openUpright(bytes.data(), bytes.size(), [&](const UprightPhoto& stored) {
      ++calls;
      seenWidth = stored.width();  // not turned yet
      bytes.assign(bytes.size(), 0);  // the bytes may go here
    });
    ASSERT_TRUE(p.decoded());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenWidth, 48);
    EXPECT_EQ(p.exif.Orientation, r.orientation);
    EXPECT_EQ(p.exifCode, r.code);
    EXPECT_EQ(p.storedWidth, 48);
    EXPECT_EQ(p.storedHeight, 32);
    EXPECT_EQ(p.storedChannels, 3);
    EXPECT_EQ(p.width(), r.width);
    EXPECT_EQ(p.height(), r.height);
    EXPECT_EQ(p.image->channels(), r.channels);
  }
}

TEST(OpenUpright, BytesThatAreNotAPhotoGiveAnEmptyPictureAndTheCode) {
  const std::vector<uint8_t> bytes = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'};
  int calls = 0;
  UprightPhoto p = openUpright(bytes.data(), bytes.size(), [&](const UprightPhoto&) { ++calls; });
  ASSERT_NE(p.image, nullptr);
  EXPECT_FALSE(p.decoded());
  EXPECT_EQ(p.width(), 0);
  EXPECT_EQ(p.exifCode, 1982);
  EXPECT_EQ(calls, 1);
}

}  // namespace
