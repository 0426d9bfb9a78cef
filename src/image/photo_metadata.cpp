// Index of this file:
//   [reading]   JPEG segments and PNG chunks into blocks
//   [exif]      the in-place EXIF edit
//   [xmp]       the XMP edit
//   [saving]    blocks for the saved file's format
//   [queries]   EXIFInfo of either format, ICC description
#include "image/photo_metadata.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/log.h"

const char* const kOrvellaSoftware = "Orvella 1.0";

namespace {

const char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
const char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";  // followed by its zero byte
const char kXmpExtHeader[] = "http://ns.adobe.com/xmp/extension/";
const char kIccHeader[] = "ICC_PROFILE";  // followed by its zero byte
const char kPhotoshopHeader[] = "Photoshop 3.0";
const char kXmpKeyword[] = "XML:com.adobe.xmp";
// A JPEG segment body holds at most 65533 bytes; an ICC chunk's header 14 of them.
constexpr size_t kMaxSegment = 65533;
constexpr size_t kIccChunk = kMaxSegment - 14;
constexpr size_t kMaxProfile = 16u << 20;

bool startsWith(const std::vector<uint8_t>& d, const char* prefix, size_t n) {
  return d.size() >= n && std::memcmp(d.data(), prefix, n) == 0;
}

uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// ============================================================ [reading]

MetadataBlock::Kind classifyJpeg(uint8_t marker, const std::vector<uint8_t>& body, bool& keep) {
  using K = MetadataBlock::Kind;
  keep = true;
  switch (marker) {
    case 0xE0:
      keep = startsWith(body, "JFIF", 5) && body.size() >= 14;  // JFXX holds only a thumbnail
      return K::Jfif;
    case 0xE1:
      if (startsWith(body, kExifHeader, 6)) return K::Exif;
      if (startsWith(body, kXmpHeader, sizeof kXmpHeader)) return K::Xmp;
      if (startsWith(body, kXmpExtHeader, sizeof kXmpExtHeader)) return K::XmpExtended;
      return K::App;
    case 0xE2:
      if (startsWith(body, kIccHeader, sizeof kIccHeader)) return K::Icc;
      keep = !startsWith(body, "MPF", 4);  // offsets of pictures after this file's end
      return K::App;
    case 0xED:
      return startsWith(body, kPhotoshopHeader, sizeof kPhotoshopHeader) ? K::Iptc : K::App;
    case 0xEE:
      keep = !startsWith(body, "Adobe", 5);  // the old encoding's colour transform
      return K::App;
    case 0xFE:
      return K::Comment;
    default:
      return K::App;
  }
}

void readJpeg(const uint8_t* b, size_t n, PhotoMetadata& m) {
  size_t pos = 2;
  bool haveExif = false;
  while (pos + 1 < n) {
    if (b[pos] != 0xFF) {
      m.warnings.push_back("JPEG markers out of step; later segments not read");
      return;
    }
    while (pos < n && b[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= n) return;
    uint8_t marker = b[pos++];
    if (marker == 0xD9 || marker == 0xDA) return;             // end, or the first scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (pos + 2 > n) return;
    size_t len = size_t(b[pos]) << 8 | b[pos + 1];
    if (len < 2 || len > n - pos) {
      m.warnings.push_back("a JPEG segment runs past the end of the file; it and later ones are left out");
      return;
    }
    bool isMetadata = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
    if (isMetadata) {
      MetadataBlock blk;
      blk.marker = marker;
      blk.data.assign(b + pos + 2, b + pos + len);
      bool keep = true;
      blk.kind = classifyJpeg(marker, blk.data, keep);
      if (blk.kind == MetadataBlock::Kind::Exif) {
        if (haveExif) {
          m.warnings.push_back("a second EXIF segment is left out");
          keep = false;
        }
        haveExif = true;
      }
      if (keep) m.blocks.push_back(std::move(blk));
    }
    pos += len;
  }
}

bool isTextKeyword(const std::vector<uint8_t>& d, const char* keyword) {
  size_t k = std::strlen(keyword);
  return d.size() > k && std::memcmp(d.data(), keyword, k) == 0 && d[k] == 0;
}

void readPng(const uint8_t* b, size_t n, PhotoMetadata& m) {
  size_t pos = 8;
  while (pos + 12 <= n) {
    uint32_t len = bigEndian32(b + pos);
    std::string type(reinterpret_cast<const char*>(b + pos + 4), 4);
    if (len > n - pos - 12) {
      m.warnings.push_back("a PNG chunk runs past the end of the file; it and later ones are left out");
      return;
    }
    const uint8_t* data = b + pos + 8;
    pos += 12 + size_t(len);
    if (type == "IEND") return;
    MetadataBlock blk;
    blk.chunkType = type;
    blk.data.assign(data, data + len);
    if (type == "eXIf") {
      blk.kind = MetadataBlock::Kind::Exif;
      // Some writers keep the JPEG segment's header in the chunk.
      if (startsWith(blk.data, kExifHeader, 6)) blk.data.erase(blk.data.begin(), blk.data.begin() + 6);
    } else if (type == "iCCP") {
      blk.kind = MetadataBlock::Kind::Icc;
    } else if (type == "sRGB" || type == "gAMA" || type == "cHRM") {
      blk.kind = MetadataBlock::Kind::PngColour;
    } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
      // ImageMagick's raw profile copies would keep the old orientation and
      // location beside the edited eXIf.
      if (isTextKeyword(blk.data, "Raw profile type exif") || isTextKeyword(blk.data, "Raw profile type APP1")) {
        m.warnings.push_back("the text copy of the EXIF record is left out");
        continue;
      }
      blk.kind = type == "iTXt" && isTextKeyword(blk.data, kXmpKeyword) ? MetadataBlock::Kind::Xmp
                                                                       : MetadataBlock::Kind::PngText;
    } else {
      continue;
    }
    m.blocks.push_back(std::move(blk));
  }
}

// ============================================================ [exif]

// Bounds-checked access to a TIFF structure; every offset is relative to its
// header and 64-bit, so sums taken from the file cannot wrap.
struct Tiff {
  std::vector<uint8_t>& b;
  bool intel = true;

