/*
 * Takes the stored size before orientation is applied, because a quarter turn swaps width and
 * height.
 */
#include "image/open_upright.h"

#include "image/orientation.h"

UprightPhoto openUpright(const uint8_t* bytes, size_t length,
                         const std::function<void(const UprightPhoto&)>& bytesRead) {
  UprightPhoto photo;
  photo.image = std::make_unique<eng::Image>();
  photo.image->initWithEncoded(bytes, length);
  photo.storedWidth = photo.image->width();
  photo.storedHeight = photo.image->height();
  photo.storedChannels = photo.image->channels();
  photo.exifCode = readExifInfo(photo.exif, bytes, length);
  photo.metadata = readPhotoMetadata(bytes, length);
  // Calling an empty std::function would throw, hence the test. Nothing below reads bytes, so the
  // callback may free them.
  if (bytesRead) bytesRead(photo);
  // exifRotateImage takes its input over and may hand back the same object.
  photo.image.reset(exifRotateImage(photo.image.release(), photo.exif.Orientation));
  return photo;
}
