/*
 * Fills an EXIFInfo record from the bytes of a JPEG and writes such a record out as JSON.
 * parseFrom checks the file's first and last markers, finds the APP1 segment and hands over to
 * parseFromEXIFSegment, which settles the byte order and walks up to three directories: the first
 * one, then the Exif and GPS ones it points to. Ranges are checked before reading, because the
 * Reader's reading methods check nothing themselves. An error in a later directory leaves the
 * fields already filled in place. exifToJson writes the record as it stands, whatever the result
 * code.
 */
#include "image/exif.h"

#include <cstdio>
#include <cstdlib>

namespace {

// All reads go through a Reader that knows the length of the data; offsets
// are 64-bit so that offset + count sums taken from the file cannot wrap.
struct Reader {
  // Borrowed, not owned: the caller's bytes must outlive the Reader.
  const unsigned char* buf;
  uint64_t len;
  bool intel;

  // Subtracts instead of adding, so no sum can wrap. With len 14, offset 10 and count 8, 10 <= 14
  // holds but 8 > 4, so the range is refused. The first test must come first: it keeps len -
  // offset from going below zero.
  bool has(uint64_t offset, uint64_t count) const { return offset <= len && count <= len - offset; }
  uint16_t u16(uint64_t at) const {
    if (intel) return uint16_t(buf[at] | (buf[at + 1] << 8));
    return uint16_t((buf[at] << 8) | buf[at + 1]);
  }
  uint32_t u32(uint64_t at) const {
    // Widened to 32 bits unsigned before shifting: a byte of 0x80 or more moved up by 24 would not
    // fit a signed int.
    uint32_t b0 = buf[at], b1 = buf[at + 1], b2 = buf[at + 2], b3 = buf[at + 3];
    if (intel) return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    return (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
  }
  double rational(uint64_t at) const {
    double num = u32(at);
    double den = u32(at + 4);
    // The denominator is a whole number, so only zero falls under the limit. A fraction such as
    // 5/0 gives 0.0, and no infinity or NaN reaches the record.
    return den < 1e-20 ? 0.0 : num / den;
  }
};

// Offsets stored in the data count from the TIFF header, so this is added to each one to get an
// index into buf.
constexpr uint64_t kTiff = 6;  // the TIFF header follows "Exif\0\0"

enum Format : uint16_t {
  FMT_BYTE = 1,
  FMT_ASCII = 2,
  FMT_SHORT = 3,
  FMT_LONG = 4,
  FMT_RATIONAL = 5,
  FMT_UNDEFINED = 7,
  FMT_SLONG = 9,
  FMT_SRATIONAL = 10,
};

// One 12-byte directory entry with its value decoded by format. Entries of a
// format outside the table above are ignored by the callers (known false).
struct Entry {
  uint16_t tag = 0;
  uint16_t format = 0;
  uint32_t count = 0;
  uint32_t word = 0;       // the value field read as a 32-bit number
  unsigned char first = 0; // the first byte of the value field
  bool known = false;

