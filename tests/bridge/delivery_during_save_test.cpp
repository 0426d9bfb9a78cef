// A photo delivered from the host's thread while a save worker is writing:
// the two touch only their own data and meet again on the GL thread. Run
// under the thread sanitizer in CI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <thread>

#include "bridge/native_entry.h"
#include "bridge/os_support.h"
#include "bridge_fixture.h"
#include "engine/image.h"

namespace {

using bridge_test::BridgeTest;

std::vector<uint8_t> jpeg(int w, int h, uint8_t shade) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3, shade), out;
  EXPECT_TRUE(eng::codec::encodeJpeg(rgb.data(), w, h, 3, 90, out));
  return out;
}

TEST_F(BridgeTest, DeliveryFromTheHostThreadWhileASaveRuns) {
  std::string pictures = dir_ + "Pictures/";
  ASSERT_EQ(mkdir(pictures.c_str(), 0777), 0);
  host_.add("getPathToSaveImage", "()Ljava/lang/String;", pictures);
  host_.add("saveImageToGalleryGetUri", "(Ljava/lang/String;)Ljava/lang/String;", std::string("content://media/7"));

  // The photo being saved was opened at 900 px, so the worker scales it back
  // up from 300 (four resampler threads) while the next photo arrives.
  os.maxSide = 900;
  os.openedWidth = 900;
  os.openedHeight = 600;
  eng::PixelBytes saved(size_t(300) * 200 * 4, 180);
  auto image = std::make_unique<eng::Image>();
  ASSERT_TRUE(image->initWithBuffer(std::move(saved), 300, 200, 4));

  std::vector<uint8_t> delivered = jpeg(120, 80, 60);
  int selected = 0, selectedWidth = 0;
  std::string uri;
  os.selectImage([] {}, [&](eng::Image* img, EXIFInfo, long) {
    ++selected;
    selectedWidth = img ? img->width() : -1;
  });
  os.saveImage(std::move(image), "during.jpg", "Photos", [&](std::string u) { uri = u; });
  std::thread hostThread([&] { setPendingImageToLoad(delivered); });
  hostThread.join();
  for (int i = 0; i < 600 && (uri.empty() || selected == 0); ++i) {
    frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  waitForSaves();
  frames(1);

  EXPECT_EQ(selected, 1);
  EXPECT_EQ(selectedWidth, 120);
  EXPECT_EQ(uri, "content://media/7");
  eng::Image back;
  ASSERT_TRUE(back.initWithFile(pictures + "Photos/during.jpg"));
  EXPECT_EQ(back.width(), 900);
  EXPECT_EQ(back.height(), 600);
}

}  // namespace
