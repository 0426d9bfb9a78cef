// JPEG through libjpeg-turbo: decoding from memory straight into the image's
// buffer, encoding into a growing byte vector or straight into a file.
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "engine/config.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/pages_given_back.h"
#include "engine/row_gate.h"

namespace eng::codec {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return: we
// jump back to the decode call. Warnings (damaged or missing data) are
// counted; only the first is kept for the log line.
struct JpegErrors {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
  char firstWarning[JMSG_LENGTH_MAX] = "";
  int warnings = 0;
  bool dataEnded = false;
  bool tooManyScans = false;
};

void onJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  if (e->warnings++ == 0) (*cinfo->err->format_message)(cinfo, e->firstWarning);
  int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) e->dataEnded = true;
}

// Each progressive scan costs a pass over the whole coefficient buffer, so a
// file with thousands of tiny scans would keep the GL thread busy for
// minutes. The progress monitor runs between scans and stops such a file.
// An empty scan (one end-of-band run symbol per 32767 blocks, under 100
// bytes) costs about 7 ms at 8000 x 8000, on top of about half a second to
// set that picture up: 48 scans keep such a file under a second, and real
// encoders write about 10.
struct ScanLimit {
  jpeg_progress_mgr mgr;
  JpegErrors* errors;
  long maxScans;
};

void onJpegProgress(j_common_ptr cinfo) {
  auto* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > limit->maxScans) {
    limit->errors->tooManyScans = true;
    std::longjmp(limit->errors->jump, 1);
  }
}

void installErrors(jpeg_error_mgr* mgr) {
  jpeg_std_error(mgr);
  mgr->error_exit = onJpegError;
  mgr->emit_message = onJpegMessage;
  mgr->output_message = [](j_common_ptr) {};
}

// Adobe writes CMYK inverted (0 = full ink); other writers do not.
void cmykToRgb(const uint8_t* cmyk, uint8_t* rgb, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    rgb[0] = uint8_t((c * k + 127) / 255);
    rgb[1] = uint8_t((m * k + 127) / 255);
    rgb[2] = uint8_t((y * k + 127) / 255);
  }
}

}  // namespace