  uint16_t shortValue = 0;
  double rationalValue = 0;
  std::string text;
};

// The 12 bytes at `at` must lie inside the data; the callers get that from directoryFits. Values
// stored elsewhere are checked here, before they are read.
Entry readEntry(const Reader& r, uint64_t at) {
  Entry e;
  e.tag = r.u16(at);
  e.format = r.u16(at + 2);
  e.count = r.u32(at + 4);
  e.word = r.u32(at + 8);
  e.first = r.buf[at + 8];
  // Only SHORT, ASCII and RATIONAL get a decoded value. The other listed formats are marked known,
  // and their callers work from count, word and first.
  switch (e.format) {
    case FMT_BYTE:
    case FMT_LONG:
    case FMT_UNDEFINED:
    case FMT_SLONG:
    case FMT_SRATIONAL:
      e.known = true;
      break;
    case FMT_SHORT:
      e.known = true;
      e.shortValue = r.u16(at + 8);
      break;
    case FMT_ASCII:
      e.known = true;
      // Up to four characters sit in the value field itself; a longer text has its offset there.
      // With count 20 and word 100 the text starts at byte 106 of the segment. A text reaching
      // past the end stays empty, yet the entry is still known. Terminating zeros counted by the
      // entry are kept in the text.
      if (e.count <= 4) {
        e.text.assign(reinterpret_cast<const char*>(r.buf + at + 8), e.count);
      } else if (r.has(kTiff + e.word, e.count)) {
        e.text.assign(reinterpret_cast<const char*>(r.buf + kTiff + e.word), e.count);
      }
      break;
    case FMT_RATIONAL:
      e.known = true;
      // A fraction outside the data leaves rationalValue at 0, which the callers can't tell from a
      // stored zero.
      if (r.has(kTiff + e.word, 8)) e.rationalValue = r.rational(kTiff + e.word);
      break;
    default:
      break;
  }
  return e;
}

// Reads a directory's entry count at `at` and checks that the entries and the
// following next-directory link lie inside the data.
bool directoryFits(const Reader& r, uint64_t at, unsigned& count) {
  // The two count bytes are read unchecked, so the caller must have tested them with has(). Two
  // entries then need 2 * 12 + 4 = 28 more bytes.
  count = r.u16(at);
  return r.has(at + 2, uint64_t(count) * 12 + 4);
}

// Needs exactly three fractions, 24 bytes in a row; otherwise parts and value stay untouched.
// 48/1, 30/1 and 36/1 give 48 + 0.5 + 0.01 = 48.51, or -48.51 when the direction already read
// equals `negative`. The parts themselves stay unsigned.
void readCoordinate(const Reader& r, const Entry& e, EXIFInfo::GeoParts& parts, double& value, char negative) {
  if (e.format != FMT_RATIONAL || e.count != 3) return;
  uint64_t at = kTiff + e.word;
  if (!r.has(at, 24)) return;
  parts.degrees = r.rational(at);
  parts.minutes = r.rational(at + 8);
  parts.seconds = r.rational(at + 16);
  value = parts.degrees + parts.minutes / 60 + parts.seconds / 3600;
  if (parts.direction == negative) value = -value;
}

}  // namespace

// Assigns a freshly made record, so the defaults are those of the class and no list of fields has
// to be kept here.
void EXIFInfo::clear() { *this = EXIFInfo(); }

int EXIFInfo::parseFrom(const std::string& data) {
  return parseFrom(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()));
}

int EXIFInfo::parseFrom(const unsigned char* buf, unsigned len) {
  // Cleared before anything else, so that a record reused for the next photo
  // never keeps the previous photo's orientation when this one has no EXIF.
  clear();
  if (!buf || len < 4) return PARSE_EXIF_ERROR_NO_EXIF;
  // The end marker must be the very last two bytes: a JPEG with anything appended after it is
  // refused here.
  if (buf[0] != 0xFF || buf[1] != 0xD8 || buf[len - 2] != 0xFF || buf[len - 1] != 0xD9)
    return PARSE_EXIF_ERROR_NO_JPEG;

  // The first FF E1 anywhere in the file opens the APP1 segment.
  uint64_t i = 0;
  // Stops one short of the end so that buf[i + 1] exists. When nothing is found, i ends at len - 1
  // and the next test returns NO_EXIF.
  for (; i < uint64_t(len) - 1; ++i) {
    if (buf[i] == 0xFF && buf[i + 1] == 0xE1) break;
  }
  if (i + 4 > len) return PARSE_EXIF_ERROR_NO_EXIF;
  // The length is big-endian whatever order the EXIF data uses, and it counts its own two bytes
  // but not the marker. Hence the sum from i + 2, and the minimum of 16: 2 for the length and the
  // 14 that parseFromEXIFSegment asks for.
  uint64_t segLen = (uint64_t(buf[i + 2]) << 8) | buf[i + 3];
  if (i + 2 + segLen > len || segLen < 16) return PARSE_EXIF_ERROR_CORRUPT;
  // The length handed on runs to the end of the file, not to the end of the segment, so the
  // Reader's bounds are the file's.
  return parseFromEXIFSegment(buf + i + 4, static_cast<unsigned>(len - i - 4));
}

