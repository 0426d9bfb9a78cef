// What the editor does when the user touches a button, and its longer flows:
// open, compare, save and share, about, the per-frame update that takes over
// a photo delivered without a request, and leaving for the background and
// coming back.
#include <ctime>
#include <memory>

#include "bridge/analytics.h"
#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/timers.h"
#include "gpu/gl_state_check.h"
#include "gpu/process_image.h"
#include "i18n/language_store.h"
#include "photo/working_photo.h"
#include "settings/settings.h"
#include "shell/launch_stats.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"
#include "widgets/kvt_toast.h"

namespace {

using eng::ui::TouchEvent;

// Keys of the two deferred set-ups: onForeground schedules returnSetUp under the first,
// stateUpdateSelector schedules reloadSetUp under the second.
constexpr const char* kReturnKey = "FixScene.returnFromBackground";
constexpr const char* kReloadKey = "os.pendingImageReload";

// Whole milliseconds since a start read from the same wall clock; the division drops the rest, so
// 1,999,999 ns counts as 1 ms.
int64_t msSince(int64_t startNanos) { return (eng::clock::wallNanos() - startNanos) / 1000000; }

// Builds the file name from the phone's local time, down to the second: eight digits, an
// underscore, six digits and ".jpg" make 19 characters, well within the buffer.
std::string localFileName() {
  time_t now = time_t(eng::clock::wallNanos() / 1000000000);
  struct tm local;
  localtime_r(&now, &local);
  char buf[100];
  strftime(buf, sizeof buf, "%Y%m%d_%H%M%S.jpg", &local);
  return buf;
}

}  // namespace

// Compare works as a hold button, so it acts on the press as well as on its end. The other buttons
// act on Ended alone, which means that a cancelled touch does nothing for them.
void FixScene::buttonAction(eng::ui::Widget* sender, TouchEvent event) {
  int t = sender->tag();
  if (event == TouchEvent::Began && t == kTagCompare) {
    if (processImage->displayNode()) processImage->showOriginal(true);
    showCompareToast("idOriginal", 1.5f);
  }
  // A Began event stops here, after the original has been put on show. Cancelled must pass for
  // Compare: if it were dropped, a touch that ends that way would leave the original on screen.
  if (event != TouchEvent::Ended && event != TouchEvent::Cancelled) return;
  if (t == kTagCompare) {
    gai_event("UI", "ButtonCompare", "", 0);
    // The button stays disabled for the 0.25 s until the timer runs. Otherwise a quick second
    // press could show the original again just before the pending callback switches back to the
    // edited photo.
    setButtonEnabled(buttonCompare, false, false);
    scheduleOnce(
        [this](float) {
          setButtonEnabled(buttonCompare, true, false);
          if (processImage->displayNode()) processImage->showOriginal(false);
          showCompareToast("idAfter", 0.5f);
        },
        0.25f, "tagCompareKey1");
    return;
  }
  if (event != TouchEvent::Ended) return;
  switch (t) {
    case kTagSave:
      gai_event("UI", "ButtonSave", "", 0);
      savePhoto();
      break;
    case kTagOpen:
      gai_event("UI", "ButtonOpen", "", 0);
      openPhoto();
      break;
    case kTagEffects:
      gai_event("UI", "ButtonFix", "", 0);
      // Rewrites the values in the tiles already in the menu, so that it opens with the current
      // settings.
      updateList(kvt_list->listView);
      hideSliders(true);
      hideBottomButton(true);
      kvt_list->show();
      break;
    case kTagZoomIn:
      gai_event("UI", "ButtonZoomIn", "", 0);
      processImage->setZoom(true);
      break;
    case kTagZoomOut:
      gai_event("UI", "ButtonZoomOut", "", 0);
      processImage->setZoom(false);
      break;
    case kTagHistory:
      gai_event("UI", "ButtonUndo", "", 0);
      // With nothing changed there is no history to show. The test comes before the sliders and
      // the bar are hidden, because the popup's closing is what brings them back and here no popup
      // opens.
      if (processImage->fixItems->getUpdatedItems(false).empty()) break;
      hideSliders(true);
      hideBottomButton(true);
      undo_list->refresh();
      undo_list->show();
      break;
    case kTagInfo:
      gai_event("UI", "ButtonAbout", "", 0);
      showAbout();
      break;
    default:
      break;
  }
}

void FixScene::showCompareToast(const std::string& textId, float holdTime) {
  // The button's centre goes through world space because the toast is placed in this layer's
  // coordinates, while the button may sit under another parent. The toast then rises 50 DP from
  // there.
  eng::Vec2 at = buttonCompare->convertToWorldSpace({buttonCompare->contentSize().width * 0.5f,
                                                     buttonCompare->contentSize().height * 0.5f});
  eng::Vec2 from = convertToNodeSpace(at);
  toast->showToast(_(textId), eng::Color3(255, 255, 255), from, {from.x, from.y + DP(50)}, holdTime, 0.25f);
}

void FixScene::openPhoto() {
  // The first callback puts up the wait indicator, and the result goes to onSelect, which has to
  // take it down again on both its paths.
  os.selectImage([] { kvt_wait_obj->show(true, true, 1.0f); }, onSelect);
}

