// Decoded pictures in memory and the JPEG and PNG codecs.
//
// An Image holds 8-bit samples, 3 (RGB) or 4 (RGBA) per pixel, rows top to
// bottom without padding. Decoding never throws: bytes that do not decode
// leave an image without pixel data (width and height 0) and log why.
//
// Limits, read from the configuration (config.h):
//   "image.max_pixels"  default 100000000. A header declaring more pixels is
//                       refused before any pixel buffer is allocated.
//   "image.max_scans"   default 48. A progressive JPEG with more scans stops.
// Truncated files: the part that decoded is kept, the rest of the picture is
// grey-filled (JPEG) or zero-filled (PNG), and a warning is logged.
// Memory: the first decode raises the allocator's mmap and trim thresholds,
// so the large blocks of freed pictures are reused by the next ones (warm
// pages) instead of being returned to the system and faulted in again.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace eng {

class RowGate;  // row_gate.h

// The allocator of picture bytes: an element made without a value is left
// as the memory holds it rather than zeroed.
template <class T>
struct LeftUnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = LeftUnsetAllocator<U>;
  };
  LeftUnsetAllocator() = default;
  template <class U>
  LeftUnsetAllocator(const LeftUnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// The bytes of a picture. Sized without a value (PixelBytes(n), resize(n))
// they are not zeroed, since whoever makes a picture writes every byte: a
// large picture's pages then become resident as its rows land, not all at
// once before the first, and nobody pays for zeroes that are written over.
// Give a value (PixelBytes(n, 0), assign(n, 128)) where bytes must start
// known.
using PixelBytes = std::vector<uint8_t, LeftUnsetAllocator<uint8_t>>;

enum class ImageFormat { Unknown, Jpeg, Png };

namespace codec {
// What an encoder writes besides the pixels.
//
// JPEG: `jpegSegments` follow SOI (after the encoder's own JFIF APP0 unless
// `jfif` is false), in order; a marker is 0xE0..0xEF (APPn) or 0xFE (COM)
// and a body holds at most 65533 bytes (longer bodies are not written).
// `chroma444` keeps the colour at full resolution instead of halving it in
// both directions.
// PNG: `pngChunks` are placed right after IHDR, in order (the colour chunks
// must precede the pixel data); length and CRC are computed here.
struct JpegSegment {
  uint8_t marker = 0;
  std::vector<uint8_t> body;
};
struct PngChunk {
  std::string type;  // four letters
  std::vector<uint8_t> data;
};
struct EncodeOptions {
  int quality = 92;
  bool chroma444 = false;
  bool jfif = true;
  std::vector<JpegSegment> jpegSegments;
  std::vector<PngChunk> pngChunks;
  // When set, the pixels are still being made: the JPEG encoder writes each
  // row once the gate has let it through and gives it back once the
  // compressor has taken it (so the pixels may be a ring of the gate's
  // window), the PNG encoder waits for all of them (and refuses a ring),
  // and the encode fails when the gate fails first.
  RowGate* rows = nullptr;
  // The picture is read no more once encoded (its owner frees it after):
  // the JPEG encoder gives the memory of the rows the compressor has taken
  // back to the system as it goes, and they read as zeros from then on. A
  // picture drawn as it is saved then holds memory only for the rows
  // between the one being made and the one being encoded. Not for a ring.
  bool releaseRowsTaken = false;
};
}  // namespace codec

class Image {
 public:
  Image() = default;

  // Decodes a whole JPEG or PNG file held in memory. Returns hasPixels().
  bool initWithEncoded(const uint8_t* bytes, size_t length);
  bool initWithEncoded(const std::vector<uint8_t>& bytes) { return initWithEncoded(bytes.data(), bytes.size()); }
  // initWithEncoded for a reader that takes the rows as they come, JPEG
  // only (false at once for other bytes). Once the first rows are in,
  // `firstRows` runs on this thread with this picture at its full size and
  // the gate that lets each of its rows through as it lands; from then on
  // this object is not touched, only its buffer. False, without a call,
  // when nothing decoded. Once `bytesSpent` is set (by their owner, who
  // reads them no more), the memory of the bytes the decoder has read goes
  // back to the system as it goes, and they read as zeros from then on.
  bool initWithEncodedAsRowsCome(const uint8_t* bytes, size_t length,
                                 const std::function<void(std::shared_ptr<RowGate>)>& firstRows,
                                 const std::atomic<bool>* bytesSpent = nullptr);
  // Reads and decodes a file (an asset name is resolved through the search path).
  bool initWithFile(const std::string& path);
  // Copies raw pixels; channels is 3 or 4.
  bool initWithRaw(const uint8_t* pixels, int width, int height, int channels);
  // Takes the buffer over (size must be width * height * channels).
  bool initWithBuffer(PixelBytes&& pixels, int width, int height, int channels);

  int width() const { return width_; }
  int height() const { return height_; }
  int channels() const { return channels_; }
  int bitsPerPixel() const { return channels_ * 8; }
  bool hasAlpha() const { return channels_ == 4; }
  bool hasPixels() const { return !pixels_.empty(); }
  size_t dataLength() const { return pixels_.size(); }
  uint8_t* data() { return pixels_.data(); }
  const uint8_t* data() const { return pixels_.data(); }
  PixelBytes& buffer() { return pixels_; }
  ImageFormat sourceFormat() const { return format_; }

  // Writes PNG or JPEG chosen by the extension (".png" lossless, anything else
  // JPEG). rgbOnly drops alpha. Writes to `path` directly; callers that need
  // atomicity write a temporary name and rename. Returns false on any error.
  bool saveToFile(const std::string& path, bool rgbOnly = true, int jpegQuality = 92) const;
  // The same with metadata and encoder settings (quality, chroma, segments).
  bool saveToFile(const std::string& path, bool rgbOnly, const codec::EncodeOptions& options) const;

 private:
  int width_ = 0, height_ = 0, channels_ = 0;
  ImageFormat format_ = ImageFormat::Unknown;
  PixelBytes pixels_;
};

namespace codec {
ImageFormat sniff(const uint8_t* bytes, size_t length);
// Reads only the header. False when the bytes are not a JPEG or PNG header.
bool readHeader(const uint8_t* bytes, size_t length, int& width, int& height, ImageFormat& format);
bool encodeJpeg(const uint8_t* pixels, int width, int height, int channels, int quality, std::vector<uint8_t>& out);
bool encodeJpeg(const uint8_t* pixels, int width, int height, int channels, const EncodeOptions& options,
                std::vector<uint8_t>& out);
// encodeJpeg written straight to `path` (created or truncated), without the
// whole file in memory; false after a log line (a failed write too).
bool writeJpegFile(const uint8_t* pixels, int width, int height, int channels, const EncodeOptions& options,
                   const std::string& path);
bool encodePng(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& out);
// The decoders behind Image::initWithEncoded: RGB (JPEG, PNG without alpha) or
// RGBA pixels straight into `pixels`. False and no pixels when nothing decoded;
// `truncated` tells that a partial picture was kept.
struct Decoded {
  PixelBytes pixels;
  int width = 0, height = 0, channels = 0;
  bool truncated = false;
};
bool decodeJpeg(const uint8_t* bytes, size_t length, Decoded& out);
// decodeJpeg for a reader that takes the rows as they come. Once the first
// rows are in, `firstRows` runs on the decoding thread with `out` at its
// full size (it may take out.pixels over: the buffer stays where it is and
// the rest of the rows land in it) and the gate that lets every row
// through as it lands, a row that did not decode being grey first. Not
// called when no row decoded (false, as decodeJpeg). The buffer must
// outlive the call, or the gate settle before it goes.
// Once `bytesSpent` is set, the pages of the bytes read go back as the
// decode goes.
using FirstRows = std::function<void(Decoded& out, std::shared_ptr<RowGate> rows)>;
bool decodeJpegAsRowsCome(const uint8_t* bytes, size_t length, Decoded& out, const FirstRows& firstRows,
                          const std::atomic<bool>* bytesSpent = nullptr);
bool decodePng(const uint8_t* bytes, size_t length, Decoded& out);
// PNG without the alpha channel of a 4-channel picture (saveToFile's rgbOnly).
bool encodePngRgb(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& out);
// Splices chunks into an encoded PNG right after IHDR. False (and `png`
// unchanged) when `png` does not start with a signature and IHDR or a type
// is not four letters.
bool insertPngChunks(std::vector<uint8_t>& png, const std::vector<PngChunk>& chunks);
// zlib streams, as PNG's compressed chunks (iCCP, zTXt) hold them.
// inflateZlib stops with false beyond `maxOut` bytes or on a damaged stream.
bool deflateZlib(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out);
bool inflateZlib(const uint8_t* bytes, size_t length, size_t maxOut, std::vector<uint8_t>& out);
}  // namespace codec

}  // namespace eng