bool readJpegHeader(const uint8_t* bytes, size_t length, int& width, int& height) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = &errors.mgr;
  installErrors(&errors.mgr);
  jpeg_create_decompress(&cinfo);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(length));
  jpeg_read_header(&cinfo, TRUE);
  width = int(cinfo.image_width);
  height = int(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool decodeJpeg(const uint8_t* bytes, size_t length, Decoded& out) {
  return decodeJpegAsRowsCome(bytes, length, out, {});
}

bool decodeJpegAsRowsCome(const uint8_t* bytes, size_t length, Decoded& out, const FirstRows& firstRows,
                          const std::atomic<bool>* bytesSpent) {
  out = Decoded();
  // Everything with a destructor lives outside the jump's reach.
  std::vector<JSAMPROW> rows;
  std::vector<uint8_t> cmykRow;
  std::shared_ptr<RowGate> gate;
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  ScanLimit limit;
  limit.mgr.progress_monitor = onJpegProgress;
  limit.errors = &errors;
  limit.maxScans = long(config::getInt("image.max_scans", 48));
  const long long maxPixels = config::getInt("image.max_pixels", 100000000);
  volatile JDIMENSION rowsDone = 0;
  volatile bool started = false;
  // The picture's buffer: out.pixels until `firstRows` may have taken it.
  uint8_t* volatile pixels = nullptr;
  // The bytes before the decoder's place are read for good: a JPEG is
  // read from the start to the end once, the Huffman decoder never backs
  // up, and a progressive one keeps its coefficients, not its bytes. Held
  // on the heap, since a local changed after the setjmp is indeterminate
  // after a jump; not given back after an error either way.
  const std::unique_ptr<PagesGivenBack> bytesRead(bytesSpent ? new PagesGivenBack(bytes) : nullptr);
  auto giveBackBytesRead = [&](bool last) {
    if (!bytesRead || !bytesSpent->load(std::memory_order_acquire)) return;
    // The source turns to an end marker of its own, elsewhere, only once
    // every byte was read.
    const uint8_t* at = cinfo.src->next_input_byte;
    bytesRead->upTo(at >= bytes && at <= bytes + length ? at : bytes + length, last);
  };
  // Rows [0, n) are in: the first ones go to `firstRows`, every one through the gate.
  auto rowsIn = [&](JDIMENSION n) {
    if (!firstRows) return;
    if (!gate) {
      gate = std::make_shared<RowGate>(out.height);
      gate->letThrough(int(n));
      firstRows(out, gate);
      return;
    }
    gate->letThrough(int(n));
  };

  cinfo.err = &errors.mgr;
  installErrors(&errors.mgr);
  jpeg_create_decompress(&cinfo);
  if (setjmp(errors.jump)) {
    if (errors.tooManyScans) {
      log("JPEG: more than %ld scans (image.max_scans), decoding stopped", limit.maxScans);
    } else if (started && rowsDone > 0) {
      // Keep what decoded; the rest of the picture is grey.
      size_t row = size_t(out.width) * 3;
      std::memset(pixels + row * rowsDone, 128, row * (out.height - rowsDone));
      out.truncated = true;
      log("JPEG: %s after %u of %d rows; the rest of the picture is grey", errors.message, unsigned(rowsDone),
          out.height);
      jpeg_destroy_decompress(&cinfo);
      rowsIn(JDIMENSION(out.height));
      return true;
    } else {
      log("JPEG: %s", errors.message);
    }
    jpeg_destroy_decompress(&cinfo);
    out = Decoded();
    return false;
  }
  jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(length));
  jpeg_read_header(&cinfo, TRUE);

  // Refuse before libjpeg or we allocate anything of the picture's size.
  long long pixelCount = (long long)cinfo.image_width * cinfo.image_height;
  if (pixelCount > maxPixels) {
    log("JPEG: %ux%u is %lld pixels, more than image.max_pixels %lld; not decoded", cinfo.image_width,
        cinfo.image_height, pixelCount, maxPixels);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }

  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  cinfo.progress = &limit.mgr;
  jpeg_start_decompress(&cinfo);

  const int width = int(cinfo.output_width), height = int(cinfo.output_height);
  const size_t stride = size_t(width) * 3;
  // Left unset: every row is written (decoded, or grey when it cannot be).
  out.pixels.resize(stride * height);
  pixels = out.pixels.data();
  out.width = width;
  out.height = height;
  out.channels = 3;
  started = true;

  if (cmyk) {
    bool inverted = cinfo.saw_Adobe_marker;
    cmykRow.resize(size_t(width) * 4);
    JSAMPROW row = cmykRow.data();
    while (cinfo.output_scanline < cinfo.output_height) {
      JDIMENSION y = cinfo.output_scanline;
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
      cmykToRgb(cmykRow.data(), pixels + stride * y, width, inverted);
      rowsDone = y + 1;
      rowsIn(rowsDone);
      giveBackBytesRead(false);
    }
  } else {
    rows.resize(size_t(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = pixels + stride * y;
    while (cinfo.output_scanline < cinfo.output_height) {
      JDIMENSION y = cinfo.output_scanline;
      JDIMENSION n = jpeg_read_scanlines(&cinfo, rows.data() + y, cinfo.output_height - y);
      if (n == 0) break;
      rowsDone = y + n;
      rowsIn(rowsDone);
      giveBackBytesRead(false);
    }
  }
  giveBackBytesRead(true);
  if (errors.dataEnded) {
    out.truncated = true;
    log("JPEG: data ends early (%s); the missing part of the picture is grey", errors.firstWarning);
  } else if (errors.warnings > 0) {
    log("JPEG: %s (%d warnings)", errors.firstWarning, errors.warnings);
  }
  // jpeg_finish_decompress would only read past the last scan; not needed.
  jpeg_destroy_decompress(&cinfo);
  if (rowsDone < JDIMENSION(height)) {
    // A scanline read gave no row: the buffer was not zeroed, so the rows
    // never reached are made grey, as those of a cut file.
    std::memset(pixels + stride * rowsDone, 128, stride * (height - rowsDone));
    out.truncated = true;
    log("JPEG: no rows came after %u of %d; the rest of the picture is grey", unsigned(rowsDone), height);
  }
  rowsIn(JDIMENSION(height));
  return true;
}

namespace {

// Destination manager writing into a std::vector that doubles when full.
struct VectorDestination {
  jpeg_destination_mgr mgr;
  std::vector<uint8_t>* out;
};

void destInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->mgr.next_output_byte = d->out->data();
  d->mgr.free_in_buffer = d->out->size();
}

boolean destEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  size_t used = d->out->size();
  d->out->resize(used * 2);
  d->mgr.next_output_byte = d->out->data() + used;
  d->mgr.free_in_buffer = d->out->size() - used;
  return TRUE;
}

void destTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->resize(d->out->size() - d->mgr.free_in_buffer);
}

}  // namespace

bool encodeJpeg(const uint8_t* pixels, int width, int height, int channels, int quality,
                std::vector<uint8_t>& out) {
  EncodeOptions options;
  options.quality = quality;
  return encodeJpeg(pixels, width, height, channels, options, out);
}

namespace {

// Destination manager writing to a file through a buffer of its own; a
// failed write stops the encode (JERR_FILE_WRITE).
struct FileDestination {
  jpeg_destination_mgr mgr;
  std::FILE* file;
  std::vector<uint8_t> buffer;
};

void fileInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
  d->mgr.next_output_byte = d->buffer.data();
  d->mgr.free_in_buffer = d->buffer.size();
}

