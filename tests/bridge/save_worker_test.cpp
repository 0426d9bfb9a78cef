#include <gtest/gtest.h>

#include <memory>
#include <dirent.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "bridge/native_entry.h"
#include "bridge/os_support.h"
#include "bridge_fixture.h"
#include "engine/files.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/row_gate.h"
#include "engine/user_defaults.h"
#include "image/exif.h"
#include "image/photo_metadata.h"

namespace {

using bridge_test::BridgeTest;

std::unique_ptr<eng::Image> testImage(int w, int h, uint8_t shade) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = shade;
    px[i + 1] = uint8_t(255 - shade);
    px[i + 2] = 128;
    px[i + 3] = 255;
  }
  auto image = std::make_unique<eng::Image>();
  image->initWithRaw(px.data(), w, h, 4);
  return image;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SaveWorker : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    pictures_ = dir_ + "Pictures/";
    ASSERT_EQ(mkdir(pictures_.c_str(), 0777), 0);
  }
  void hostSavesUnder(const std::string& dir) {
    host_.add("getPathToSaveImage", "()Ljava/lang/String;", dir);
    host_.add("saveImageToGalleryGetUri", "(Ljava/lang/String;)Ljava/lang/String;",
              std::string("content://media/42"));
  }
  // Saves and runs frames until the completion has run on the GL thread.
  std::string save(std::unique_ptr<eng::Image> image, const std::string& fileName, const std::string& folder) {
    std::string uri = "<not called>";
    os.saveImage(std::move(image), fileName, folder, [&](std::string u) { uri = u; });
    waitForSaves();
    frames(1);
    return uri;
  }
  std::string pictures_;
};

TEST_F(SaveWorker, WritesAJpegIntoTheFolderAndRegistersIt) {
  hostSavesUnder(pictures_);
  eng::LogCapture log;
  std::string uri = save(testImage(64, 48, 200), "20200102_030405.jpg", "Photos");
  EXPECT_EQ(uri, "content://media/42");
  std::string path = pictures_ + "Photos/20200102_030405.jpg";
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"getPathToSaveImage()", "saveImageToGalleryGetUri(" + path + ")"}));
  EXPECT_TRUE(log.contains("osSaveImage " + path));
  EXPECT_TRUE(log.contains("osSaveImage content://media/42"));
  // Nothing but the photo is left behind.
  EXPECT_EQ(listDir(pictures_ + "Photos"), std::vector<std::string>{"20200102_030405.jpg"});

  eng::Image back;
  ASSERT_TRUE(back.initWithFile(path));
  EXPECT_EQ(back.sourceFormat(), eng::ImageFormat::Jpeg);
  EXPECT_EQ(back.width(), 64);
  EXPECT_EQ(back.height(), 48);
  EXPECT_EQ(back.channels(), 3);
  EXPECT_NEAR(back.data()[0], 200, 6);
  EXPECT_NEAR(back.data()[1], 55, 6);
}

TEST_F(SaveWorker, NeverWritesOverAnExistingFile) {
  hostSavesUnder(pictures_);
  std::string folder = pictures_ + "Photos/";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  const std::string keep = "someone else's photo";
  ASSERT_TRUE(eng::files::writeAtomic(folder + "20200102_030405.jpg", keep));

  save(testImage(8, 8, 10), "20200102_030405.jpg", "Photos");
  save(testImage(8, 8, 90), "20200102_030405.jpg", "Photos");
  EXPECT_EQ(eng::files::readText(folder + "20200102_030405.jpg"), keep);
  EXPECT_EQ(listDir(folder),
            (std::vector<std::string>{"20200102_030405-1.jpg", "20200102_030405-2.jpg", "20200102_030405.jpg"}));
  eng::Image second;
  ASSERT_TRUE(second.initWithFile(folder + "20200102_030405-2.jpg"));
  EXPECT_NEAR(second.data()[0], 90, 6);
  // A name without an extension gets the number at its end.
  save(testImage(8, 8, 10), "plain", "Photos");
  save(testImage(8, 8, 10), "plain", "Photos");
  EXPECT_TRUE(eng::files::exists(folder + "plain-1"));
}