void onSelect(eng::Image* image, EXIFInfo exif, long ms) {
  FixScene* scene = fixScene;
  eng::log("FixScene onSelect");
  if (!scene) return;  // no editor (yet): nothing to show the photo in
  // An image object without pixels counts as a failure, just like a null one.
  bool opened = image && image->hasPixels();
  if (opened) {
    gai_event("UI", "ImageOpened", "", 0);
    scene->enableButtons();
  } else {
    eng::log("Failed to open image");
    dialog->show(KVTDialog::Mode::Slide, _("idImageLoadFailed"), {_("idOK")},
                 [](int) { dialog->close(KVTDialog::Mode::Default); }, "white.png");
    // The placeholder becomes the working image in place of what arrived.
    image = photo::working().useAppPicture("logo_gray.png");
    scene->hideSliders(true);
    scene->disableButtons();
  }
  // Tested again because the image may by now be the placeholder. With pixels, the placeholder
  // goes through the same set-up as a real photo.
  if (image->hasPixels()) {
    os.actionStartTime = eng::clock::wallNanos();
    scene->setUpPhoto(image, exif);
    // Adds the time the caller had already spent to that of the set-up: 400 ms passed in and 250
    // ms here are reported as 650.
    long elapsed = long(msSince(os.actionStartTime) + ms);
    eng::log("Open timeTaken: %ld", elapsed);
    gai_timing("Open", elapsed, "");
  } else {
    // Without any picture setUpPhoto is not run, so its closing steps, the layout and the hiding
    // of the indicator, are done here.
    scene->onScreenSizeChange();
    kvt_wait_obj->hide();
    scene->enableButtons();
  }
  eng::log("_onSelect END");
}

// Swaps the photo's node in the scene. The old node is taken out before setImage runs, since
// afterwards displayNode() may return a different one. The result is that of setImage, and a node
// that exists is added even when it is false.
bool FixScene::replaceDisplayNode(const eng::Image* image) {
  if (eng::Node* old = processImage->displayNode()) {
    old->stopAllActions();
    old->removeFromParent();
  }
  int left, right, top, bottom;
  photoMargins(left, right, top, bottom);
  bool ok = processImage->setImage(image, left, right, top, bottom);
  // Order -1 keeps the photo behind the children added with the default order of 0.
  if (eng::Node* node = processImage->displayNode()) addChild(node, -1);
  return ok;
}

void FixScene::photoSetUpFailed() {
  eng::log("Failed to open image");
  // When the placeholder of a failed open cannot be set up either, onSelect has already put up
  // this message, so it is not shown twice.
  if (!dialog->shown)
    dialog->show(KVTDialog::Mode::Slide, _("idImageLoadFailed"), {_("idOK")},
                 [](int) { dialog->close(KVTDialog::Mode::Default); }, "white.png");
  hideSliders(true);
  disableButtons();
}

// The image given is always the working photo (the one delivered, or the
// placeholder); its working-size reduction takes its place.
void FixScene::setUpPhoto(eng::Image* /*image*/, const EXIFInfo& exif) {
  // The reset goes first so that the badge shows the count left after it, not that of the previous
  // photo.
  processImage->resetState();
  historyBadge->setString(processImage->fixItems->getUpdatedCount());
  bool ok = replaceDisplayNode(photo::working().reduce(exif.Orientation));
  checkAndReportGLStateErrors("onSlctSetImg");
  if (!ok) photoSetUpFailed();
  onScreenSizeChange();
  kvt_wait_obj->hide();
}

void FixScene::showAbout() {
  dialog->show(KVTDialog::Mode::Slide, "Orvella by Kivent Technologies",
               {settings::aboutButtonTitle() + " >", "Privacy Policy >", _("idOK")},
               [](int index) {
                 // Buttons are numbered from 0 in the order given, so index 2, the OK button, just
                 // closes the dialog.
                 dialog->close(KVTDialog::Mode::Default);
                 if (index == 0) os.gotoURL(settings::makerUrl());
                 if (index == 1) os.gotoURL(settings::privacyPolicyUrl());
               },
               "white.png");
}

void FixScene::savePhoto() {
  int count = getSavedCounter("saved_images_count") + 1;
  int days = getSetDaysSinceInstallation();
  setSavedCounter("saved_images_count", count);
  gai_dimension(10, std::to_string(count));
  gai_event("", "SaveStats", "SavedImagesCount", count);
  gai_event("", "SaveStats", "DaysSinceInstallation", days);
  eng::log("SaveStats savedImagesCount: %d", count);
  eng::log("SaveStats daysSinceInstallation: %d", days);

  // The pixels are read back before the indicator is shown, so the early return has nothing to
  // hide.
  std::unique_ptr<eng::Image> image = photo::WorkingPhoto::readBack(*processImage);
  if (!image) {
    eng::log("tagSave *image == NULL");
    return;
  }
  kvt_wait_obj->show(true, true, 1.0f);
  os.actionStartTime = eng::clock::wallNanos();
  processImage->fixItems->gaiEventSaveUpdatedItems("SliderOnSave");
  // The image is handed over by move and must not be used here afterwards. The result comes back
  // through the global, which is checked because the scene may be gone by then.
  photo::WorkingPhoto::save(std::move(image), localFileName(), "Kivent", [](std::string uri) {
    if (fixScene) fixScene->onSaved(uri);
  });
}