  bool has(uint64_t at, uint64_t count) const { return at <= b.size() && count <= b.size() - at; }
  uint16_t u16(uint64_t at) const {
    return intel ? uint16_t(b[at] | b[at + 1] << 8) : uint16_t(b[at] << 8 | b[at + 1]);
  }
  uint32_t u32(uint64_t at) const {
    uint32_t v0 = b[at], v1 = b[at + 1], v2 = b[at + 2], v3 = b[at + 3];
    return intel ? v0 | v1 << 8 | v2 << 16 | v3 << 24 : v0 << 24 | v1 << 16 | v2 << 8 | v3;
  }
  void put16(uint64_t at, uint16_t v) {
    b[at] = uint8_t(intel ? v : v >> 8);
    b[at + 1] = uint8_t(intel ? v >> 8 : v);
  }
  void put32(uint64_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (intel ? 8 * k : 8 * (3 - k)));
  }
  // A directory at `at` whose entries and next-directory link all fit.
  bool directoryFits(uint64_t at) const { return has(at, 2) && has(at + 2, uint64_t(u16(at)) * 12 + 4); }
};

uint64_t typeSize(uint16_t format) {
  switch (format) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

struct Range {
  uint64_t begin, end;
};

enum : uint16_t {
  kImageWidth = 0x0100, kImageLength = 0x0101, kOrientation = 0x0112, kSoftware = 0x0131,
  kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xA005, kMakerNote = 0x927C,
  kPixelX = 0xA002, kPixelY = 0xA003, kThumbOffset = 0x0201, kThumbLength = 0x0202,
};

class ExifEditor {
 public:
  ExifEditor(std::vector<uint8_t>& bytes, std::vector<std::string>& warnings) : t_{bytes}, warnings_(warnings) {}

  bool run(const MetadataEdit& edit) {
    auto& b = t_.b;
    if (b.size() < 8 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) return fail("byte order");
    t_.intel = b[0] == 'I';
    if (t_.u16(2) != 42) return fail("TIFF magic");
    ifd0_ = t_.u32(4);
    if (ifd0_ < 8 || !t_.directoryFits(ifd0_)) return fail("IFD0 lies outside the record");
    visited_.insert(ifd0_);
    keepValues(ifd0_);

    // IFD0's own values, then the sub-directories it points to.
    patchDirectory(ifd0_, edit);
    uint64_t exif = subDirectory(ifd0_, kExifPointer, "EXIF");
    if (exif) {
      keepValues(exif);  // with the maker note, whose own offsets point into the record
      patchDirectory(exif, edit);
      if (uint64_t interop = subDirectory(exif, kInteropPointer, "interoperability")) keepValues(interop);
    }
    uint64_t gps = subDirectory(ifd0_, kGpsPointer, "GPS");
    if (gps && edit.stripLocation) {
      clearDirectory(gps);
      removeEntry(ifd0_, kGpsPointer);
    } else if (gps) {
      keepValues(gps);
    }
    unlinkThumbnail();
    cutClearedTail();
    setSoftware(edit.software);
    return true;
  }

 private:
  bool fail(const char* what) {
    warnings_.push_back(std::string("EXIF left out: its ") + what + " cannot be trusted");
    return false;
  }

  uint64_t entryAt(uint64_t dir, unsigned k) const { return dir + 2 + 12 * uint64_t(k); }
  uint64_t valueSize(uint64_t e) const { return typeSize(t_.u16(e + 2)) * t_.u32(e + 4); }
  // Where an entry's value lies: in the entry itself when it fits in 4 bytes.
  uint64_t valueAt(uint64_t e) const { return valueSize(e) <= 4 ? e + 8 : t_.u32(e + 8); }

  int find(uint64_t dir, uint16_t tag) const {
    unsigned n = t_.u16(dir);
    for (unsigned k = 0; k < n; ++k)
      if (t_.u16(entryAt(dir, k)) == tag) return int(k);
    return -1;
  }

  void keep(uint64_t at, uint64_t size) {
    if (t_.has(at, size)) kept_.push_back({at, at + size});
  }

  // The values of a directory stay referenced: the tail cut must spare them.
  void keepValues(uint64_t dir) {
    keep(dir, 2 + 12 * uint64_t(t_.u16(dir)) + 4);
    unsigned n = t_.u16(dir);
    for (unsigned k = 0; k < n; ++k) {
      uint64_t e = entryAt(dir, k);
      if (valueSize(e) > 4) keep(t_.u32(e + 8), valueSize(e));
    }
  }

  // The directory a pointer entry of `dir` names, or 0. A pointer that leads
  // outside the record or back into a directory already seen is unlinked.
  uint64_t subDirectory(uint64_t dir, uint16_t tag, const char* name) {
    int k = find(dir, tag);
    if (k < 0) return 0;
    uint64_t at = t_.u32(entryAt(dir, unsigned(k)) + 8);
    const char* problem = nullptr;
    if (at < 8 || !t_.directoryFits(at)) problem = "lies outside the record";
    else if (visited_.count(at)) problem = "loops back to a directory already read";
    if (problem) {
      warnings_.push_back(std::string("EXIF: the ") + name + " directory " + problem + "; it is unlinked");
      removeEntry(dir, tag);
      return 0;
    }
    visited_.insert(at);
    return at;
  }

  void setDimension(uint64_t e, uint32_t v) {
    if (t_.u16(e + 2) == 3 && v <= 0xFFFF) {
      t_.put32(e + 4, 1);
      t_.put32(e + 8, 0);
      t_.put16(e + 8, uint16_t(v));
    } else {  // LONG fits the same four bytes, and any size
      t_.put16(e + 2, 4);
      t_.put32(e + 4, 1);
      t_.put32(e + 8, v);
    }
  }

  void patchDirectory(uint64_t dir, const MetadataEdit& edit) {
    unsigned n = t_.u16(dir);
    for (unsigned k = 0; k < n; ++k) {
      uint64_t e = entryAt(dir, k);
      switch (t_.u16(e)) {
        case kOrientation:
          t_.put16(e + 2, 3);
          t_.put32(e + 4, 1);
          t_.put32(e + 8, 0);
          t_.put16(e + 8, 1);
          break;
        case kImageWidth:
        case kPixelX:
          if (edit.width > 0) setDimension(e, uint32_t(edit.width));
          break;
        case kImageLength:
        case kPixelY:
          if (edit.height > 0) setDimension(e, uint32_t(edit.height));
          break;
        default:
          break;
      }
    }
  }

  void clear(uint64_t at, uint64_t size) {
    if (!t_.has(at, size)) return;
    cleared_.push_back({at, at + size});
  }

  // Marks a directory and its values for clearing (done after every kept
  // range is known, so that a value shared with a kept directory survives).
  void clearDirectory(uint64_t dir) {
    unsigned n = t_.u16(dir);
    for (unsigned k = 0; k < n; ++k) {
      uint64_t e = entryAt(dir, k);
      if (valueSize(e) > 4) clear(t_.u32(e + 8), valueSize(e));
    }
    clear(dir, 2 + 12 * uint64_t(n) + 4);
  }

  // Takes an entry out of its directory without moving anything else: the
  // entries after it and the next-directory link move up by 12 bytes.
  void removeEntry(uint64_t dir, uint16_t tag) {
    int k = find(dir, tag);
    if (k < 0) return;
    unsigned n = t_.u16(dir);
    uint64_t e = entryAt(dir, unsigned(k));
    uint64_t end = entryAt(dir, n) + 4;
    std::memmove(t_.b.data() + e, t_.b.data() + e + 12, size_t(end - e - 12));
    std::memset(t_.b.data() + end - 12, 0, 12);
    t_.put16(dir, uint16_t(n - 1));
  }

  // IFD1 holds the thumbnail of the unedited photo: unlinked from IFD0 and,
  // with any directory chained after it, cleared.
  void unlinkThumbnail() {
    uint64_t link = entryAt(ifd0_, t_.u16(ifd0_));
    uint64_t next = t_.u32(link);
    t_.put32(link, 0);
    while (next) {
      if (next < 8 || !t_.directoryFits(next) || visited_.count(next)) {
        warnings_.push_back("EXIF: a directory after IFD0 lies outside the record or loops; it is unlinked");
        return;
      }
      visited_.insert(next);
      int off = find(next, kThumbOffset), len = find(next, kThumbLength);
      if (off >= 0 && len >= 0) {
        uint64_t at = t_.u32(entryAt(next, unsigned(off)) + 8), size = t_.u32(entryAt(next, unsigned(len)) + 8);
        if (t_.has(at, size)) clear(at, size);
        else warnings_.push_back("EXIF: the thumbnail points past the end of the record; it is unlinked");
      }
      clearDirectory(next);
      next = t_.u32(entryAt(next, t_.u16(next)));
    }
  }

  // Clears what was marked (sparing kept ranges) and cuts the record where
  // only cleared bytes follow, which is where writers put the thumbnail.
  void cutClearedTail() {
    auto& b = t_.b;
    std::vector<uint8_t> mask(b.size(), 0);
    for (const Range& r : cleared_) std::fill(mask.begin() + long(r.begin), mask.begin() + long(r.end), 1);
    for (const Range& r : kept_) std::fill(mask.begin() + long(r.begin), mask.begin() + long(r.end), 0);
    for (size_t i = 0; i < b.size(); ++i)
      if (mask[i]) b[i] = 0;
    // A zero byte after cleared ones is the padding that kept them on a
    // word boundary.
    size_t end = b.size();
    while (end > 8 && (mask[end - 1] || (b[end - 1] == 0 && mask[end - 2]))) --end;
    b.resize(end);
  }

  // Software names this program: written over the old text when it fits,
  // else appended; a missing entry moves IFD0 (entries only) to the end.
  void setSoftware(const std::string& name) {
    auto& b = t_.b;
    const uint32_t count = uint32_t(name.size() + 1);
    auto append = [&]() -> uint32_t {
      if (b.size() % 2) b.push_back(0);  // values start on a word boundary
      uint32_t at = uint32_t(b.size());
      b.insert(b.end(), name.begin(), name.end());
      b.push_back(0);
      return at;
    };
    int k = find(ifd0_, kSoftware);
    if (k >= 0) {
      uint64_t e = entryAt(ifd0_, unsigned(k));
      uint64_t old = valueSize(e);
      if (t_.u16(e + 2) == 2 && old >= count && t_.has(valueAt(e), old)) {
        uint64_t at = valueAt(e);
        std::memset(b.data() + at, 0, size_t(old));
        std::memcpy(b.data() + at, name.data(), name.size());
      } else if (count <= 4) {
        t_.put32(e + 8, 0);
        std::memcpy(b.data() + e + 8, name.data(), name.size());
      } else {
        t_.put16(e + 2, 2);
        t_.put32(e + 8, append());
      }
      t_.put16(e + 2, 2);
      t_.put32(e + 4, count);
      return;
    }
    // A new entry: IFD0 is rebuilt at the end with the entry in tag order;
    // its values stay where they are. The old directory is cleared.
    unsigned n = t_.u16(ifd0_);
    std::vector<uint8_t> entries(b.begin() + long(ifd0_ + 2), b.begin() + long(ifd0_ + 2 + 12 * n));
    uint32_t valueOffset = count > 4 ? append() : 0;
    if (b.size() % 2) b.push_back(0);
    uint64_t dir = b.size();
    b.resize(b.size() + 2 + 12 * (n + 1) + 4, 0);
    t_.put16(dir, uint16_t(n + 1));
    unsigned out = 0;
    bool placed = false;
    auto tagOf = [&](unsigned i) {
      return t_.intel ? uint16_t(entries[12 * i] | entries[12 * i + 1] << 8)
                      : uint16_t(entries[12 * i] << 8 | entries[12 * i + 1]);
    };
    for (unsigned i = 0; i <= n; ++i) {
      bool here = !placed && (i == n || tagOf(i) > kSoftware);
      if (here) {
        uint64_t e = entryAt(dir, out++);
        t_.put16(e, kSoftware);
        t_.put16(e + 2, 2);
        t_.put32(e + 4, count);
        if (count > 4) t_.put32(e + 8, valueOffset);
        else std::memcpy(b.data() + e + 8, name.data(), name.size());
        placed = true;
      }
      if (i < n) std::memcpy(b.data() + entryAt(dir, out++), entries.data() + 12 * i, 12);
    }
    // Inline values that were entries of the old directory moved with them;
    // the next-directory link is 0 (the thumbnail is gone).
    std::memset(b.data() + ifd0_, 0, size_t(2 + 12 * n + 4));
    t_.put32(4, uint32_t(dir));
  }

  Tiff t_;
  std::vector<std::string>& warnings_;
  uint64_t ifd0_ = 0;
  std::set<uint64_t> visited_;
  std::vector<Range> kept_, cleared_;
};

// ============================================================ [xmp]

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':';
}

