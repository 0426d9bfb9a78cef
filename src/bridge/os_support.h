// The host bridge: the one object through which the core asks the host
// application for things (links, sharing, activity restart, interstitials,
// language and region, picking and saving photos) and through which photos
// come back from it.
//
// Every request is a static method of the host class "com/kivent/orvella/
// core/osSupport", found in the engine's host-method registry by name and
// signature. A method the host did not register is logged ("Failed to get
// ...", where the call has such a message) and skipped; text results are then
// empty.
//
// A photo request, frame by frame (GL thread unless noted):
//
// | when                         | what happens                                          |
// |------------------------------|-------------------------------------------------------|
// | selectImage / captureImage   | both callbacks registered; selectImage asks the host  |
// | host: setPendingImageToLoad  | bytes stored, two tasks queued (host's thread)        |
// | frame N, task 1              | _beforeSelect runs once and is cleared                |
// | frame N, task 2              | empty bytes: _onSelect(null, exif, 0); otherwise the  |
// |                              | decode is scheduled as "os.loadImageFromData"          |
// | frame N+1                    | decode, EXIF, upright rotation, _onSelect(image, ..)  |
// | after every _onSelect        | _onSelect is back to defaultOnSelect                  |
//
// A delivery nobody asked for ends in defaultOnSelect, which only sets
// pendingImageReload; the editor picks loadedImage up from there.
//
// The bridge only carries photos: the decode frame hands the bytes to the
// photo owner (photo/working_photo.h, installed with setPhotoOwner), which
// opens them upright, keeps the picture and fills loadedImage, exifInfo,
// photoMetadata, maxSide and openedWidth x openedHeight; then _onSelect gets
// that picture. The owner is the only writer of loadedImage.
//
// Saving runs on a worker thread per call: resize back to the opened size
// (openedWidth x openedHeight, both sides exactly), write the
// JPEG under the host's save directory through a temporary file (never over
// an existing file: a taken name gets "-1", "-2", ... before the extension),
// register it in the gallery, then _onSave(uri) on the GL thread. A resize
// that fails, a folder that cannot be created or a file that cannot be
// written gives _onSave("") and skips the gallery: nothing is written then.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/row_gate.h"
#include "image/exif.h"
#include "image/photo_metadata.h"

class osSupport {
 public:
  using BeforeSelect = std::function<void()>;
  using OnSelect = std::function<void(eng::Image*, EXIFInfo, long)>;
  using OnSave = std::function<void(std::string)>;
  using OnTextInput = std::function<void(std::string, int)>;
  using OnSelectVideo = std::function<void(std::string, long)>;
  using OnDone = std::function<void(std::vector<std::string>)>;
  using OnExportDone = std::function<void(bool)>;

  // Where the decode frame sends delivered bytes.
  class PhotoOwner {
   public:
    virtual ~PhotoOwner() = default;
    // Opens `bytes` (emptying them) and keeps the photo: loadedImage and the
    // fields describing it are up to date when this returns.
    virtual void openDelivered(std::vector<uint8_t>& bytes) = 0;
  };

  osSupport();
  ~osSupport();
  osSupport(const osSupport&) = delete;
  osSupport& operator=(const osSupport&) = delete;

  // --- Host calls (GL thread) ---
  // `onDone` is neither kept nor called: the host reports no outcome.
  void shareImage(const std::string& path, OnExportDone onDone);
  void gotoURL(const std::string& url);
  void showInterstitial();
  void restartActivity();
  std::string getLanguageCode();  // "" when the host lacks the method
  std::string getRegionCode();
  std::string getDocPath();       // always ""; no host call
  int getAdmobHeight();           // logs "getAdmobHeight %d"

