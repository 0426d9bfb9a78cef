/*
 * Fills an Image from encoded bytes, a file or plain pixels, and saves it as PNG or JPEG. The init
 * methods first reset the image, so a refused input leaves no trace of the previous picture. The
 * bytes themselves decide how to decode, through codec::sniff(), while the path's ending decides
 * how to save. A picture may still be arriving while it is used: a RowGate then tells how far its
 * rows have come, and PNG saving waits for all of them.
 */
#include "engine/image.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/row_gate.h"

namespace eng {
namespace {

// fclose() flushes what is still buffered, so a full disk may show only there; it is called first
// in the condition so that the file is closed even after a short write.
bool writeEncoded(const std::string& path, const std::vector<uint8_t>& encoded) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    log("Image: cannot open %s for writing: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  bool written = std::fwrite(encoded.data(), 1, encoded.size(), f) == encoded.size();
  written = (std::fclose(f) == 0) && written;
  if (!written) log("Image: writing %s failed: %s", path.c_str(), std::strerror(errno));
  return written;
}

// The signs are tested first, since a negative side would turn huge when made unsigned. The limit
// is 2^38 pixels, or 2^40 bytes at four channels, and the 64-bit product of two ints cannot
// overflow.
bool validShape(int width, int height, int channels) {
  return width > 0 && height > 0 && (channels == 3 || channels == 4) &&
         uint64_t(width) * uint64_t(height) <= (uint64_t(1) << 40) / 4;
}

// The caller must have four bytes at `p`: 00 00 01 90 gives 400. Each high byte is widened before
// its shift, as shifting a plain int could reach the sign bit.
uint32_t readBigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Case does not matter, so "A.PNG" counts. The cast is needed because tolower() is undefined for
// negative chars.
bool endsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

}  // namespace

namespace {

// Photos come and go at the same few sizes. By default the allocator maps
// every block over 32 MiB afresh and unmaps it when freed, so each decode
// pays for faulting in tens of megabytes of new pages. Keeping such blocks
// in the heap lets the next picture reuse warm pages; the price is that the
// process keeps its high-water mark of picture memory.
void keepLargePictureBlocks() {
  // A static's initialiser runs once even when several threads decode at the same time. The
  // settings apply to the whole process.
  static const bool done = [] {
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1024 << 20);
    return true;
  }();
  (void)done;
}

}  // namespace

// The fields are filled only after the decoder succeeds, so a failed decode leaves an empty image.
bool Image::initWithEncoded(const uint8_t* bytes, size_t length) {
  keepLargePictureBlocks();
  *this = Image();
  codec::Decoded d;
  ImageFormat format = codec::sniff(bytes, length);
  bool ok = false;
  switch (format) {
    case ImageFormat::Jpeg: ok = codec::decodeJpeg(bytes, length, d); break;
    case ImageFormat::Png: ok = codec::decodePng(bytes, length, d); break;
    case ImageFormat::Unknown:
      log("Image: %zu bytes are neither JPEG nor PNG", length);
      return false;
  }
  if (!ok) return false;
  pixels_ = std::move(d.pixels);
  width_ = d.width;
  height_ = d.height;
  channels_ = d.channels;
  format_ = format;
  return true;
}

// JPEG only; other data returns false with the image empty and nothing logged.
bool Image::initWithEncodedAsRowsCome(const uint8_t* bytes, size_t length,
                                      const std::function<void(std::shared_ptr<RowGate>)>& firstRows,
                                      const std::atomic<bool>* bytesSpent) {
  keepLargePictureBlocks();
  *this = Image();
  if (codec::sniff(bytes, length) != ImageFormat::Jpeg) return false;
  codec::Decoded d;
  // This picture is not touched once the first rows are out: only its
  // buffer is written, through the decoder's own pointer.
  auto handOver = [this, &firstRows](codec::Decoded& in, std::shared_ptr<RowGate> rows) {
    // The fields are set before firstRows() runs, so the receiver finds the size and the buffer in
    // place, though later rows are still to come.
    pixels_ = std::move(in.pixels);
    width_ = in.width;
    height_ = in.height;
    channels_ = in.channels;
    format_ = ImageFormat::Jpeg;
    firstRows(std::move(rows));
  };
  return codec::decodeJpegAsRowsCome(bytes, length, d, handOver, bytesSpent);
}