// Finds `name` as a whole property name at or after `from`, preceded by
// whitespace (an attribute) or '<' (an element); npos when absent.
size_t findName(const std::string& x, const std::string& name, size_t from) {
  for (size_t at = x.find(name, from); at != std::string::npos; at = x.find(name, at + 1)) {
    char before = at ? x[at - 1] : ' ';
    size_t end = at + name.size();
    char after = end < x.size() ? x[end] : ' ';
    if ((before == '<' || before == ' ' || before == '\t' || before == '\n' || before == '\r') && !isNameChar(after))
      return at;
  }
  return std::string::npos;
}

// Sets a simple property, attribute or element form; absent stays absent.
void setProperty(std::string& x, const std::string& name, const std::string& value) {
  for (size_t at = findName(x, name, 0); at != std::string::npos; at = findName(x, name, at + 1)) {
    size_t end = at + name.size();
    if (x[at - 1] == '<') {
      size_t open = x.find('>', end);
      if (open == std::string::npos || x[open - 1] == '/') continue;
      size_t close = x.find("</" + name + ">", open);
      if (close == std::string::npos) continue;
      x.replace(open + 1, close - open - 1, value);
    } else {
      size_t eq = x.find_first_not_of(" \t\r\n", end);
      if (eq == std::string::npos || x[eq] != '=') continue;
      size_t q = x.find_first_not_of(" \t\r\n", eq + 1);
      if (q == std::string::npos || (x[q] != '"' && x[q] != '\'')) continue;
      size_t q2 = x.find(x[q], q + 1);
      if (q2 == std::string::npos) continue;
      x.replace(q + 1, q2 - q - 1, value);
    }
  }
}

