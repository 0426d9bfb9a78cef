#include "photo/save_in_steps.h"

#include <vector>

#include "engine/log.h"
#include "gpu/process_image.h"

namespace photo {

namespace {

// The values the save was asked with, in the model for the length of a
// step; the model's own come back after it.
class ValuesOfTheSave {
 public:
  ValuesOfTheSave(FixItems& items, const std::vector<float>& values) : items_(items) {
    for (size_t i = 0; i < items.items.size() && i < values.size(); ++i) {
      own_.push_back(items.items[i]->value);
      items.items[i]->value = values[i];
    }
  }
  ~ValuesOfTheSave() {
    for (size_t i = 0; i < own_.size(); ++i) items_.items[i]->value = own_[i];
  }

 private:
  FixItems& items_;
  std::vector<float> own_;
};

}  // namespace

std::unique_ptr<SaveInSteps> SaveInSteps::start(const WorkingPhoto& photo, ProcessImage& engine) {
  if (!engine.fixItems || photo.savesWorkingResult(engine)) return nullptr;
  std::unique_ptr<SaveInSteps> job(new SaveInSteps(photo, engine));
  for (const FixItems::Item* item : engine.fixItems->items) job->values_.push_back(item->value);
  return job;
}

void SaveInSteps::fallBack() {
  // Logged where it failed; the working copy scaled up still saves the
  // look, once it is drawn.
  render_.reset();
  full_.reset();
  engine_.execute();
  result_ = WorkingPhoto::readBack(engine_);
  done_ = true;
}

bool SaveInSteps::step(double seconds) {
  if (done_) return true;
  ValuesOfTheSave values(*engine_.fixItems, values_);
  if (!opened_) {
    opened_ = true;
    // The working layers go before the full-size picture comes.
    ProcessImage::releaseScratchLayers();
    full_ = photo_.openFull();
    if (!full_ || !full_->hasPixels()) {
      fallBack();
      return true;
    }
    eng::log("SaveInSteps: opened at %d x %d", full_->width(), full_->height());
    if (!engine_.anyAdjustment()) {
      eng::log("resultToSave: the photo as opened, %d x %d", full_->width(), full_->height());
      result_ = std::move(full_);
      done_ = true;
      return true;
    }
    render_ = FullSizeRender::startInPlace(engine_, *full_);
    if (!render_) fallBack();
    return done_;  // the decode was this step's work
  }
  if (!render_->step(seconds)) return false;
  result_ = render_->take();
  render_.reset();
  full_.reset();
  if (!result_) {
    fallBack();
    return true;
  }
  eng::log("resultToSave: rendered at %d x %d", result_->width(), result_->height());
  done_ = true;
  return true;
}

}  // namespace photo