bool Image::initWithFile(const std::string& path) {
  std::vector<uint8_t> bytes = files::readBytes(path);
  // A missing file reads as empty too, and readBytes() has logged it by then.
  if (bytes.empty()) {
    *this = Image();
    return false;
  }
  return initWithEncoded(bytes.data(), bytes.size());
}

// Copies the pixels, so the caller keeps its buffer. Rows must follow each other without padding.
bool Image::initWithRaw(const uint8_t* pixels, int width, int height, int channels) {
  *this = Image();
  if (!pixels || !validShape(width, height, channels)) {
    log("Image: raw pixels %dx%d with %d channels refused", width, height, channels);
    return false;
  }
  // size_t comes first so that the product is not computed in int.
  pixels_.assign(pixels, pixels + size_t(width) * height * channels);
  width_ = width;
  height_ = height;
  channels_ = channels;
  return true;
}

// Takes the buffer over without a copy. The size must match exactly: 2 x 2 with 4 channels needs
// 16 bytes. A refused buffer is not moved from and stays with the caller.
bool Image::initWithBuffer(PixelBytes&& pixels, int width, int height, int channels) {
  *this = Image();
  if (!validShape(width, height, channels) || pixels.size() != size_t(width) * height * channels) {
    log("Image: buffer of %zu bytes does not hold %dx%d with %d channels", pixels.size(), width, height,
        channels);
    return false;
  }
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  channels_ = channels;
  return true;
}

bool Image::saveToFile(const std::string& path, bool rgbOnly, int jpegQuality) const {
  codec::EncodeOptions options;
  options.quality = jpegQuality;
  return saveToFile(path, rgbOnly, options);
}

// Any ending but .png is written as JPEG, where rgbOnly plays no part and the row gate goes along
// in the options.
bool Image::saveToFile(const std::string& path, bool rgbOnly, const codec::EncodeOptions& options) const {
  if (!hasPixels()) {
    log("Image: nothing to save to %s", path.c_str());
    return false;
  }
  if (!endsWithPng(path)) return codec::writeJpegFile(data(), width_, height_, channels_, options, path);
  // A window smaller than the picture means the buffer holds only some of the rows at a time,
  // while the PNG encoder reads the whole picture. Checked before the wait, which would be for
  // nothing.
  if (options.rows && options.rows->window() < height_) {
    log("Image: a PNG is not written from a ring of %d rows; %s not written", options.rows->window(), path.c_str());
    return false;
  }
  // Blocks until the last row is there; a negative result means it will not come.
  if (options.rows && options.rows->waitFor(height_) < 0) {
    log("Image: the picture's rows stopped coming; %s not written", path.c_str());
    return false;
  }
  std::vector<uint8_t> encoded;
  bool ok = rgbOnly ? codec::encodePngRgb(data(), width_, height_, channels_, encoded)
                    : codec::encodePng(data(), width_, height_, channels_, encoded);
  // Encoding and chunk insertion finish in memory before the file is opened, so a failure in
  // either leaves an existing file as it was.
  if (ok && !options.pngChunks.empty()) ok = codec::insertPngChunks(encoded, options.pngChunks);
  return ok && writeEncoded(path, encoded);
}

namespace codec {

// The lengths are tested before the bytes are read, so short or null input is simply Unknown.
ImageFormat sniff(const uint8_t* bytes, size_t length) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!bytes) return ImageFormat::Unknown;
  if (length >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return ImageFormat::Jpeg;
  if (length >= 8 && std::memcmp(bytes, kPng, 8) == 0) return ImageFormat::Png;
  return ImageFormat::Unknown;
}

bool readJpegHeader(const uint8_t* bytes, size_t length, int& width, int& height);  // image_jpeg.cpp

// Gets the size without decoding any pixels. `format` is set even when the result is false.
bool readHeader(const uint8_t* bytes, size_t length, int& width, int& height, ImageFormat& format) {
  format = sniff(bytes, length);
  if (format == ImageFormat::Png) {
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
    if (length < 24 || readBigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
    // Width and height sit at offsets 16 and 20, after 8 bytes of signature, 4 of length and 4 of
    // type, hence the minimum of 24. Values above 0x7fffffff would not fit an int.
    uint32_t w = readBigEndian32(bytes + 16), h = readBigEndian32(bytes + 20);
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return false;
    width = int(w);
    height = int(h);
    return true;
  }
  if (format == ImageFormat::Jpeg) return readJpegHeader(bytes, length, width, height);
  return false;
}

}  // namespace codec
}  // namespace eng
