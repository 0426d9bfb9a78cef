#include "photo/working_photo.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>

#include "bridge/memory.h"
#include "engine/log.h"
#include "engine/object.h"
#include "gpu/full_size_render.h"
#include "gpu/process_image.h"
#include "image/open_upright.h"

namespace photo {

WorkingPhoto::WorkingPhoto() { os.setPhotoOwner(this); }

WorkingPhoto::~WorkingPhoto() {
  if (ahead_ && ahead_->thread.joinable()) ahead_->thread.join();
  finishOpening();
  if (os.photoOwner() == this) os.setPhotoOwner(nullptr);
  if (os.loadedImage == picture_.get()) os.loadedImage = nullptr;
}

namespace {

std::unique_ptr<eng::Image> copyOf(const eng::Image& picture) {
  auto copy = std::make_unique<eng::Image>();
  copy->initWithRaw(picture.data(), picture.width(), picture.height(), picture.channels());
  return copy;
}

}  // namespace

void WorkingPhoto::keep(std::unique_ptr<eng::Image> picture) {
  // The opening thread may still write the picture that goes.
  if (picture_) finishOpening();
  reduced_ = false;
  fullSize_ = std::vector<uint8_t>();
  fullPicture_.reset();
  picture_ = std::move(picture);
  os.loadedImage = picture_.get();
}

void WorkingPhoto::openAhead(std::vector<uint8_t> bytes) {
  if (ahead_ && ahead_->thread.joinable()) ahead_->thread.join();
  ahead_ = std::make_unique<OpenedAhead>();
  ahead_->bytes = std::move(bytes);
  ahead_->reading = ahead_->bytes.data();
  ahead_->readingLength = ahead_->bytes.size();
  OpenedAhead* ahead = ahead_.get();
  ahead_->thread = std::thread([ahead] {
    auto ready = [ahead](UprightPhoto photo, std::shared_ptr<eng::RowGate> rows) {
      std::lock_guard<std::mutex> lock(ahead->mutex);
      if (ahead->ready) return;
      ahead->opened = std::move(photo);
      ahead->rows = std::move(rows);
      ahead->ready = true;
      ahead->readyChanged.notify_all();
    };
    UprightPhoto whole = openUprightAsRowsCome(ahead->reading, ahead->readingLength, ready, &ahead->bytesSpent);
    ready(std::move(whole), nullptr);
    // Once the delivery has compared them, the bytes left here (a copy of
    // the delivered ones, or those dropEncoded handed back while the rows
    // came) are not read again.
    std::vector<uint8_t> spent;
    std::lock_guard<std::mutex> lock(ahead->mutex);
    if (ahead->compared) spent.swap(ahead->bytes);
  });
}

const std::vector<uint8_t>& WorkingPhoto::bytesOpenedAhead() const {
  static const std::vector<uint8_t> none;
  return ahead_ ? ahead_->bytes : none;
}

std::vector<uint8_t> WorkingPhoto::takeBytesOpenedAhead() {
  std::vector<uint8_t> taken;
  if (!ahead_) return taken;
  std::lock_guard<std::mutex> lock(ahead_->mutex);
  taken.swap(ahead_->bytes);
  return taken;
}

void WorkingPhoto::finishOpening() const {
  if (!opening_) return;
  opening_->thread.join();
  opening_.reset();
}

std::shared_ptr<eng::RowGate> WorkingPhoto::rowsComing() const { return opening_ ? opening_->rows : nullptr; }

void WorkingPhoto::openDelivered(std::vector<uint8_t>& bytes) {
  keep(nullptr);
  finishOpening();
  // The bytes stay with the photo (the session store keeps them on disk);
  // the bridge's buffer is emptied as before, so nothing is held twice.
  encoded_ = std::move(bytes);
  bytes.clear();
  bytes.shrink_to_fit();
  auto report = [](const UprightPhoto& stored) {
    if (stored.exifCode != 0) {
      std::printf("Error parsing EXIF: code %d\n", stored.exifCode);
      std::fflush(stdout);
    }
    eng::log("Orientation: %d\n", int(stored.exif.Orientation));
    logMemoryUsage("loadImageFromData beforeRotate");
  };
  UprightPhoto opened;
  std::unique_ptr<OpenedAhead> ahead = std::move(ahead_);
  if (ahead) {
    std::unique_lock<std::mutex> lock(ahead->mutex);
    ahead->readyChanged.wait(lock, [&] { return ahead->ready; });
  }
  // The same bytes: the very buffer the thread reads, taken over for the
  // delivery, or an equal copy (both threads only read the bytes until the
  // delivery has compared them).
  const bool taken = ahead && ahead->bytes.empty() && ahead->readingLength > 0;
  if (ahead && (taken ? encoded_.data() == ahead->reading && encoded_.size() == ahead->readingLength
                      : ahead->bytes == encoded_)) {
    {
      std::lock_guard<std::mutex> lock(ahead->mutex);
      ahead->compared = true;
    }
    opened = std::move(ahead->opened);
    report(opened);
    // Its rows still come: the thread goes on with the picture.
    if (ahead->rows) {
      eng::log("loadImageFromData: the rows still come");
      opening_ = std::move(ahead);
    }
  } else {
    if (ahead) ahead->thread.join();
    ahead.reset();
    opened = openUpright(encoded_.data(), encoded_.size(), report);
  }
  if (ahead) ahead->thread.join();
  ahead.reset();
  logMemoryUsage("loadImageFromData afterRotate");
  const int w = opened.width(), h = opened.height();
  keepOpened(std::move(opened), w, h);
}

void WorkingPhoto::adoptOpened(UprightPhoto opened, int openedWidth, int openedHeight,
                               std::unique_ptr<eng::Image> fullSize) {
  // No bytes came with it: the last photo's must not stay as its own.
  dropEncoded();
  keepOpened(std::move(opened), openedWidth, openedHeight);
  if (fullSize && fullSize->hasPixels() && picture_ && picture_->hasPixels() &&
      (picture_->width() < openedWidth || picture_->height() < openedHeight)) {
    fullPicture_ = std::move(fullSize);
    reduced_ = true;
  }
}

std::unique_ptr<eng::Image> WorkingPhoto::adoptFinished(UprightPhoto finished, int openedWidth, int openedHeight) {
  dropEncoded();
  keepOpened(std::move(finished), openedWidth, openedHeight);
  std::unique_ptr<eng::Image> result = std::move(picture_);
  keep(nullptr);
  return result;
}

void WorkingPhoto::keepOpened(UprightPhoto opened, int openedWidth, int openedHeight) {
  os.exifInfo = opened.exif;
  os.photoMetadata = std::move(opened.metadata);
  os.maxSide = std::max(openedWidth, openedHeight);
  os.openedWidth = openedWidth;
  os.openedHeight = openedHeight;
  keep(std::move(opened.image));
}

void WorkingPhoto::dropEncoded() {
  // Bytes the opening thread still reads go back to it, which lets go of
  // them once the last row is in (or they go when it is joined); a copy of
  // the bytes it reads just goes, since it holds its own. Either way only
  // the thread reads its bytes from now on, so the memory of the ones it
  // has read goes back to the system as it reads.
  if (opening_ && !encoded_.empty()) {
    std::lock_guard<std::mutex> lock(opening_->mutex);
    if (opening_->bytes.empty()) opening_->bytes = std::move(encoded_);
    opening_->bytesSpent.store(true, std::memory_order_release);
  }
  // Moved, not copied: the bytes are never held twice.
  if (reduced_ && !encoded_.empty()) fullSize_ = std::move(encoded_);
  encoded_.clear();
  encoded_.shrink_to_fit();
}

eng::Image* WorkingPhoto::useAppPicture(const std::string& name) {
  dropEncoded();
  auto picture = std::make_unique<eng::Image>();
  picture->initWithFile(name);
  keep(std::move(picture));
  return picture_.get();
}

eng::Image* WorkingPhoto::keepIfNone(std::unique_ptr<eng::Image> picture) {
  if (!picture_ || !picture_->hasPixels()) {
    dropEncoded();
    keep(std::move(picture));
  }
  return picture_.get();
}

eng::Image* WorkingPhoto::reduce(int orientation) {
  // resize() takes the picture over and hands back the same one or a
  // reduced copy. A picture already reduced stays so, with its bytes. One
  // whose rows still come is reduced as they come; the opening thread is
  // joined once the reduction has read the last (or, not reduced, before
  // the picture is handed on).
  const bool wasReduced = reduced_;
  std::vector<uint8_t> fullSize = std::move(fullSize_);
  std::unique_ptr<eng::Image> fullPicture = std::move(fullPicture_);
  std::shared_ptr<eng::RowGate> rows = rowsComing();
  keep(std::unique_ptr<eng::Image>(ProcessImage::resize(picture_.release(), orientation, std::move(rows))));
  finishOpening();
  reduced_ = wasReduced ||
             (picture_ && picture_->hasPixels() &&
              (picture_->width() < os.openedWidth || picture_->height() < os.openedHeight) &&
              !encoded_.empty());
  if (reduced_) {
    fullSize_ = std::move(fullSize);
    fullPicture_ = std::move(fullPicture);
  }
  // The full-size picture is gone when it was reduced: its pages go back
  // now rather than stay resident for the rest of the run.
  malloc_trim(0);
  return picture_.get();
}

std::unique_ptr<eng::Image> WorkingPhoto::readBack(const ProcessImage& engine) {
  std::unique_ptr<eng::Image> result(engine.getImage());
  // The layers hold nothing between executions; the save's full-size
  // buffers come next.
  ProcessImage::releaseScratchLayers();
  return result;
}

std::unique_ptr<eng::Image> WorkingPhoto::openFull() const {
  finishOpening();
  if (!keepsFullSize()) return picture_ ? copyOf(*picture_) : nullptr;
  // The adopted picture goes to the save that asks for it (a batch saves
  // each photo once), rather than being copied beside itself.
  if (fullPicture_) return std::move(fullPicture_);
  const std::vector<uint8_t>& bytes = encoded_.empty() ? fullSize_ : encoded_;
  UprightPhoto opened = openUpright(bytes.data(), bytes.size());
  return std::move(opened.image);
}

bool WorkingPhoto::savesWorkingResult(const ProcessImage& engine) const {
  const bool hasPhoto = picture_ && picture_->hasPixels();
  return !(hasPhoto && (!engine.anyAdjustment() || (keepsFullSize() && engine.pointwiseOnly())));
}

std::unique_ptr<eng::Image> WorkingPhoto::resultToSave(ProcessImage& engine) const {
  finishOpening();
  if (!savesWorkingResult(engine)) {
    // The working layers go before the full-size picture comes.
    ProcessImage::releaseScratchLayers();
    std::unique_ptr<eng::Image> full = openFull();
    if (full && full->hasPixels()) {
      if (!engine.anyAdjustment()) {
        // Nothing to change: the passes' colour-layout round trip would only
        // cost the photo a few levels.
        eng::log("resultToSave: the photo as opened, %d x %d", full->width(), full->height());
        return full;
      }
      if (eng::Image* rendered = engine.renderFullSizeInPlace(*full)) {
        eng::log("resultToSave: rendered at %d x %d", rendered->width(), rendered->height());
        return std::unique_ptr<eng::Image>(rendered);
      }
    }
    // Logged where it failed; the working copy scaled up still saves the
    // look, once it is drawn (the caller need not have executed).
    engine.execute();
  }
  return readBack(engine);
}

const eng::Image* WorkingPhoto::standIn() {
  static const eng::Image picture = [] {
    const uint8_t grey[3] = {128, 128, 128};
    eng::Image p;
    p.initWithRaw(grey, 1, 1, 3);
    return p;
  }();
  return &picture;
}

bool WorkingPhoto::needsWorkingCopy(const ProcessImage& engine) const {
  if (!picture_ || !picture_->hasPixels()) return true;
  if (!engine.anyAdjustment()) return false;
  // Whether the picture is, or reduce() would make it, a reduction whose
  // bytes are kept.
  const int side = ProcessImage::workingSide();
  const bool wouldKeepFullSize =
      reduced_ ? keepsFullSize() : (picture_->width() > side || picture_->height() > side) && !encoded_.empty();
  return !(wouldKeepFullSize && engine.pointwiseOnly());
}

namespace {

// The engine's textures and targets (all but the displayed one) and the
// render's tiles were made since the last frame, so the autorelease pool
// still holds them: it lets go now instead of at the end of the frame.
// Nothing made since that frame is used again before it.
void releaseEngineMemory(ProcessImage& engine) {
  engine.releaseGLResources();
  eng::AutoreleasePool::drain();
  // The driver holds the last draw's source until a finished next draw,
  // which the scratch layers' release makes (no layer is left to release).
  ProcessImage::releaseScratchLayers();
}

}  // namespace

std::function<void()> WorkingPhoto::releaseOnceUploaded(const ProcessImage& engine) {
  if (!savesWorkingResult(engine)) return nullptr;
  return [this] {
    keep(std::make_unique<eng::Image>());
    dropEncoded();
    // The allocator keeps freed pages otherwise (image.h raises its
    // thresholds), and the render targets come next.
    malloc_trim(0);
  };
}

std::unique_ptr<eng::Image> WorkingPhoto::resultToSaveOnly(ProcessImage& engine, int orientation) {
  finishOpening();
  std::unique_ptr<eng::Image> result;
  if (reduced_ && !needsWorkingCopy(engine)) {
    // Reduced before its values were known (a batch's worker) and never
    // uploaded: the engine holds the stand-in. What resultToSave does,
    // except that a full-size render that fails draws the reduced copy
    // rather than reading the stand-in back.
    ProcessImage::releaseScratchLayers();
    std::unique_ptr<eng::Image> full = openFull();
    if (full && full->hasPixels() && !engine.anyAdjustment()) {
      eng::log("resultToSave: the photo as opened, %d x %d", full->width(), full->height());
      result = std::move(full);
    } else if (full && full->hasPixels()) {
      if (eng::Image* rendered = engine.renderFullSizeInPlace(*full)) {
        eng::log("resultToSave: rendered at %d x %d", rendered->width(), rendered->height());
        result.reset(rendered);
      }
    }
    if (!result) {
      full.reset();
      engine.setImage(picture_.get(), 0, 0, 0, 0);
      result = readBack(engine);
    }
  } else if (reduced_ || needsWorkingCopy(engine)) {
    // Reading back needs only the displayed target.
    if (savesWorkingResult(engine)) {
      releaseEngineMemory(engine);
      // The targets' memory is free in the heap but still resident, and the
      // read-back may be handed a free block whose pages went back earlier
      // (the decoded photo's): it would then touch 24 MB more at 12 MP.
      // Given back now, the read-back's pages are the only new ones.
      malloc_trim(0);
    }
    result = resultToSave(engine);
  } else if (!engine.anyAdjustment()) {
    eng::log("resultToSave: the photo as opened, %d x %d", picture_->width(), picture_->height());
    result = std::move(picture_);
  } else {
    // Drawn over the picture itself: the bytes it was opened from are not
    // read again, and go before the render's tiles are made.
    dropEncoded();
    if (eng::Image* rendered = engine.renderFullSizeInPlace(*picture_)) {
      eng::log("resultToSave: rendered at %d x %d", rendered->width(), rendered->height());
      result.reset(rendered);
    } else {
      // Logged where it failed. The working copy scaled up still saves the
      // look: setImage keeps the engine's values and executes.
      engine.setImage(reduce(orientation), 0, 0, 0, 0);
      result = readBack(engine);
    }
  }
  releaseAfterSaveOnly(engine);
  return result;
}

void WorkingPhoto::releaseAfterSaveOnly(ProcessImage& engine) {
  releaseEngineMemory(engine);
  // Nothing is shown: the displayed target goes too, and the driver lets go
  // of all of them now rather than at a next draw.
  ProcessImage::releaseDisplayedStorage();
  keep(nullptr);
  dropEncoded();
}

bool WorkingPhoto::saveOnly(ProcessImage& engine, int orientation, const std::string& fileName,
                            const std::string& folder, osSupport::OnSave onSave) {
  // The case of resultToSaveOnly that draws over the picture itself.
  const bool drawnOverItself = !reduced_ && !needsWorkingCopy(engine) && engine.anyAdjustment() && picture_ &&
                               picture_->channels() == 3;
  std::unique_ptr<FullSizeRender> render;
  if (drawnOverItself) {
    dropEncoded();
    // Each tile waits for its rows when they are still being decoded.
    render = FullSizeRender::startInPlace(engine, *picture_, 0, rowsComing());
  }
  if (!render) {
    std::unique_ptr<eng::Image> result = resultToSaveOnly(engine, orientation);
    if (!result) return false;
    save(std::move(result), fileName, folder, std::move(onSave));
    return true;
  }
  const int width = picture_->width(), height = picture_->height();
  std::shared_ptr<eng::RowGate> rows = render->rowGate();
  // The worker owns the picture from now on and frees it only once the
  // gate settles; the render goes on drawing over it.
  std::unique_ptr<eng::Image> drawing = std::move(picture_);
  keep(nullptr);
  save(std::move(drawing), fileName, folder, std::move(onSave), rows);
  while (!render->step(1e9)) {
  }
  render.reset();
  eng::log("resultToSave: rendered at %d x %d", width, height);
  releaseAfterSaveOnly(engine);
  return true;
}

void WorkingPhoto::save(std::unique_ptr<eng::Image> result, const std::string& fileName, const std::string& folder,
                        osSupport::OnSave onSave, std::shared_ptr<eng::RowGate> rows) {
  os.saveImage(std::move(result), fileName, folder, std::move(onSave), std::move(rows));
}

WorkingPhoto& working() {
  // Made after the bridge, so it is gone before the bridge at exit.
  static WorkingPhoto instance;
  return instance;
}

}  // namespace photo
