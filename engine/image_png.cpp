// PNG through libpng: decoding from memory row by row straight into the
// image's buffer (palette, grey, low bit depths and 16-bit samples expanded
// to 8-bit RGB or RGBA), encoding into a byte vector.
#include <csetjmp>
#include <cstring>

#include <png.h>
#include <zlib.h>

#include "engine/config.h"
#include "engine/image.h"
#include "engine/log.h"

namespace eng::codec {
namespace {

// Read cursor over the encoded file. pos never passes size, so size - pos is always the number of
// unread bytes and cannot wrap.
struct PngInput {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Shared by encoder and decoder through libpng's error pointer. It outlives the jump, so the code
// after setjmp can still log the text.
struct PngMessages {
  char error[256] = "";
  char firstWarning[256] = "";
  int warnings = 0;
};

// libpng requires that an error handler does not return. The message is copied first, because the
// frames it may live in are gone once the jump is made.
void onPngError(png_structp png, png_const_charp message) {
  auto* m = static_cast<PngMessages*>(png_get_error_ptr(png));
  std::snprintf(m->error, sizeof m->error, "%s", message);
  png_longjmp(png, 1);
}

// Returning lets libpng carry on, so a warning never ends a decode. Only the first text is kept,
// with a count of them all.
void onPngWarning(png_structp png, png_const_charp message) {
  auto* m = static_cast<PngMessages*>(png_get_error_ptr(png));
  if (m->warnings++ == 0) std::snprintf(m->firstWarning, sizeof m->firstWarning, "%s", message);
}

void readFromMemory(png_structp png, png_bytep dst, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  // Compares with the bytes left instead of adding n to pos, which could overflow. A short read
  // delivers nothing: png_error jumps away, and the row being read is not counted.
  if (in->size - in->pos < n) {
    in->pos = in->size;
    png_error(png, "data ends early");
  }
  std::memcpy(dst, in->data + in->pos, n);
  in->pos += n;
}

void writeToVector(png_structp png, png_bytep src, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), src, src + n);
}

// With dropAlpha a 4-channel picture is declared as RGB while its rows keep their 4-byte pixels,
// and the filler transform skips each fourth byte as libpng reads them. On 3-channel input
// dropAlpha changes nothing.
bool encode(const uint8_t* pixels, int width, int height, int channels, bool dropAlpha,
            std::vector<uint8_t>& out) {
  out.clear();
  if (!pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) {
    log("PNG: cannot encode %dx%d with %d channels", width, height, channels);
    return false;
  }
  // Made before the setjmp, so a jump does not skip its destructor and the error path frees it by
  // an ordinary return.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  const size_t stride = size_t(width) * channels;
  for (int y = 0; y < height; ++y) rows[size_t(y)] = const_cast<png_bytep>(pixels + stride * y);
  // Only a guess to save regrowth: 1000 x 1000 RGB reserves 1501024 bytes, and writeToVector grows
  // the vector past that if needed.
  out.reserve(stride * height / 2 + 1024);

  PngMessages messages;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    log("PNG: out of memory");
    return false;
  }
  // From here on any libpng error lands in this branch. Bytes may already have been appended to
  // out, so it is cleared and no partial file is left.
  if (setjmp(png_jmpbuf(png))) {
    log("PNG: encoding failed: %s", messages.error);
    png_destroy_write_struct(&png, &info);
    out.clear();
    return false;
  }
  png_set_write_fn(png, &out, writeToVector, nullptr);
  // Screenshots and test pictures: speed matters more than the last bytes.
  png_set_compression_level(png, 3);
  bool rgba = channels == 4 && !dropAlpha;
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (channels == 4 && dropAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // strips the 4th byte
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool decodePng(const uint8_t* bytes, size_t length, Decoded& out) {
  out = Decoded();
  std::vector<png_bytep> rows;  // outside the jump's reach
  PngInput input{bytes, length, 0};
  PngMessages messages;
  const long long maxPixels = config::getInt("image.max_pixels", 100000000);
  // Both change after the setjmp and are read after a jump, when a plain local would be
  // indeterminate; hence volatile.
  volatile int rowsRead = 0;
  volatile bool started = false;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    log("PNG: out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    // One finished row read is enough to keep the picture and return true. Before that, out goes
    // back to empty, even if its buffer was already allocated.
    if (started && rowsRead > 0) {
      // The buffer started zeroed, so rows never reached stay zero.
      out.truncated = true;
      log("PNG: %s after %d rows; the rest of the picture is zero", messages.error, int(rowsRead));
      return true;
    }
    log("PNG: %s", messages.error);
    out = Decoded();
    return false;
  }
  png_set_read_fn(png, &input, readFromMemory);
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  // Widened before multiplying: 65536 x 65536 is 4294967296, which would wrap to 0 in 32 bits and
  // pass the limit.
  long long pixels = (long long)w * h;
  if (pixels > maxPixels) {
    log("PNG: %ux%u is %lld pixels, more than image.max_pixels %lld; not decoded", unsigned(w), unsigned(h),
        pixels, maxPixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  // These requests bring every colour type to 8-bit RGB or RGBA and must all come before
  // png_read_update_info, which settles the row layout. For example, 1-bit grey with a tRNS chunk
  // becomes 8-bit grey, gains alpha, then becomes RGB with alpha: 4 channels.
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  int channels = png_get_channels(png, info);
  size_t stride = size_t(w) * size_t(channels);
  // The row pointers are packed at exactly stride bytes, so a longer libpng row would run into the
  // next one and past the buffer's end at the last.
  if ((channels != 3 && channels != 4) || png_get_rowbytes(png, info) != stride) {
    log("PNG: unexpected layout after expansion (%d channels)", channels);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The explicit 0 matters, since PixelBytes leaves bytes unset when sized without a value.
  out.pixels.assign(stride * h, 0);
  out.width = int(w);
  out.height = int(h);
  out.channels = channels;
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.pixels.data() + stride * y;
  started = true;
  // An interlaced picture takes 7 passes, others 1. Each pass merges its pixels into what the
  // earlier ones left, so every pass must get the same row pointers. rowsRead counts over all
  // passes: 100 interlaced rows end at 700.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, rows[y], nullptr);
      rowsRead = rowsRead + 1;
    }
  // Chunks after the pixel data carry nothing we use; they are not read.
  if (messages.warnings > 0) log("PNG: %s (%d warnings)", messages.firstWarning, messages.warnings);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool encodePng(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& out) {
  return encode(pixels, width, height, channels, false, out);
}

bool encodePngRgb(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& out) {
  return encode(pixels, width, height, channels, true, out);
}

namespace {

void putBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// Explicit ASCII ranges keep the test independent of the locale.
bool chunkTypeOk(const std::string& type) {
  if (type.size() != 4) return false;
  for (char c : type)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

}  // namespace

bool insertPngChunks(std::vector<uint8_t>& png, const std::vector<PngChunk>& chunks) {
  // Signature (8) + IHDR: length (4), type (4), 13 bytes of data, CRC (4).
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const size_t afterIhdr = 8 + 4 + 4 + 13 + 4;
  if (png.size() < afterIhdr || std::memcmp(png.data(), kSignature, 8) != 0 ||
      std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return false;
  // All chunks are built here first, so a refused one returns with png untouched. An empty list
  // inserts nothing and succeeds.
  std::vector<uint8_t> spliced;
  for (const PngChunk& c : chunks) {
    if (!chunkTypeOk(c.type) || c.data.size() > 0x7fffffff) {
      log("PNG: chunk '%s' of %zu bytes cannot be written", c.type.c_str(), c.data.size());
      return false;
    }
    // The length counts the data alone, while the CRC below covers type and data but not the
    // length. A chunk with 10 bytes of data thus takes 22.
    putBigEndian32(spliced, uint32_t(c.data.size()));
    size_t typeAt = spliced.size();
    spliced.insert(spliced.end(), c.type.begin(), c.type.end());
    spliced.insert(spliced.end(), c.data.begin(), c.data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, spliced.data() + typeAt, uInt(spliced.size() - typeAt));
    putBigEndian32(spliced, uint32_t(crc));
  }
  png.insert(png.begin() + long(afterIhdr), spliced.begin(), spliced.end());
  return true;
}

bool deflateZlib(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out) {
  // compressBound gives the worst case, so one call suffices. compress2 takes size as the capacity
  // and sets it to the bytes written, to which out is then cut.
  uLongf size = compressBound(uLong(length));
  out.resize(size);
  if (compress2(out.data(), &size, bytes, uLong(length), Z_BEST_COMPRESSION) != Z_OK) {
    out.clear();
    return false;
  }
  out.resize(size);
  return true;
}

bool inflateZlib(const uint8_t* bytes, size_t length, size_t maxOut, std::vector<uint8_t>& out) {
  out.clear();
  // Zeroed fields select zlib's default allocator and give inflateInit an empty input.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(bytes);
  z.avail_in = uInt(length);
  uint8_t buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    // Checked after each block of up to 16384 bytes, so out passes maxOut by at most one block
    // before it is dropped. With maxOut 20000, the first full block fits and a second makes 32768
    // and stops. Exactly maxOut bytes is accepted.
    if (out.size() > maxOut) {
      rc = Z_MEM_ERROR;
      break;
    }
    // A full buf may mean zlib still holds output, so the loop goes on even without input. With
    // room left over, nothing more can come; rc stays Z_OK, which counts as failure below.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // input ended before the stream did
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace eng::codec
