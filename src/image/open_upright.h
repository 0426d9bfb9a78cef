// Opening a photo: encoded bytes in, an upright picture out, with what the
// photo says about itself. Every place that opens a user's photo (the hand-
// over of a delivered photo, `orvella info`, `orvella resize`) goes through
// here, so a photo looks the same to all of them.
//
// | step | what                                                         |
// |------|--------------------------------------------------------------|
// | 1    | decode the JPEG or PNG (the engine's codecs)                 |
// | 2    | read the EXIF record (readExifInfo) and the metadata          |
// | 3    | `bytesRead` runs: the bytes are not touched after this       |
// | 4    | turn and mirror by the EXIF orientation (exifRotateImage)    |
//
// Bytes that do not decode still go through every step and give a picture
// without pixels (width and height 0); the EXIF result code says why when
// the bytes are not a photo at all.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/image.h"
#include "image/exif.h"
#include "image/photo_metadata.h"

struct UprightPhoto {
  std::unique_ptr<eng::Image> image;  // never null; no pixels when the bytes did not decode
  EXIFInfo exif;
  int exifCode = 0;  // readExifInfo's result: 0, 1982 .. 1985
  PhotoMetadata metadata;
  // As stored in the file, before the orientation was applied.
  int storedWidth = 0, storedHeight = 0, storedChannels = 0;

  bool decoded() const { return image && image->hasPixels(); }
  int width() const { return image ? image->width() : 0; }
  int height() const { return image ? image->height() : 0; }
};

// `bytesRead` (may be empty) is called between steps 2 and 4 with the photo
// as decoded, not yet turned: a caller may free the bytes there, so that
// the encoded file and the turned copy are never in memory together, and
// log what it wants to about the record.
UprightPhoto openUpright(const uint8_t* bytes, size_t length,
                         const std::function<void(const UprightPhoto&)>& bytesRead = {});

// openUpright for a reader that takes the rows as they come. A JPEG that
// needs no turn (no orientation, or 1) is decoded straight into its
// picture: once the first rows are in, `firstRows` runs on this thread
// with the photo (its record and metadata read, its picture at full size
// with the rest of the rows still to come) and the gate its rows pass, and
// this returns once every row is in, with an empty photo (no picture).
// Any other photo, and one that does not decode, is opened as openUpright
// opens it and returned, and `firstRows` never runs. The bytes must stay
// until this returns; once `bytesSpent` is set, the decoder gives the
// memory of those it has read back as it goes (Image::initWithEncodedAsRowsCome).
using RowsComing = std::function<void(UprightPhoto photo, std::shared_ptr<eng::RowGate> rows)>;
UprightPhoto openUprightAsRowsCome(const uint8_t* bytes, size_t length, const RowsComing& firstRows,
                                   const std::atomic<bool>* bytesSpent = nullptr);