// Removes every property whose name starts with `prefix` (a whole name when
// `whole`), with its value or element content.
void removeProperties(std::string& x, const std::string& prefix, bool whole) {
  size_t from = 0;
  while (true) {
    size_t at = x.find(prefix, from);
    if (at == std::string::npos) return;
    size_t end = at;
    while (end < x.size() && isNameChar(x[end])) ++end;
    char before = at ? x[at - 1] : ' ';
    bool nameStart = before == '<' || before == ' ' || before == '\t' || before == '\n' || before == '\r';
    if (!nameStart || (whole && end != at + prefix.size())) {
      from = at + 1;
      continue;
    }
    std::string name = x.substr(at, end - at);
    if (before == '<') {
      size_t open = x.find('>', end);
      if (open == std::string::npos) return;
      size_t stop;
      if (x[open - 1] == '/') {
        stop = open + 1;
      } else {
        size_t close = x.find("</" + name + ">", open);
        if (close == std::string::npos) return;
        stop = close + name.size() + 3;
      }
      size_t start = at - 1;
      while (start > 0 && (x[start - 1] == ' ' || x[start - 1] == '\t')) --start;  // its indentation
      x.erase(start, stop - start);
      from = start;
    } else {
      size_t eq = x.find_first_not_of(" \t\r\n", end);
      size_t q = eq == std::string::npos ? eq : x.find_first_not_of(" \t\r\n", eq + 1);
      if (q == std::string::npos || x[eq] != '=' || (x[q] != '"' && x[q] != '\'')) {
        from = end;
        continue;
      }
      size_t q2 = x.find(x[q], q + 1);
      if (q2 == std::string::npos) return;
      size_t start = at;
      while (start > 0 && (x[start - 1] == ' ' || x[start - 1] == '\t' || x[start - 1] == '\n' || x[start - 1] == '\r'))
        --start;
      x.erase(start, q2 + 1 - start);
      from = start;
    }
  }
}