// Does not clear the record: fields with no matching entry keep what they held, and parseFrom has
// cleared them before calling.
int EXIFInfo::parseFromEXIFSegment(const unsigned char* buf, unsigned len) {
  static const unsigned char kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!buf || len < 6) return PARSE_EXIF_ERROR_NO_EXIF;
  for (int k = 0; k < 6; ++k) {
    if (buf[k] != kHeader[k]) return PARSE_EXIF_ERROR_NO_EXIF;
  }
  // 14 is the six-byte header plus the TIFF header's eight: byte order at 6, the number 42 at 8,
  // the first directory's offset at 10. The fixed reads below rely on it.
  if (len < 14) return PARSE_EXIF_ERROR_CORRUPT;

  Reader r{buf, len, false};
  if (buf[6] == 'I' && buf[7] == 'I') {
    r.intel = true;
  } else if (buf[6] == 'M' && buf[7] == 'M') {
    r.intel = false;
  } else {
    return PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN;
  }
  intelByteOrder = r.intel;
  if (r.u16(8) != 42) return PARSE_EXIF_ERROR_CORRUPT;

  uint64_t ifd0 = kTiff + r.u32(10);
  unsigned count = 0;
  if (!r.has(ifd0, 2) || !directoryFits(r, ifd0, count)) return PARSE_EXIF_ERROR_CORRUPT;

  // A pointer that was seen is at least kTiff, even with a stored offset of 0, so 0 can't be
  // mistaken for one.
  uint64_t exifIfd = 0, gpsIfd = 0;  // 0: no pointer seen
  for (unsigned k = 0; k < count; ++k) {
    Entry e = readEntry(r, ifd0 + 2 + uint64_t(k) * 12);
    if (!e.known) continue;
    switch (e.tag) {
      case 0x0102:
        if (e.format == FMT_SHORT) BitsPerSample = e.shortValue;
        break;
      case 0x0112:
        if (e.format == FMT_SHORT) Orientation = e.shortValue;
        break;
      case 0x010E:
        if (e.format == FMT_ASCII) ImageDescription = e.text;
        break;
      case 0x010F:
        if (e.format == FMT_ASCII) Make = e.text;
        break;
      case 0x0110:
        if (e.format == FMT_ASCII) Model = e.text;
        break;
      case 0x0131:
        if (e.format == FMT_ASCII) Software = e.text;
        break;
      case 0x0132:
        if (e.format == FMT_ASCII) DateTime = e.text;
        break;
      case 0x8298:
        if (e.format == FMT_ASCII) Copyright = e.text;
        break;
      case 0x8769:
        exifIfd = kTiff + e.word;
        break;
      case 0x8825:
        gpsIfd = kTiff + e.word;
        break;
      default:
        break;
    }
  }

  // A pointer leading outside the data is passed over and parsing goes on; a directory that starts
  // inside but doesn't fit is an error. `count` is reused for each directory.
  if (exifIfd && r.has(exifIfd, 4)) {
    if (!directoryFits(r, exifIfd, count)) return PARSE_EXIF_ERROR_CORRUPT;
    for (unsigned k = 0; k < count; ++k) {
      Entry e = readEntry(r, exifIfd + 2 + uint64_t(k) * 12);
      if (!e.known) continue;
      switch (e.tag) {
        case 0x9003:
          if (e.format == FMT_ASCII) DateTimeOriginal = e.text;
          break;
        case 0x9004:
          if (e.format == FMT_ASCII) DateTimeDigitized = e.text;
          break;
        case 0x9291:
          if (e.format == FMT_ASCII) SubSecTimeOriginal = e.text;
          break;
        case 0x829A:
          if (e.format == FMT_RATIONAL) ExposureTime = e.rationalValue;
          break;
        case 0x829D:
          if (e.format == FMT_RATIONAL) FNumber = e.rationalValue;
          break;
        case 0x8827:
          if (e.format == FMT_SHORT) ISOSpeedRatings = e.shortValue;
          break;
        case 0x9201:
          if (e.format == FMT_RATIONAL) ShutterSpeedValue = e.rationalValue;
          break;
        case 0x9204:
          if (e.format == FMT_RATIONAL) ExposureBiasValue = e.rationalValue;
          break;
        case 0x9206:
          if (e.format == FMT_RATIONAL) SubjectDistance = e.rationalValue;
          break;
        case 0x920A:
          if (e.format == FMT_RATIONAL) FocalLength = e.rationalValue;
          break;
        case 0xA405:
          if (e.format == FMT_SHORT) FocalLengthIn35mmFilm = e.shortValue;
          break;
        case 0x9209:
          // Any nonzero value field gives 1, so it doesn't matter which half of word the byte
          // order puts the SHORT in.
          if (e.format == FMT_SHORT) Flash = e.word != 0 ? 1 : 0;
          break;
        case 0x9207:
          if (e.format == FMT_SHORT) MeteringMode = e.shortValue;
          break;
        case 0xA002:
          if (e.format == FMT_LONG) PixelXDimension = e.word;
          // A SHORT can't be taken from word: in big-endian data 4000 followed by two zero bytes
          // would read as 262144000.
          if (e.format == FMT_SHORT) PixelXDimension = e.shortValue;
          break;
        case 0xA003:
          if (e.format == FMT_LONG) PixelYDimension = e.word;
          if (e.format == FMT_SHORT) PixelYDimension = e.shortValue;
          break;
        case 0xA433:
          if (e.format == FMT_ASCII) LensMake = e.text;
          break;
        case 0xA434:
          if (e.format == FMT_ASCII) LensModel = e.text;
          break;
        case 0xA432:
          if (e.format == FMT_RATIONAL && e.count == 4 && r.has(kTiff + e.word, 32))
            for (int k = 0; k < 4; ++k) LensSpecification[k] = r.rational(kTiff + e.word + 8 * k);
          break;
        default:
          break;
      }
    }
  }

  if (!gpsIfd || !r.has(gpsIfd, 4)) return PARSE_EXIF_SUCCESS;
  if (!directoryFits(r, gpsIfd, count)) return PARSE_EXIF_ERROR_CORRUPT;
  // A reference may come before or after its value: whichever of the two is
  // read second applies the sign.
  for (unsigned k = 0; k < count; ++k) {
    Entry e = readEntry(r, gpsIfd + 2 + uint64_t(k) * 12);
    if (!e.known) continue;
    switch (e.tag) {
      case 1:
        // The reference is taken from the first byte of the value field, which is the same in both
        // byte orders.
        gpsLatitudeParts.direction = static_cast<char>(e.first);
        if (gpsLatitudeParts.direction == 'S') gpsLatitude = -gpsLatitude;
        break;
      case 2:
        readCoordinate(r, e, gpsLatitudeParts, gpsLatitude, 'S');
        break;
      case 3:
        gpsLongitudeParts.direction = static_cast<char>(e.first);
        if (gpsLongitudeParts.direction == 'W') gpsLongitude = -gpsLongitude;
        break;
      case 4:
        readCoordinate(r, e, gpsLongitudeParts, gpsLongitude, 'W');
        break;
      case 5:
        GPSAltitudeRef = static_cast<char>(e.first);
        if (GPSAltitudeRef == 1) gpsAltitude = -gpsAltitude;
        break;
      case 6:
        // Checked again although readEntry decoded the value, so that an offset outside the data
        // leaves gpsAltitude alone instead of setting it to 0.
        if (e.format == FMT_RATIONAL && r.has(kTiff + e.word, 8)) {
          gpsAltitude = r.rational(kTiff + e.word);
          if (GPSAltitudeRef == 1) gpsAltitude = -gpsAltitude;
        }
        break;
      default:
        break;
    }
  }
  return PARSE_EXIF_SUCCESS;
}