void FixScene::onSaved(const std::string& uri) {
  long ms = long(msSince(os.actionStartTime));
  eng::log("Save timeTaken: %ld, %s", ms, uri.c_str());
  gai_timing("Save", ms, "");
  if (uri.empty()) {
    // The worker could not write the photo: say so instead of offering to share.
    kvt_wait_obj->hide();
    dialog->show(KVTDialog::Mode::Slide, _("idPhotoSaveFailed"), {_("idOK")},
                 [](int) { dialog->close(KVTDialog::Mode::Default); }, "white.png");
    return;
  }
  os.showInterstitial();
  kvt_wait_obj->hide();
  // The dialog is answered after this method has returned, when the reference may no longer be
  // valid, so the callback keeps its own copy.
  std::string savedUri = uri;
  dialog->show(KVTDialog::Mode::Slide, _("idPhotoSaved"), {_("idShare"), _("idCancel")},
               [savedUri](int index) {
                 dialog->close(KVTDialog::Mode::Default);
                 if (index != 0) return;
                 gai_event("UI", "ShareStart", "", 0);
                 eng::log("URI to share: %s", savedUri.c_str());
                 os.shareImage(savedUri, [](bool shared) {
                   eng::log("FixScene on export done %d", shared ? 1 : 0);
                   gai_event("UI", shared ? "ShareDone" : "ShareCancel", "", 0);
                 });
               },
               "white.png");
}

void FixScene::stateUpdateSelector(float) {
  newFrame = true;
  processImage->updateFling();
  if (os.pendingImageReload) {
    eng::log("os.pendingImageReload true");
    // Cleared before the set-up is scheduled, so one delivery starts one reload and not one per
    // frame.
    os.pendingImageReload = false;
    kvt_wait_obj->show(true, true, 1.0f);
    eng::Timers::instance().schedule(this, kReloadKey, 0, 0, 0, false, [this](float) { reloadSetUp(); });
  }
}

void FixScene::reloadSetUp() {
  eng::Image* image = os.loadedImage;
  if (!image || !image->hasPixels()) {
    // Bytes delivered without a request that did not decode: handled as a
    // failed open (the placeholder, the message, the buttons); onSelect
    // hides the indicator shown when this was scheduled.
    onSelect(image, os.exifInfo, 0);
    return;
  }
  // A delivered photo is a new one, so the adjustments are reset as in setUpPhoto. The image
  // checked above serves as the test, while the picture shown is the working photo's reduction.
  processImage->resetState();
  historyBadge->setString(processImage->fixItems->getUpdatedCount());
  bool ok = replaceDisplayNode(photo::working().reduce(os.exifInfo.Orientation));
  checkAndReportGLStateErrors("sttUpdtSetImg");
  // An earlier failed open may have left the buttons disabled.
  if (ok) enableButtons();
  else photoSetUpFailed();
  onScreenSizeChange();
  kvt_wait_obj->hide();
}

void FixScene::onBackground() {
  eng::log("FixScene onBackground");
  KVTLayer::onBackground();
  ProcessImage::logMemoryUsage("FixScene onBackground");
  wasInBackground = true;
}

// Puts the photo back after a stay in the background, provided both flags are set. The work is
// left to a timer, with the indicator shown first.
void FixScene::onForeground() {
  KVTLayer::onForeground();
  ProcessImage::logMemoryUsage("FixScene onForeground");
  eng::log("FixScene onForeground");
  if (wasInBackground && os.doImageReloadOnForeground) {
    eng::log("applicationWasInBackground true");
    wasInBackground = false;
    kvt_wait_obj->show(true, true, 1.0f);
    eng::Timers::instance().schedule(this, kReturnKey, 0, 0, 0, false, [this](float) { returnSetUp(); });
  } else {
    eng::log("(applicationWasInBackground && os.doImageReloadOnForeground) false");
  }
  // Set again after the test, so a false value skips the reload for one return: that one just lays
  // out the screen, and the next reloads, as wasInBackground is still true.
  os.doImageReloadOnForeground = true;
  onScreenSizeChange();
}

// Shows the loaded image again without resetState, so the adjustments and the history badge stay
// as they were. With no image to show, the layout and the hiding of the indicator still take
// place.
void FixScene::returnSetUp() {
  if (os.loadedImage && os.loadedImage->hasPixels()) {
    ProcessImage::logMemoryUsage("FixScene onForeground beforeSetImage");
    bool ok = replaceDisplayNode(os.loadedImage);
    ProcessImage::logMemoryUsage("FixScene onForeground afterSetImage");
    checkAndReportGLStateErrors("FxScnEntrFrGrndSetImg");
    if (!ok) photoSetUpFailed();
  }
  onScreenSizeChange();
  kvt_wait_obj->hide();
}