// ============================================================ [saving]

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> withHeader(const char* header, size_t n, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(header, header + n);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The XMP text of a block: after the JPEG namespace header, or an iTXt's
// text (inflated when compressed). False when it cannot be read.
bool xmpText(const MetadataBlock& blk, std::string& text) {
  const auto& d = blk.data;
  if (blk.chunkType.empty()) {
    text.assign(d.begin() + sizeof kXmpHeader, d.end());
    return true;
  }
  // keyword \0 compressed method language \0 translated \0 text
  size_t p = sizeof kXmpKeyword;
  if (d.size() < p + 2) return false;
  bool compressed = d[p] != 0;
  p += 2;
  for (int zeros = 0; zeros < 2; ++zeros) {
    while (p < d.size() && d[p]) ++p;
    if (p++ >= d.size()) return false;
  }
  if (!compressed) {
    text.assign(d.begin() + long(p), d.end());
    return true;
  }
  std::vector<uint8_t> raw;
  if (!eng::codec::inflateZlib(d.data() + p, d.size() - p, kMaxProfile, raw)) return false;
  text.assign(raw.begin(), raw.end());
  return true;
}

std::vector<uint8_t> xmpChunk(const std::string& text) {
  std::vector<uint8_t> out(kXmpKeyword, kXmpKeyword + sizeof kXmpKeyword);
  out.insert(out.end(), {0, 0, 0, 0});  // not compressed, method, no language, no translation
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

}  // namespace

std::vector<uint8_t> PhotoMetadata::exifTiff() const {
  for (const MetadataBlock& blk : blocks) {
    if (blk.kind != MetadataBlock::Kind::Exif) continue;
    if (blk.chunkType.empty()) return std::vector<uint8_t>(blk.data.begin() + 6, blk.data.end());
    return blk.data;
  }
  return {};
}

std::vector<uint8_t> PhotoMetadata::iccProfile() const {
  std::vector<const MetadataBlock*> chunks;
  for (const MetadataBlock& blk : blocks) {
    if (blk.kind != MetadataBlock::Kind::Icc) continue;
    if (!blk.chunkType.empty()) {
      // name (1..79 bytes) \0 method, then the zlib stream
      const auto& d = blk.data;
      size_t z = 0;
      while (z < d.size() && z < 80 && d[z]) ++z;
      std::vector<uint8_t> out;
      if (z == 0 || z + 2 > d.size() || d[z] || d[z + 1] != 0) return {};
      if (!eng::codec::inflateZlib(d.data() + z + 2, d.size() - z - 2, kMaxProfile, out)) return {};
      return out;
    }
    if (blk.data.size() >= 14) chunks.push_back(&blk);
  }
  if (chunks.empty()) return {};
  // Chunks carry their number (from 1) and the total.
  std::stable_sort(chunks.begin(), chunks.end(), [](auto* a, auto* b) { return a->data[12] < b->data[12]; });
  std::vector<uint8_t> out;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i]->data[12] != i + 1 || chunks[i]->data[13] != chunks.size()) return {};
    out.insert(out.end(), chunks[i]->data.begin() + 14, chunks[i]->data.end());
  }
  return out;
}

