#include "bridge/os_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "bridge/host_call.h"
#include "bridge/memory.h"
#include "engine/clock.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/timers.h"
#include "engine/user_defaults.h"
#include "image/resize.h"

osSupport os;

namespace {

using bridge::HostCall;

// Names tried for a save, in order: "name.jpg", "name-1.jpg", "name-2.jpg" ...
std::string candidateName(const std::string& stem, const std::string& ext, int k) {
  return k == 0 ? stem + ext : stem + "-" + std::to_string(k) + ext;
}

constexpr int kMaxNameTries = 10000;

bool flushToDisk(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Writes `image` into `dir` under `fileName`, or the first free variant of it,
// and returns the full path; "" (after one log line) when nothing was written.
// The picture is complete before it has a visible name: it goes to a hidden
// temporary file first, and that is then linked to the final name, which
// fails instead of replacing a file that appeared meanwhile.
std::string writeWithoutOverwrite(const std::function<bool(const std::string& path)>& write, const std::string& dir,
                                  const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : fileName.substr(dot);

  static std::atomic<unsigned> serial{0};
  // The extension stays last: the writer picks the format from it.
  std::string temp = dir + "." + stem + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ext;
  if (!write(temp)) {
    eng::log("osSaveImage could not write %s", temp.c_str());
    ::unlink(temp.c_str());
    return "";
  }
  if (!flushToDisk(temp)) {
    eng::log("osSaveImage could not flush %s: %s", temp.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
    return "";
  }
  for (int k = 0; k < kMaxNameTries; ++k) {
    std::string path = dir + candidateName(stem, ext, k);
    if (::link(temp.c_str(), path.c_str()) == 0) {
      ::unlink(temp.c_str());
      return path;
    }
    if (errno == EEXIST) continue;
    // File systems without hard links: check, then rename. Only another
    // writer racing for the very same name could slip in between.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EMLINK) {
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0) continue;
      if (::rename(temp.c_str(), path.c_str()) == 0) return path;
    }
    eng::log("osSaveImage could not name %s: %s", path.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
    return "";
  }
  eng::log("osSaveImage found no free name for %s in %s", fileName.c_str(), dir.c_str());
  ::unlink(temp.c_str());
  return "";
}

// The writer picks the format from the extension.
bool isPngName(const std::string& fileName) {
  std::string ext = fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : "";
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// The encoder's settings and the photo's metadata made to fit the saved picture.
eng::codec::EncodeOptions encodeOptionsFor(int width, int height, const std::string& fileName,
                                           const PhotoMetadata& metadata, const osSupport::SaveSettings& settings) {
  eng::codec::EncodeOptions options;
  options.quality = settings.quality;
  options.chroma444 = settings.chroma444;
  SaveMetadata save{width, height, settings.stripLocation, settings.stripMetadata};
  addSavedMetadata(metadata, save, isPngName(fileName), options);
  return options;
}

}  // namespace

osSupport::osSupport() {
  defaultBeforeSelect = [] {};
  defaultOnSelect = [this](eng::Image*, EXIFInfo, long) { pendingImageReload = true; };
  defaultOnSave = [](std::string) {};
  defaultOnTextInput = [](std::string, int) {};
  defaultOnSelectVideo = [](std::string, long) {};
  defaultOnDone = [](std::vector<std::string>) {};
  defaultOnExportDone = [](bool) {};
  _onSelect = defaultOnSelect;
}

osSupport::~osSupport() = default;

void osSupport::shareImage(const std::string& path, OnExportDone onDone) {
  (void)onDone;
  bridge::callHost<HostCall::osShareImage>(path);
}

void osSupport::gotoURL(const std::string& url) {
  bridge::callHost<HostCall::osGotoURL>(url);
}

void osSupport::showInterstitial() {
  bridge::callHost<HostCall::showInterstitial>();
}

void osSupport::restartActivity() { bridge::callHost<HostCall::restartActivity>(); }

std::string osSupport::getLanguageCode() { return bridge::callHost<HostCall::getLanguageCode>(); }

std::string osSupport::getRegionCode() { return bridge::callHost<HostCall::getRegionCode>(); }

std::string osSupport::getDocPath() { return ""; }

int osSupport::getAdmobHeight() {
  eng::log("getAdmobHeight %d", admobHeight);
  return admobHeight;
}

void osSupport::captureImage(BeforeSelect beforeSelect, OnSelect onSelect) {
  _onSelect = onSelect;
  _beforeSelect = std::move(beforeSelect);
}

void osSupport::selectImage(BeforeSelect beforeSelect, OnSelect onSelect) {
  captureImage(std::move(beforeSelect), std::move(onSelect));
  bridge::callHost<HostCall::osSelectImage>();
}

void osSupport::loadImageFromData() {
  eng::Stage::instance().runOnGlThread([this] {
    if (pendingImageData.empty()) {
      // Reset before the call: a receiver may register the next request
      // from inside, and must not have it undone (nor be destroyed while it
      // runs).
      OnSelect receiver = std::move(_onSelect);
      _onSelect = defaultOnSelect;
      if (receiver) receiver(nullptr, exifInfo, 0);
      return;
    }
    scheduleDecode(eng::Stage::instance().frameCount());
  });
}

// The decode must not start before the frame that queued it has been drawn:
// that frame shows what _beforeSelect put on screen (the wait indicator).
// Queued tasks run before the scheduler within a frame, so a callback armed
// here could fire in this very frame; it then re-arms itself once.
void osSupport::scheduleDecode(unsigned long queuedInFrame) {
  eng::Timers::instance().scheduleOnce(this, "os.loadImageFromData", 0, [this, queuedInFrame](float) {
    if (eng::Stage::instance().frameCount() == queuedInFrame) {
      scheduleDecode(queuedInFrame);
      return;
    }
    decodePending();
  });
}

void osSupport::decodePending() {
  logMemoryUsage("loadImageFromData start");
  if (photoOwner_) {
    photoOwner_->openDelivered(pendingImageData);
  } else {
    eng::log("loadImageFromData: no owner for the photo; dropped");
    pendingImageData = std::vector<uint8_t>();
  }

  long elapsed = static_cast<long>((eng::clock::wallNanos() - actionStartTime) / 1000000);
  eng::log("loadImageFromData _onSelect");
  OnSelect receiver = std::move(_onSelect);
  _onSelect = defaultOnSelect;
  if (receiver) receiver(photoOwner_ ? loadedImage : nullptr, exifInfo, elapsed);
  logMemoryUsage("loadImageFromData end");
}

void osSupport::saveImage(std::unique_ptr<eng::Image> image, const std::string& fileName,
                          const std::string& folderName, OnSave onSave, std::shared_ptr<eng::RowGate> rows) {
  _onSave = std::move(onSave);
  // The target size is taken now, on the GL thread: a photo decoded while
  // the worker runs must not change the size of the one being saved.
  int targetWidth = openedWidth, targetHeight = openedHeight;
  SaveSettings settings = saveSettings;
  if (eng::UserDefaults::instance().getInt(kRemoveLocationKey, 0) != 0) settings.stripLocation = true;
  ++activeSaves_;
  std::thread([this, image = std::move(image), rows = std::move(rows), targetWidth, targetHeight, fileName,
               folderName, metadata = photoMetadata, settings]() mutable {
    runSave(std::move(image), std::move(rows), targetWidth, targetHeight, fileName, folderName, metadata, settings);
  }).detach();
}

void osSupport::runSave(std::unique_ptr<eng::Image> image, std::shared_ptr<eng::RowGate> rows, int targetWidth,
                        int targetHeight, std::string fileName, std::string folderName, PhotoMetadata metadata,
                        SaveSettings settings) {
  // A picture still being drawn is freed only once the GL thread is done
  // with it, whichever way the save ends.
  auto letGo = [&image, &rows] {
    if (rows) rows->waitSettled();
    image.reset();
  };
  // Rows are encoded as they come only into a photo of the picture's size.
  const bool atItsSize = image && image->width() == targetWidth && image->height() == targetHeight;
  if (rows) {
    if (!image || (!atItsSize && rows->waitFor(rows->rows()) < 0)) {
      eng::log("osSaveImage: the picture was not drawn to its end");
      letGo();
      finishSave("", "");
      return;
    }
  }
  // What the GL thread let go before the save (the scratch layers, the
  // full-size picture of the open) goes back to the system before the
  // full-size buffers of the save exist.
  malloc_trim(0);
  // A JPEG is encoded while the picture is brought back to its size, from a
  // ring of rows: the full-size picture never exists as a whole.
  std::unique_ptr<ResizeStream> stream;
  if (!rows && !isPngName(fileName)) stream = streamForSave(image, targetWidth, targetHeight);
  if (!stream) image.reset(resizeForSave(image.release(), targetWidth, targetHeight));
  if (!stream && !image) {
    // A partly filtered picture is not the photo: the save fails instead.
    eng::log("osSaveImage could not resize the photo to %d x %d", targetWidth, targetHeight);
    finishSave("", "");
    return;
  }
  const int savedWidth = stream ? stream->width() : image->width();
  const int savedHeight = stream ? stream->height() : image->height();
  eng::codec::EncodeOptions options = encodeOptionsFor(savedWidth, savedHeight, fileName, metadata, settings);
  options.rows = stream ? stream->rows() : atItsSize ? rows.get() : nullptr;
  // The picture drawn as it is saved is ours alone and goes right after
  // the write: each row's memory goes back once it is encoded.
  options.releaseRowsTaken = !stream && atItsSize && rows;
  auto write = [&](const std::string& path) {
    // A stream that stops short fails the encode: the rows never all came.
    if (stream) return eng::codec::writeJpegFile(stream->pixels(), savedWidth, savedHeight, 3, options, path);
    return image && image->hasPixels() && image->saveToFile(path, true, options);
  };
  std::string base = bridge::callHost<HostCall::getPathToSaveImage>();
  std::string dir = base + folderName + "/";
  std::string uri, path;
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    eng::log("osSaveImage could not create %s: %s", dir.c_str(), std::strerror(errno));
  } else {
    // Temporaries of saves whose process was killed never become photos.
    eng::files::removeStaleTemporaries(dir, ".part-");
    path = writeWithoutOverwrite(write, dir, fileName);
    // The picture is on disk: its memory is not needed for the gallery.
    stream.reset();
    letGo();
    if (!path.empty()) {
      eng::log("osSaveImage %s", path.c_str());
      uri = bridge::callHost<HostCall::saveImageToGalleryGetUri>(path);
      eng::log("osSaveImage %s", uri.c_str());
    }
  }
  letGo();
  finishSave(uri, path);
}

void osSupport::finishSave(const std::string& uri, const std::string& path) {
  eng::Stage::instance().runOnGlThread([this, uri, path] {
    lastSavedPath = uri.empty() ? "" : path;
    if (_onSave) _onSave(uri);
  });
  --activeSaves_;
}