namespace {

void appendJsonString(std::string& out, std::string s) {
  while (!s.empty() && s.back() == 0) s.pop_back();
  out += '"';
  // Unsigned, or a byte such as 0xC3 could turn negative and print as more than four hex digits,
  // too long for tmp.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Camera strings are not guaranteed to be UTF-8: bytes outside
          // printable ASCII are written as code points of the same value.
          char tmp[8];
          std::snprintf(tmp, sizeof tmp, "\\u%04x", c);
          out += tmp;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The shortest of %.15g and %.17g that reads back as the same double.
void appendNumber(std::string& out, double v) {
  char tmp[32];
  std::snprintf(tmp, sizeof tmp, "%.15g", v);
  // 0.1 reads back from 15 digits and stays "0.1"; 1/3 does not and becomes 0.33333333333333331.
  if (std::strtod(tmp, nullptr) != v) std::snprintf(tmp, sizeof tmp, "%.17g", v);
  out += tmp;
}

void appendParts(std::string& out, const EXIFInfo::GeoParts& p) {
  out += "{\"degrees\": ";
  appendNumber(out, p.degrees);
  out += ", \"minutes\": ";
  appendNumber(out, p.minutes);
  out += ", \"seconds\": ";
  appendNumber(out, p.seconds);
  out += ", \"direction\": ";
  // A direction of zero is dropped as a trailing zero and comes out as "".
  appendJsonString(out, std::string(1, p.direction));
  out += "}";
}

}  // namespace

std::string exifToJson(const EXIFInfo& x, int resultCode) {
  std::string out = "{";
  bool first = true;
  // Writes the comma before a key, not after a value, so the last member needs no special case.
  // Names go out unescaped and must be plain literals.
  auto key = [&](const char* name) {
    out += first ? "\n  \"" : ",\n  \"";
    first = false;
    out += name;
    out += "\": ";
  };
  auto str = [&](const char* name, const std::string& v) { key(name); appendJsonString(out, v); };
  auto num = [&](const char* name, double v) { key(name); appendNumber(out, v); };
  auto integer = [&](const char* name, long long v) { key(name); out += std::to_string(v); };

  integer("resultCode", resultCode);
  key("intelByteOrder");
  out += x.intelByteOrder ? "true" : "false";
  str("ImageDescription", x.ImageDescription);
  str("Make", x.Make);
  str("Model", x.Model);
  integer("Orientation", x.Orientation);
  integer("BitsPerSample", x.BitsPerSample);
  str("Software", x.Software);
  str("DateTime", x.DateTime);
  str("DateTimeOriginal", x.DateTimeOriginal);
  str("DateTimeDigitized", x.DateTimeDigitized);
  str("SubSecTimeOriginal", x.SubSecTimeOriginal);
  str("Copyright", x.Copyright);
  num("ExposureTime", x.ExposureTime);
  num("FNumber", x.FNumber);
  integer("ISOSpeedRatings", x.ISOSpeedRatings);
  num("ShutterSpeedValue", x.ShutterSpeedValue);
  num("ExposureBiasValue", x.ExposureBiasValue);
  num("SubjectDistance", x.SubjectDistance);
  num("FocalLength", x.FocalLength);
  integer("FocalLengthIn35mmFilm", x.FocalLengthIn35mmFilm);
  // Through unsigned char, so that a byte of 0x80 or more is written as 128 to 255 and not as a
  // negative number.
  integer("Flash", static_cast<unsigned char>(x.Flash));
  integer("MeteringMode", x.MeteringMode);
  integer("PixelXDimension", x.PixelXDimension);
  integer("PixelYDimension", x.PixelYDimension);
  str("LensMake", x.LensMake);
  str("LensModel", x.LensModel);
  key("LensSpecification");
  out += "[";
  for (int k = 0; k < 4; ++k) {
    if (k) out += ", ";
    appendNumber(out, x.LensSpecification[k]);
  }
  out += "]";
  num("gpsLatitude", x.gpsLatitude);
  num("gpsLongitude", x.gpsLongitude);
  num("gpsAltitude", x.gpsAltitude);
  integer("GPSAltitudeRef", static_cast<unsigned char>(x.GPSAltitudeRef));
  key("gpsLatitudeParts");
  appendParts(out, x.gpsLatitudeParts);
  key("gpsLongitudeParts");
  appendParts(out, x.gpsLongitudeParts);
  out += "\n}";
  return out;
}