TEST_F(SaveWorker, FailuresReachTheCompletionAsAnEmptyUri) {
  std::string aFile = dir_ + "not-a-folder";
  ASSERT_TRUE(eng::files::writeAtomic(aFile, std::string("x")));
  struct Case {
    const char* what;
    std::string base, folder;
    const char* logPart;
  } cases[] = {
      {"folder cannot be created", aFile + "/", "Photos", "osSaveImage could not create "},
      {"folder name is taken by a file", dir_, "not-a-folder", "osSaveImage could not write "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.clearCalls();
    hostSavesUnder(c.base);
    eng::LogCapture log;
    EXPECT_EQ(save(testImage(8, 8, 10), "a.jpg", c.folder), "");
    EXPECT_TRUE(log.containsSubstring(c.logPart));
    EXPECT_EQ(host_.calls(), std::vector<std::string>{"getPathToSaveImage()"});  // no gallery call
  }
  EXPECT_EQ(listDir(dir_ + "Pictures"), std::vector<std::string>{});
}

TEST_F(SaveWorker, ReducedPhotoIsScaledBackToItsOpenedSize) {
  hostSavesUnder(pictures_);
  struct Case {
    const char* file;
    int w, h, openedW, openedH;
  } cases[] = {
      {"up.jpg", 40, 30, 80, 61},      // both sides back, not 80 x 60 from the longer one
      {"thin.jpg", 1, 40, 1, 300},     // not widened to 7
      {"same.jpg", 40, 30, 40, 30},    // never reduced: written as it is
      {"onboard.jpg", 40, 30, -1, -1}, // nothing opened yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    os.openedWidth = c.openedW;
    os.openedHeight = c.openedH;
    ASSERT_EQ(save(testImage(c.w, c.h, 100), c.file, "Photos"), "content://media/42");
    eng::Image back;
    ASSERT_TRUE(back.initWithFile(pictures_ + "Photos/" + c.file));
    EXPECT_EQ(back.width(), c.openedW > 0 ? c.openedW : c.w);
    EXPECT_EQ(back.height(), c.openedH > 0 ? c.openedH : c.h);
  }
}

// A picture still being drawn: handed to the worker first, its rows drawn
// here (as the GL thread draws tiles) and let through a gate. The file is
// the one of the finished picture, at its size and scaled back alike; a
// drawing that stops short is a failed save that leaves nothing behind.
TEST_F(SaveWorker, APictureStillBeingDrawnIsWrittenAsItsRowsCome) {
  hostSavesUnder(pictures_);
  const int w = 64, h = 48;
  auto finished = [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(x * 4);
    p[1] = uint8_t(y * 5);
    p[2] = uint8_t(x ^ y);
  };
  auto blank = [] {
    auto image = std::make_unique<eng::Image>();
    image->initWithBuffer(eng::PixelBytes(size_t(w) * h * 3, 0), w, h, 3);
    return image;
  };
  // Saves a blank picture, then draws `upTo` rows of it in strips of 8.
  auto saveWhileDrawing = [&](const std::string& name, int upTo) {
    std::unique_ptr<eng::Image> image = blank();
    eng::Image* drawing = image.get();
    auto gate = std::make_shared<eng::RowGate>(h);
    std::string uri = "<not called>";
    os.saveImage(std::move(image), name, "Photos", [&](std::string u) { uri = u; }, gate);
    for (int y = 0; y < upTo; ++y) {
      for (int x = 0; x < w; ++x) finished(x, y, drawing->data() + (size_t(y) * w + x) * 3);
      if ((y + 1) % 8 == 0 || y + 1 == upTo) gate->letThrough(y + 1);
    }
    if (upTo < h) gate->fail();
    waitForSaves();
    frames(1);
    return uri;
  };
  const std::string dir = pictures_ + "Photos/";
  for (int opened : {0, 2}) {
    SCOPED_TRACE(opened ? "scaled back" : "at its size");
    os.openedWidth = opened ? 2 * w : w;
    os.openedHeight = opened ? 2 * h : h;
    const std::string stem = opened ? "scaled" : "same";
    std::unique_ptr<eng::Image> whole = blank();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) finished(x, y, whole->data() + (size_t(y) * w + x) * 3);
    ASSERT_EQ(save(std::move(whole), stem + "-whole.jpg", "Photos"), "content://media/42");
    ASSERT_EQ(saveWhileDrawing(stem + "-drawn.jpg", h), "content://media/42");
    const std::string drawn = eng::files::readText(dir + stem + "-drawn.jpg");
    EXPECT_GT(drawn.size(), 100u);
    EXPECT_TRUE(drawn == eng::files::readText(dir + stem + "-whole.jpg")) << "rows were read before they were drawn";
  }
  os.openedWidth = w;
  os.openedHeight = h;
  eng::LogCapture log;
  EXPECT_EQ(saveWhileDrawing("short.jpg", 20), "");
  EXPECT_TRUE(log.contains("JPEG: the picture's rows stopped coming at row 20 of 48"));
  EXPECT_EQ(listDir(dir), (std::vector<std::string>{"same-drawn.jpg", "same-whole.jpg", "scaled-drawn.jpg",
                                                    "scaled-whole.jpg"}));
}

