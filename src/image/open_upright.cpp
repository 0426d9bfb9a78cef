/*
 * Decodes photo bytes and joins the pixels with the photo's EXIF record and metadata, by two
 * routes. openUpright finishes decoding before it turns the picture. openUprightAsRowsCome gives
 * the picture away while rows are still arriving, and falls back to openUpright when that cannot
 * work.
 */
#include "image/open_upright.h"

#include "image/orientation.h"

UprightPhoto openUpright(const uint8_t* bytes, size_t length,
                         const std::function<void(const UprightPhoto&)>& bytesRead) {
  UprightPhoto photo;
  photo.image = std::make_unique<eng::Image>();
  photo.image->initWithEncoded(bytes, length);
  // Read before the turn, which may swap the sides: 4000x3000 with orientation 6 ends as
  // 3000x4000, while storedWidth stays 4000.
  photo.storedWidth = photo.image->width();
  photo.storedHeight = photo.image->height();
  photo.storedChannels = photo.image->channels();
  photo.exifCode = readExifInfo(photo.exif, bytes, length);
  photo.metadata = readPhotoMetadata(bytes, length);
  if (bytesRead) bytesRead(photo);
  // exifRotateImage takes its input over and may hand back the same object.
  photo.image.reset(exifRotateImage(photo.image.release(), photo.exif.Orientation));
  return photo;
}

UprightPhoto openUprightAsRowsCome(const uint8_t* bytes, size_t length, const RowsComing& firstRows,
                                   const std::atomic<bool>* bytesSpent) {
  UprightPhoto photo;
  photo.exifCode = readExifInfo(photo.exif, bytes, length);
  const int orientation = photo.exif.Orientation;
  if ((orientation >= 2 && orientation <= 8) || eng::codec::sniff(bytes, length) != eng::ImageFormat::Jpeg)
    return openUpright(bytes, length);
  photo.metadata = readPhotoMetadata(bytes, length);
  photo.image = std::make_unique<eng::Image>();
  // The callback moves photo away while the decoder is still filling this object, so the receiver
  // must keep the image alive until decoding ends.
  eng::Image* picture = photo.image.get();
  bool handedOver = false;
  picture->initWithEncodedAsRowsCome(
      bytes, length,
      [&](std::shared_ptr<eng::RowGate> rows) {
        photo.storedWidth = picture->width();
        photo.storedHeight = picture->height();
        photo.storedChannels = picture->channels();
        handedOver = true;
        firstRows(std::move(photo), std::move(rows));
      },
      bytesSpent);
  if (handedOver) return UprightPhoto();
  // Nothing decoded: a picture without pixels, as openUpright gives.
  return photo;
}
