// The work `fix` and `resize` do to one photo, shared by the commands on a
// single photo and by the batch (batch.h), so a photo comes out the same,
// byte for byte, whichever way it went.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "bridge/os_support.h"
#include "engine/image.h"
#include "hosts/common/preset.h"
#include "hosts/common/save_flags.h"

class ProcessImage;

// --- fix (cmd_fix.cpp) ---

// Whether every name is an adjustment; otherwise the valid names are
// printed on stderr after "orvella fix: unknown adjustment ...".
bool adjustmentNamesKnown(const Adjustments& adjustments);

// Wall-clock marks of the GL work on one photo.
struct FixMarks {
  int64_t reduced = 0, uploaded = 0, processed = 0, readBack = 0;
};

// The working photo (photo::working(), just opened) as the editor works on
// it: reduced, given to a new ProcessImage, adjusted, executed and read
// back; or, when the save does not read a working copy, saved as opened or
// rendered at its own size (WorkingPhoto::resultToSaveOnly). Null when a
// step failed, with `error` set and `exitCode` 2 (a value its slider cannot
// show) or 1 (nothing to read back). With `reuseEngine` (a batch) the
// ProcessImage of the last photo takes this one (ProcessImage::reuse): the
// same result, without loading the shader registry again. GL thread.
std::unique_ptr<eng::Image> processWorkingPhoto(const Adjustments& adjustments, FixMarks& marks, int& exitCode,
                                                std::string& error, bool reuseEngine = false);
// processWorkingPhoto up to its last step: the engine with the values, the
// working copy executed when the save reads one; the caller then takes the
// result (WorkingPhoto::resultToSaveOnly, or saveOnly, which saves it too).
// Null as processWorkingPhoto, with `error` and `exitCode` set.
ProcessImage* prepareWorkingPhoto(const Adjustments& adjustments, FixMarks& marks, int& exitCode, std::string& error,
                                  bool reuseEngine = false);

// Hands the processed photo to the save worker with the save flags; it
// writes <save base><folder>/<fileName>, never over a file, and `onSave`
// gets the gallery URI ("" when nothing was written) on the GL thread.
void saveProcessed(std::unique_ptr<eng::Image> result, const SaveFlags& flags, const std::string& fileName,
                   const std::string& folder, osSupport::OnSave onSave);
// The save flags as the next save takes them (saveProcessed sets them too).
void useSaveFlags(const SaveFlags& flags);

// --- resize (cmd_resize.cpp) ---

struct ResizeSettings {
  long longSide = 0;
  std::string filter = "lanczos3";
  SaveFlags saveFlags;
};

struct ResizeOutcome {
  int inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
  long ms = 0;
  std::string written;  // where the photo went
  std::string error;    // why it failed, for "orvella resize: <error>"
};

// Reads `in`, turns it upright, resamples it and writes `out` (PNG for .png,
// JPEG otherwise) with its metadata, or a free name beside it when `out` is
// taken (never over a file). Returns the exit code (0, 1 not
// written, 2 unusable input) and prints nothing: `outcome.error` says why it
// failed. Any thread.
int resizePhoto(const std::string& in, const std::string& out, const ResizeSettings& settings, ResizeOutcome& outcome);
