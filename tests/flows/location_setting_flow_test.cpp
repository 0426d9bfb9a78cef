// The editor's setting "remove location from saved photos" as a user meets
// it: a camera photo with GPS opened through the picker, the check box of
// the about dialog tapped where it is drawn, the photo saved with the save
// button and judged by the file in the gallery, and the next launch of the
// same installation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/files.h"
#include "engine/sprite.h"
#include "engine/user_defaults.h"
#include "image/photo_metadata.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"

namespace {

const std::string kPhoto = std::string(ORVELLA_SOURCE_DIR) + "/tests/image/fixtures/meta/phone.jpg";

class LocationSettingFlow : public flows::FreshSessionTest {
 protected:
  void launch(const std::string& dataDir = "") {
    flows::endSession();
    flows::session(1080, 1920, 480, dataDir);
    if (!flows::session().driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
  }
  HeadlessHost& host() { return *flows::session().host; }
  EditorDriver& driver() { return *flows::session().driver; }

  void openPhoto() {
    host().answerPickerWith(kPhoto);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
    host().wait(0.6);
    ASSERT_NE(os.loadedImage, nullptr);
  }
  void openAbout() {
    ASSERT_TRUE(driver().pressButton(FixScene::kTagInfo));
    host().wait(0.4);  // slid in
    ASSERT_TRUE(dialog->shown);
    ASSERT_TRUE(fixScene->settingsRow);
    ASSERT_EQ(fixScene->settingsRow->parent(), dialog);
  }
  // The box as drawn: its border, and the two strokes of the tick.
  bool ticked() {
    auto* box = dynamic_cast<eng::Shapes*>(fixScene->settingsRow->childByTag(1));
    EXPECT_NE(box, nullptr);
    if (!box) return false;
    EXPECT_EQ(box->polygonCount(), 1u);
    return box->segmentCount() == 2;
  }
  void tapRow() {
    host().tap(driver().pixelsOf(fixScene->settingsRow.get()));
    host().frames(2);
    EXPECT_TRUE(dialog->shown) << "a tap on the setting closed the dialog";
  }
  void closeAbout() {
    ASSERT_TRUE(driver().tapDialogButton(2));  // OK
    host().wait(0.6);
    ASSERT_FALSE(dialog->shown);
  }
  // The stored value as the next process reads it: the user defaults file.
  std::string storedFile() {
    std::vector<uint8_t> bytes = eng::files::readBytes(eng::UserDefaults::instance().filePath());
    return std::string(bytes.begin(), bytes.end());
  }
  // Saves with the save button; the saved file's bytes.
  std::string save() {
    EXPECT_TRUE(driver().pressButton(FixScene::kTagSave));
    EXPECT_TRUE(driver().waitForSave(60)) << driver().lastError();
    EXPECT_TRUE(driver().lastSaveWrotePhoto()) << driver().lastError();
    std::string file;
    if (!host().galleryPaths().empty()) {
      std::vector<uint8_t> bytes = eng::files::readBytes(host().galleryPaths().back());
      file.assign(bytes.begin(), bytes.end());
    }
    driver().tapDialogButton(1);  // Cancel: no share
    host().wait(0.6);
    return file;
  }
  static EXIFInfo exifOf(const std::string& file) {
    EXIFInfo x;
    EXPECT_EQ(readExifInfo(x, reinterpret_cast<const uint8_t*>(file.data()), file.size()), 0);
    return x;
  }
};

// Off by default; on at the first tap (stored at once, and the saved photo
// has neither EXIF nor XMP location, the rest kept); off at the next (the
// location saved again); the last choice is what the next launch shows
// and saves with.
TEST_F(LocationSettingFlow, TheAboutDialogsCheckBoxDecidesWhetherTheLocationIsSaved) {
  launch();
  const std::string dataDir = flows::session().dataDir;
  openPhoto();
  EXPECT_NEAR(os.exifInfo.gpsLatitude, -33.8568, 1e-4) << "the fixture has no location";

  openAbout();
  EXPECT_FALSE(ticked()) << "on before the user chose it";
  tapRow();
  EXPECT_TRUE(ticked());
  EXPECT_NE(storedFile().find("\"remove_location_from_saved_photos\":1"), std::string::npos) << storedFile();
  closeAbout();
  std::string stripped = save();
  EXIFInfo s = exifOf(stripped);
  EXPECT_EQ(s.gpsLatitude, 0);
  EXPECT_EQ(s.gpsLongitude, 0);
  EXPECT_EQ(s.gpsLatitudeParts.direction, 0);
  EXPECT_EQ(s.Model, std::string("Phone X1\0", 9)) << "more than the location went";
  EXPECT_EQ(stripped.find("GPSLatitude"), std::string::npos) << "XMP still has the location";
  EXPECT_NE(stripped.find("tiff:Orientation"), std::string::npos) << "the XMP went with the location";

  openAbout();
  EXPECT_TRUE(ticked()) << "the box does not show the stored setting";
  tapRow();
  EXPECT_FALSE(ticked());
  EXPECT_NE(storedFile().find("\"remove_location_from_saved_photos\":0"), std::string::npos) << storedFile();
  closeAbout();
  std::string kept = save();
  EXIFInfo k = exifOf(kept);
  EXPECT_NEAR(k.gpsLatitude, -33.8568, 1e-4);
  EXPECT_NEAR(k.gpsLongitude, 151.2153, 1e-4);
  EXPECT_NE(kept.find("GPSLatitude"), std::string::npos);

  // On again, and the application closed: the next launch of the same
  // installation shows it on and saves without the location.
  openAbout();
  tapRow();
  EXPECT_TRUE(ticked());
  closeAbout();
  launch(dataDir);
  openAbout();
  EXPECT_TRUE(ticked()) << "the setting did not survive the relaunch";
  closeAbout();
  openPhoto();
  EXPECT_EQ(exifOf(save()).gpsLatitude, 0);
}

}  // namespace
