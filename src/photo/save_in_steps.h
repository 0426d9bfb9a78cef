// WorkingPhoto::resultToSave in steps, for a caller that draws frames
// while it works: the editor's save keeps its wait indicator turning while
// a large photo is opened again and rendered at its opened size.
//
// | step   | work                                                          |
// |--------|---------------------------------------------------------------|
// | first  | the working layers go; the photo is opened at its opened size |
// |        | (in one piece: a decode cannot be cut); without adjustments   |
// |        | that is the result                                            |
// | next   | tiles of the full-size render (FullSizeRender) until `seconds`|
// |        | have passed                                                   |
// | last   | the rendered picture; on a failure the working result, drawn  |
// |        | and read back as resultToSave does                            |
//
// Only for photos whose save does not read the working result back
// (!savesWorkingResult): start() refuses the others, whose read-back is
// quick. The result is byte for byte resultToSave's, for the adjustment
// values at start(): each step works with them, whatever the model holds
// between steps.
//
// GL thread only. `photo` and `engine` must outlive the job.
#pragma once
#include <memory>
#include <vector>

#include "engine/image.h"
#include "gpu/full_size_render.h"
#include "photo/working_photo.h"

namespace photo {

class SaveInSteps {
 public:
  static std::unique_ptr<SaveInSteps> start(const WorkingPhoto& photo, ProcessImage& engine);
  // true once take() has the result (which may be null, as resultToSave's).
  bool step(double seconds);
  bool done() const { return done_; }
  std::unique_ptr<eng::Image> take() { return std::move(result_); }

 private:
  SaveInSteps(const WorkingPhoto& photo, ProcessImage& engine) : photo_(photo), engine_(engine) {}
  void fallBack();

  const WorkingPhoto& photo_;
  ProcessImage& engine_;
  std::vector<float> values_;  // every item's value at start()
  bool opened_ = false, done_ = false;
  std::unique_ptr<eng::Image> full_;       // the photo at its opened size, while rendered
  std::unique_ptr<FullSizeRender> render_;  // reads full_; goes first
  std::unique_ptr<eng::Image> result_;
};

}  // namespace photo