PhotoMetadata readPhotoMetadata(const uint8_t* bytes, size_t length) {
  PhotoMetadata m;
  m.format = eng::codec::sniff(bytes, length);
  if (m.format == eng::ImageFormat::Jpeg) readJpeg(bytes, length, m);
  if (m.format == eng::ImageFormat::Png) readPng(bytes, length, m);
  return m;
}

bool editExif(std::vector<uint8_t>& tiff, const MetadataEdit& edit, std::vector<std::string>& warnings) {
  return ExifEditor(tiff, warnings).run(edit);
}

std::string editXmp(const std::string& xmp, const MetadataEdit& edit) {
  std::string x = xmp;
  setProperty(x, "tiff:Orientation", "1");
  if (edit.width > 0) {
    setProperty(x, "exif:PixelXDimension", std::to_string(edit.width));
    setProperty(x, "tiff:ImageWidth", std::to_string(edit.width));
  }
  if (edit.height > 0) {
    setProperty(x, "exif:PixelYDimension", std::to_string(edit.height));
    setProperty(x, "tiff:ImageLength", std::to_string(edit.height));
  }
  if (edit.stripLocation) {
    removeProperties(x, "exif:GPS", false);
    for (const char* name : {"photoshop:City", "photoshop:State", "photoshop:Country", "Iptc4xmpCore:Location",
                             "Iptc4xmpCore:CountryCode", "Iptc4xmpExt:LocationCreated", "Iptc4xmpExt:LocationShown"})
      removeProperties(x, name, true);
  }
  return x;
}