boolean fileEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
  // libjpeg calls this with the whole buffer full.
  if (std::fwrite(d->buffer.data(), 1, d->buffer.size(), d->file) != d->buffer.size()) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->mgr.next_output_byte = d->buffer.data();
  d->mgr.free_in_buffer = d->buffer.size();
  return TRUE;
}

void fileTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
  const size_t used = d->buffer.size() - d->mgr.free_in_buffer;
  if (std::fwrite(d->buffer.data(), 1, used, d->file) != used) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The encoder behind both: `dest` gets the bytes; false after a log line.
bool encodeJpegTo(const uint8_t* pixels, int width, int height, int channels, const EncodeOptions& options,
                  jpeg_destination_mgr* dest) {
  const int quality = options.quality;
  if (!pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) {
    log("JPEG: cannot encode %dx%d with %d channels", width, height, channels);
    return false;
  }
  if (options.rows && options.rows->rows() < height) {
    log("JPEG: a gate of %d rows for %d", options.rows->rows(), height);
    return false;
  }
  std::vector<JSAMPROW> rows(static_cast<size_t>(height));
  const size_t stride = size_t(width) * channels;
  // A picture made as a ring of rows holds row y in slot y % window.
  const int window = options.rows ? options.rows->window() : height;
  PagesGivenBack release(options.releaseRowsTaken && window == height ? pixels : nullptr);
  for (int y = 0; y < height; ++y) rows[size_t(y)] = const_cast<JSAMPROW>(pixels + stride * size_t(y % window));

  jpeg_compress_struct cinfo;
  JpegErrors errors;
  cinfo.err = &errors.mgr;
  installErrors(&errors.mgr);
  jpeg_create_compress(&cinfo);
  if (setjmp(errors.jump)) {
    log("JPEG: encoding failed: %s", errors.message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  cinfo.dest = dest;
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = channels;
  // The fourth byte of RGBA is skipped by the colour converter itself.
  cinfo.in_color_space = channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  if (options.chroma444) {
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  }
  cinfo.write_JFIF_header = options.jfif ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  for (const JpegSegment& s : options.jpegSegments) {
    bool markerOk = (s.marker >= JPEG_APP0 && s.marker <= JPEG_APP0 + 15) || s.marker == JPEG_COM;
    if (!markerOk || s.body.size() > 65533) {
      log("JPEG: segment %02X of %zu bytes cannot be written; left out", s.marker, s.body.size());
      continue;
    }
    jpeg_write_marker(&cinfo, s.marker, s.body.data(), unsigned(s.body.size()));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    const int next = int(cinfo.next_scanline);
    const int through = options.rows ? options.rows->waitFor(next + 1) : height;
    if (through < 0) {
      log("JPEG: the picture's rows stopped coming at row %d of %d", next, height);
      jpeg_destroy_compress(&cinfo);
      return false;
    }
    jpeg_write_scanlines(&cinfo, rows.data() + next, JDIMENSION(std::min(through, height) - next));
    // The compressor has taken the rows into buffers of its own.
    if (options.rows) options.rows->giveBack(int(cinfo.next_scanline));
    if (release) release.upTo(pixels + stride * cinfo.next_scanline, int(cinfo.next_scanline) == height);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool encodeJpeg(const uint8_t* pixels, int width, int height, int channels, const EncodeOptions& options,
                std::vector<uint8_t>& out) {
  // A first guess near the size of a photo at high quality; doubled if short.
  out.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) / 2 + 65536, 0);
  VectorDestination dest;
  dest.out = &out;
  dest.mgr.init_destination = destInit;
  dest.mgr.empty_output_buffer = destEmpty;
  dest.mgr.term_destination = destTerm;
  if (encodeJpegTo(pixels, width, height, channels, options, &dest.mgr)) return true;
  out.clear();
  return false;
}

bool writeJpegFile(const uint8_t* pixels, int width, int height, int channels, const EncodeOptions& options,
                   const std::string& path) {
  FileDestination dest;
  dest.file = std::fopen(path.c_str(), "wb");
  if (!dest.file) {
    log("Image: cannot open %s for writing: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  dest.buffer.resize(256 * 1024);
  dest.mgr.init_destination = fileInit;
  dest.mgr.empty_output_buffer = fileEmpty;
  dest.mgr.term_destination = fileTerm;
  bool written = encodeJpegTo(pixels, width, height, channels, options, &dest.mgr);
  written = (std::fclose(dest.file) == 0) && written;
  if (!written) log("Image: writing %s failed: %s", path.c_str(), std::strerror(errno));
  return written;
}

}  // namespace eng::codec