// The size is the photo's at the time of the save, not of a photo decoded
// while the worker runs.
TEST_F(SaveWorker, TheOpenedSizeIsTakenWhenTheSaveStarts) {
  hostSavesUnder(pictures_);
  os.openedWidth = 80;
  os.openedHeight = 60;
  std::string uri;
  os.saveImage(testImage(40, 30, 100), "a.jpg", "Photos", [&](std::string u) { uri = u; });
  os.openedWidth = 10;
  os.openedHeight = 10;
  waitForSaves();
  frames(1);
  eng::Image back;
  ASSERT_TRUE(back.initWithFile(pictures_ + "Photos/a.jpg"));
  EXPECT_EQ(back.width(), 80);
  EXPECT_EQ(back.height(), 60);
}

// A picture the resampler cannot take (sides above 65535) fails the save:
// nothing is written, the gallery is not asked, the completion gets "".
TEST_F(SaveWorker, AFailedResizeIsAFailedSave) {
  hostSavesUnder(pictures_);
  os.openedWidth = 140000;
  os.openedHeight = 2;
  eng::LogCapture log;
  EXPECT_EQ(save(testImage(70000, 1, 100), "wide.jpg", "Photos"), "");
  EXPECT_TRUE(log.contains("osSaveImage could not resize the photo to 140000 x 2"));
  EXPECT_EQ(host_.calls(), std::vector<std::string>{});
  EXPECT_EQ(listDir(pictures_), std::vector<std::string>{});
}

TEST_F(SaveWorker, MissingHostMethodsAreLoggedAndTheCompletionStillRuns) {
  eng::LogCapture log;
  // No save directory from the host: the folder is taken relative to the
  // working directory, as the host gave nothing better.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string uri = save(testImage(8, 8, 10), "x.jpg", "Loose");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(uri, "");
  EXPECT_TRUE(log.contains("Failed to get getPathToSaveImage"));
  EXPECT_TRUE(log.contains("Failed to get saveImageToGalleryGetUri"));
  EXPECT_TRUE(eng::files::exists(dir_ + "Loose/x.jpg"));
}

// The opened photo's metadata reaches the saved file, brought up to date;
// the user's "remove location" setting takes the GPS data out.
TEST_F(SaveWorker, SavedPhotoCarriesTheOpenedPhotosMetadata) {
  hostSavesUnder(pictures_);
  std::ifstream f(std::string(ORVELLA_SOURCE_DIR) + "/tests/image/fixtures/meta/phone.jpg", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  setPendingImageToLoad(bytes);
  frames(3);
  ASSERT_EQ(os.exifInfo.Orientation, 6);

  auto savedExif = [&](const std::string& name) {
    EXPECT_EQ(save(testImage(32, 48, 90), name, "Photos"), "content://media/42");
    std::vector<uint8_t> file = eng::files::readBytes(pictures_ + "Photos/" + name);
    EXIFInfo x;
    EXPECT_EQ(readExifInfo(x, file.data(), file.size()), 0) << name;
    return x;
  };
  EXIFInfo kept = savedExif("kept.jpg");
  EXPECT_EQ(kept.Orientation, 1);
  EXPECT_EQ(kept.Model, std::string("Phone X1\0", 9));
  EXPECT_EQ(kept.PixelXDimension, 32u);
  EXPECT_EQ(kept.PixelYDimension, 48u);
  EXPECT_NEAR(kept.gpsLatitude, -33.8568, 1e-4);

  eng::UserDefaults::instance().reload();
  eng::UserDefaults::instance().setInt(osSupport::kRemoveLocationKey, 1);
  EXIFInfo stripped = savedExif("stripped.png");
  EXPECT_EQ(stripped.Orientation, 1);
  EXPECT_EQ(stripped.Model, kept.Model);
  EXPECT_EQ(stripped.gpsLatitude, 0);
  EXPECT_EQ(stripped.gpsLatitudeParts.direction, 0);
  eng::UserDefaults::instance().setInt(osSupport::kRemoveLocationKey, 0);
}

}  // namespace