std::vector<std::string> addSavedMetadata(const PhotoMetadata& metadata, const SaveMetadata& save, bool png,
                                          eng::codec::EncodeOptions& options) {
  using K = MetadataBlock::Kind;
  std::vector<std::string> warnings;
  MetadataEdit edit;
  edit.width = save.width;
  edit.height = save.height;
  edit.stripLocation = save.stripLocation;
  const bool fromPng = metadata.format == eng::ImageFormat::Png;
  bool haveJfif = false, haveExif = false, iccDone = false;
  auto jpeg = [&](uint8_t marker, std::vector<uint8_t> body) {
    if (body.size() > kMaxSegment) {
      warnings.push_back("a metadata segment is too long for a JPEG; it is left out");
      return;
    }
    options.jpegSegments.push_back({marker, std::move(body)});
  };
  auto chunk = [&](const char* type, std::vector<uint8_t> data) { options.pngChunks.push_back({type, std::move(data)}); };
  auto dropped = [&](const char* what) {
    warnings.push_back(std::string(what) + " has no place in a " + (png ? "PNG" : "JPEG") + "; it is left out");
  };
  // A whole profile written the other format's way.
  auto writeProfile = [&]() {
    if (iccDone) return;
    iccDone = true;
    std::vector<uint8_t> icc = metadata.iccProfile();
    if (icc.empty()) {
      warnings.push_back("the colour profile is damaged; it is left out");
      return;
    }
    if (png) {
      std::vector<uint8_t> z;
      if (!eng::codec::deflateZlib(icc.data(), icc.size(), z)) return;
      std::vector<uint8_t> data = bytesOf("ICC Profile");
      data.insert(data.end(), {0, 0});
      data.insert(data.end(), z.begin(), z.end());
      chunk("iCCP", std::move(data));
      return;
    }
    size_t total = (icc.size() + kIccChunk - 1) / kIccChunk;
    if (total > 255) {
      warnings.push_back("the colour profile is too large for a JPEG; it is left out");
      return;
    }
    for (size_t i = 0; i < total; ++i) {
      std::vector<uint8_t> body(kIccHeader, kIccHeader + sizeof kIccHeader);
      body.push_back(uint8_t(i + 1));
      body.push_back(uint8_t(total));
      size_t from = i * kIccChunk, to = std::min(icc.size(), from + kIccChunk);
      body.insert(body.end(), icc.begin() + long(from), icc.begin() + long(to));
      jpeg(0xE2, std::move(body));
    }
  };

  for (const MetadataBlock& blk : metadata.blocks) {
    const bool same = fromPng == png;
    if (save.stripMetadata && blk.kind != K::Icc) continue;
    switch (blk.kind) {
      case K::Jfif: {
        if (png) break;  // the PNG header says it all
        // Version and density; the thumbnail (sizes at 12 and 13) goes.
        std::vector<uint8_t> body(blk.data.begin(), blk.data.begin() + 14);
        body[12] = body[13] = 0;
        jpeg(0xE0, std::move(body));
        haveJfif = true;
        break;
      }
      case K::Exif: {
        std::vector<uint8_t> tiff = metadata.exifTiff();
        if (!editExif(tiff, edit, warnings)) break;
        haveExif = true;
        if (png) chunk("eXIf", std::move(tiff));
        else jpeg(0xE1, withHeader(kExifHeader, 6, tiff));
        break;
      }
      case K::Xmp: {
        std::string text;
        if (!xmpText(blk, text)) {
          warnings.push_back("the XMP packet cannot be read; it is left out");
          break;
        }
        text = editXmp(text, edit);
        if (png) chunk("iTXt", xmpChunk(text));
        else jpeg(0xE1, withHeader(kXmpHeader, sizeof kXmpHeader, bytesOf(text)));
        break;
      }
      case K::Icc:
        if (same && png) chunk("iCCP", blk.data);
        else if (same) jpeg(blk.marker, blk.data);
        else writeProfile();
        break;
      case K::Comment:
        if (!png) {
          jpeg(0xFE, blk.data);
        } else {
          std::vector<uint8_t> data = bytesOf("Comment");
          data.push_back(0);
          data.insert(data.end(), blk.data.begin(), blk.data.end());
          chunk("tEXt", std::move(data));
        }
        break;
      case K::XmpExtended:
      case K::Iptc:
      case K::App:
        if (png) dropped(blk.kind == K::Iptc ? "IPTC" : "a JPEG application segment");
        else jpeg(blk.marker, blk.data);
        break;
      case K::PngColour:
      case K::PngText:
        if (!png) {
          if (blk.chunkType == "tEXt" && isTextKeyword(blk.data, "Comment"))
            jpeg(0xFE, std::vector<uint8_t>(blk.data.begin() + 8, blk.data.end()));
          else dropped(("the " + blk.chunkType + " chunk").c_str());
        } else {
          chunk(blk.chunkType.c_str(), blk.data);
        }
        break;
    }
  }
  // A camera file has EXIF and no JFIF, and stays that way.
  options.jfif = !haveJfif && !haveExif;
  for (const std::string& w : warnings) eng::log("Metadata: %s", w.c_str());
  return warnings;
}

