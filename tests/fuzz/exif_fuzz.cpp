// libFuzzer target for the EXIF reader: the input is tried as a whole file,
// as a file with its end marker forced, and as a bare APP1 body, each copied
// into a buffer of exactly its size so that the sanitizer sees any read past
// the end.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  {
    std::vector<uint8_t> file(data, data + size);
    EXIFInfo info;
    info.parseFrom(file.data(), unsigned(file.size()));
    exifToJson(info, 0);
  }
  {
    // Most mutations break the markers; forcing them reaches the TIFF parser.
    std::vector<uint8_t> file(size + 4);
    file[0] = 0xFF;
    file[1] = 0xD8;
    if (size) std::memcpy(&file[2], data, size);
    file[size + 2] = 0xFF;
    file[size + 3] = 0xD9;
    EXIFInfo info;
    info.parseFrom(file.data(), unsigned(file.size()));
  }
  {
    std::vector<uint8_t> seg(size + 6);
    std::memcpy(seg.data(), "Exif\0\0", 6);
    if (size) std::memcpy(&seg[6], data, size);
    EXIFInfo info;
    info.parseFromEXIFSegment(seg.data(), unsigned(seg.size()));
    EXIFInfo copy = info;
    (void)copy;
  }
  return 0;
}
