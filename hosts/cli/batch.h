// Many photos at once: `orvella fix PHOTO... -d OUTDIR` and
// `orvella resize IN... -d OUTDIR --long-side N`. Each photo gets exactly
// the work the command does to a single one (photo_steps.h), so its output
// is the same byte for byte; only the threads it runs on differ.
//
// | thread            | fix                                     | resize        |
// |-------------------|-----------------------------------------|---------------|
// | N batch workers   | read, decode, turn upright, reduce      | all of it     |
// | the GL thread     | upload, adjust, execute, read back      | -             |
// | the save workers  | scale back, encode, write (the bridge)  | -             |
//
// For resize, N is half the number of cores (each photo's resampling has
// threads of its own). For fix, the GL thread is the one that cannot be
// doubled: photos are opened only as far ahead of it as keeps it busy
// (one more each time it finds none waiting, at most two, so N is two),
// and at most two are with the save workers, so memory follows the speed
// of the GL thread rather than the length of the batch or the number of
// cores. The GL thread keeps one ProcessImage for the batch
// (ProcessImage::reuse): the shader registry is loaded once, and the
// render targets stay while the photos have one size. A reduced photo whose save reads it at its
// opened size (no adjustment, or pointwise ones only) keeps that picture
// from the worker's decode, so nothing is decoded twice.
//
// Names: OUTDIR/<input's stem><input's extension when it is .jpg, .jpeg or
// .png, otherwise .jpg>. A name that is taken, on disk or by an earlier
// photo of the same batch, gets "-1", "-2" ... before its extension; no
// file is ever replaced. OUTDIR is made when missing (its parent must
// exist).
//
// Output: every written path on stdout as it is written. On stderr, per
// photo "[k/n] NAME 0.8 s" (on a terminal one line redrawn in place with
// "\r"; otherwise one line each), "[k/n] NAME failed: WHY" for a photo that
// failed (the batch goes on), and a summary at the end.
//
// Exit: 0 every photo written; otherwise 1 when a photo failed for another
// reason than its input (processing, saving), else 2 (inputs that cannot
// be used). An adjustment value no slider can show stops the batch at its
// first photo with 2.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "hosts/cli/photo_steps.h"

// Whether -o / -d fit the number of photos (one photo takes either, several
// need -d); otherwise false after a message on stderr.
bool batchRequestChecked(size_t photos, const std::string& out, const std::string& outDir);

int batchFix(const std::vector<std::string>& photos, const std::string& outDir, const Adjustments& adjustments,
             const SaveFlags& flags);
int batchResize(const std::vector<std::string>& photos, const std::string& outDir, const ResizeSettings& settings);