// ============================================================ [queries]

int readExifInfo(EXIFInfo& info, const uint8_t* bytes, size_t length) {
  if (eng::codec::sniff(bytes, length) != eng::ImageFormat::Png)
    return info.parseFrom(bytes, static_cast<unsigned>(std::min<size_t>(length, 0xFFFFFFFFu)));
  info.clear();
  PhotoMetadata m = readPhotoMetadata(bytes, length);
  std::vector<uint8_t> tiff = m.exifTiff();
  if (tiff.empty()) return EXIFInfo::PARSE_EXIF_ERROR_NO_JPEG;  // as for any PNG before eXIf
  std::vector<uint8_t> segment = withHeader(kExifHeader, 6, tiff);
  return info.parseFromEXIFSegment(segment.data(), static_cast<unsigned>(segment.size()));
}

std::string iccDescription(const std::vector<uint8_t>& p) {
  if (p.size() < 132) return "";
  uint32_t tags = bigEndian32(p.data() + 128);
  for (uint64_t k = 0; k < tags && 132 + 12 * (k + 1) <= p.size(); ++k) {
    const uint8_t* t = p.data() + 132 + 12 * k;
    if (std::memcmp(t, "desc", 4) != 0) continue;
    uint64_t at = bigEndian32(t + 4), size = bigEndian32(t + 8);
    if (at > p.size() || size > p.size() - at || size < 12) return "";
    const uint8_t* d = p.data() + at;
    if (std::memcmp(d, "desc", 4) == 0) {
      uint64_t n = bigEndian32(d + 8);
      if (n > size - 12) return "";
      std::string s(reinterpret_cast<const char*>(d + 12), size_t(n));
      while (!s.empty() && s.back() == 0) s.pop_back();
      return s;
    }
    if (std::memcmp(d, "mluc", 4) == 0 && size >= 28) {
      // The first record: language, country, length and offset of UTF-16BE text.
      uint64_t len = bigEndian32(d + 20), off = bigEndian32(d + 24);
      if (off > size || len > size - off) return "";
      std::string s;
      for (uint64_t i = 0; i + 1 < len; i += 2) {
        unsigned c = unsigned(d[off + i]) << 8 | d[off + i + 1];
        if (c < 0x80) s += char(c);
        else if (c < 0x800) s += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        else s += {char(0xE0 | c >> 12), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
      }
      while (!s.empty() && s.back() == 0) s.pop_back();
      return s;
    }
    return "";
  }
  return "";
}