  // --- Photo hand-over ---
  void selectImage(BeforeSelect beforeSelect, OnSelect onSelect);
  void captureImage(BeforeSelect beforeSelect, OnSelect onSelect);  // no host call
  // Takes `image` over; returns at once. With `rows`, the image is still
  // being drawn (by the GL thread, which lets its rows through the gate):
  // the worker encodes each row as it comes when the photo is saved at the
  // image's size (one to be scaled waits for all of them), and never frees
  // the image before the gate settles. A gate that fails is a failed save.
  void saveImage(std::unique_ptr<eng::Image> image, const std::string& fileName, const std::string& folderName,
                 OnSave onSave, std::shared_ptr<eng::RowGate> rows = nullptr);
  // Queues the decode of pendingImageData (see the table above).
  void loadImageFromData();
  // The owner of delivered photos (not owned; outlives the bridge's use of
  // it). Without one a delivery is dropped with a log line and _onSelect
  // receives no picture.
  void setPhotoOwner(PhotoOwner* owner) { photoOwner_ = owner; }
  PhotoOwner* photoOwner() const { return photoOwner_; }
  // Save workers still running (for hosts and tests that must not exit
  // under one).
  int activeSaves() const { return activeSaves_.load(); }

  // --- Fields (Parts of the core read and write them directly) ---
  int admobHeight = 0;
  bool enableAds = true;
  bool showPromoBanner = false;
  int maxSide = -1;
  // The upright size of the last decoded photo (-1 before the first): what
  // a save of its reduced working copy is scaled back to.
  int openedWidth = -1;
  int openedHeight = -1;
  // The file the last finished save wrote and the gallery took, "" when it
  // failed (GL thread, set just before _onSave runs).
  std::string lastSavedPath;
  bool doImageReloadOnForeground = true;

  BeforeSelect _beforeSelect;
  OnSelect _onSelect;
  OnSave _onSave;
  int64_t actionStartTime = 0;  // wall-clock nanoseconds
  std::vector<uint8_t> pendingImageData;
  // The working photo: the delivered one, its working-size reduction or a
  // placeholder. Held and written only by the photo owner.
  eng::Image* loadedImage = nullptr;
  EXIFInfo exifInfo;
  // The last decoded photo's metadata; each save takes a copy and writes it
  // brought up to date for the saved picture (photo_metadata.h).
  PhotoMetadata photoMetadata;
  bool pendingImageReload = false;
  // How saves are written; the command line sets them. The editor's user
  // setting kRemoveLocationKey (0 or 1, off by default) adds stripLocation.
  struct SaveSettings {
    int quality = 92;
    bool chroma444 = false;
    bool stripLocation = false;
    bool stripMetadata = false;
  };
  SaveSettings saveSettings;
  static constexpr const char* kRemoveLocationKey = "remove_location_from_saved_photos";

  // Defaults, made in the constructor.
  BeforeSelect defaultBeforeSelect;
  OnSelect defaultOnSelect;
  OnSave defaultOnSave;
  OnTextInput defaultOnTextInput;
  OnSelectVideo defaultOnSelectVideo;
  OnDone defaultOnDone;
  OnExportDone defaultOnExportDone;

 private:
  void scheduleDecode(unsigned long queuedInFrame);
  void decodePending();
  // Worker thread: queues lastSavedPath and _onSave(uri) for the GL thread.
  void finishSave(const std::string& uri, const std::string& path);
  void runSave(std::unique_ptr<eng::Image> image, std::shared_ptr<eng::RowGate> rows, int targetWidth,
               int targetHeight, std::string fileName, std::string folderName, PhotoMetadata metadata,
               SaveSettings settings);

  std::atomic<int> activeSaves_{0};
  PhotoOwner* photoOwner_ = nullptr;
};

// The bridge of the process.
//
// Threads: the host's thread writes actionStartTime, pendingImageData,
// doImageReloadOnForeground, enableAds, showPromoBanner and admobHeight
// through the native entry points (native_entry.h); everything else is read
// and written on the GL thread. Work crosses over only through the engine's
// run-on-GL-thread queue, whose hand-off orders the writes; no lock is taken.
// Save workers touch only their own image and texts.
// Lifetime: constructed during static initialisation, never destroyed before
// the process exits. Its one-shot decode is scheduled with &os as target.
extern osSupport os;
