// The EXIF reader against hand-built TIFF blocks (every result code, both
// byte orders, GPS references in either order, hostile offsets) and against
// photos whose EXIF was written by exiftool and ImageMagick.
#include "image/exif.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// A small TIFF writer: three directories (IFD0, EXIF, GPS) followed by a pool
// for values that do not fit the 4-byte value field.

struct Tag {
  // The format codes used here are TIFF's: 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 signed
  // rational.
  uint16_t tag, format;
  // Counts values, not bytes: a latitude of three rationals has count 3 and 24 bytes of data.
  // writeIfd() never checks it against the data, so a test can announce more than is there.
  uint32_t count;
  Bytes data;            // value bytes, in the block's byte order
  bool rawWord = false;  // use `word` as the value field as it stands
  uint32_t word = 0;
};

// Fill the directory lists with tags made by the same object, so that the values share its byte
// order, then call build(). Entries are written in list order, without sorting by tag number.
class Tiff {
 public:
  explicit Tiff(bool intel) : intel_(intel) {}

  Bytes u16(uint16_t v) const { return intel_ ? Bytes{uint8_t(v), uint8_t(v >> 8)} : Bytes{uint8_t(v >> 8), uint8_t(v)}; }
  Bytes u32(uint32_t v) const {
    Bytes b{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    if (intel_) std::reverse(b.begin(), b.end());
    return b;
  }
  Tag shortTag(uint16_t tag, uint16_t v) const { return {tag, 3, 1, u16(v)}; }
  Tag longTag(uint16_t tag, uint32_t v) const { return {tag, 4, 1, u32(v)}; }
  // The terminating zero goes into both data and count, so "ab" is written as three bytes with
  // count 3.
  Tag ascii(uint16_t tag, const std::string& s) const {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return {tag, 2, uint32_t(b.size()), b};
  }
  // Each pair is numerator and denominator. Passing format 10 marks the same bytes as signed
  // rationals.
  Tag rationals(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v, uint16_t format = 5) const {
    Bytes b;
    for (auto& r : v) {
      append(b, u32(r.first));
      append(b, u32(r.second));
    }
    return {tag, format, uint32_t(v.size()), b};
  }
  // The second byte is zero, so with format 2 a reference such as 'N' becomes the one-letter
  // string "N" with its terminator.
  Tag byteTag(uint16_t tag, uint16_t format, uint8_t first) const { return {tag, format, 2, Bytes{first, 0}}; }
  // Writes the word without adjusting or checking it, which is how the tests plant offsets that
  // point outside the block.
  static Tag raw(uint16_t tag, uint16_t format, uint32_t count, uint32_t word) { return {tag, format, count, {}, true, word}; }

  std::vector<Tag> ifd0, exif, gps;
  // A false flag, like an empty list, makes build() leave out both the directory and its pointer
  // in IFD0.
  bool linkExif = true, linkGps = true;

  // The TIFF bytes (header at offset 0).
  Bytes build() const {
    // Works on a copy, so the pointer entries added below do not pile up in ifd0 when build() runs
    // again.
    std::vector<Tag> first = ifd0;
    const bool hasExif = linkExif && !exif.empty(), hasGps = linkGps && !gps.empty();
    // The pointers go in with a zero word first, because the directory offsets depend on the size
    // of IFD0, and that includes these entries.
    if (hasExif) first.push_back(raw(0x8769, 4, 1, 0));
    if (hasGps) first.push_back(raw(0x8825, 4, 1, 0));
    const uint32_t ifd0At = 8;
    // With an empty ifd0 list, one EXIF tag and six GPS tags, IFD0 holds two pointers and takes 30
    // bytes. EXIF then starts at 38, GPS at 56 and the pool at 134.
    const uint32_t exifAt = ifd0At + size(first);
    const uint32_t gpsAt = exifAt + (hasExif ? size(exif) : 0);
    uint32_t poolAt = gpsAt + (hasGps ? size(gps) : 0);
    // The EXIF pointer is second to last when a GPS pointer follows it, and last otherwise.
    if (hasExif) first[first.size() - (hasGps ? 2 : 1)].word = exifAt;
    if (hasGps) first.back().word = gpsAt;

    Bytes out = intel_ ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    append(out, u16(42));
    append(out, u32(ifd0At));
    Bytes pool;
    // The directories must be written in the order used for the offsets above. All three share one
    // pool, whose growing size gives each long value its place.
    writeIfd(out, first, poolAt, pool);
    if (hasExif) writeIfd(out, exif, poolAt, pool);
    if (hasGps) writeIfd(out, gps, poolAt, pool);
    append(out, pool);
    return out;
  }

  static void append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

 private:
  // A directory is a 2-byte entry count, 12 bytes for each entry and a 4-byte link to the next
  // directory.
  static uint32_t size(const std::vector<Tag>& t) { return uint32_t(2 + 12 * t.size() + 4); }
  void writeIfd(Bytes& out, const std::vector<Tag>& tags, uint32_t poolAt, Bytes& pool) const {
    append(out, u16(uint16_t(tags.size())));
    for (const Tag& t : tags) {
      append(out, u16(t.tag));
      append(out, u16(t.format));
      append(out, u32(t.count));
      // Tested before the data size: a raw tag has no data and would otherwise be written as four
      // zero bytes.
      if (t.rawWord) {
        append(out, u32(t.word));
      } else if (t.data.size() <= 4) {
        // Short values sit at the start of the field and zeros fill the rest, so a SHORT of 6 is
        // 06 00 00 00 in Intel order and 00 06 00 00 in the other.
        Bytes v = t.data;
        v.resize(4, 0);
        append(out, v);
      } else {
        // The offset counts from the TIFF header and is taken before the append, while the pool's
        // size still marks where this value will begin.
        append(out, u32(poolAt + uint32_t(pool.size())));
        append(pool, t.data);
      }
    }
    // A zero link ends the chain of directories.
    append(out, u32(0));
  }
  bool intel_;
};

// The six-byte prefix shifts everything: TIFF offset n is at index n + 6 of the segment. Tests
// that patch a segment count that way, while those that patch build()'s result use plain TIFF
// offsets.
Bytes segment(const Bytes& tiff) {
  Bytes s{'E', 'x', 'i', 'f', 0, 0};
  Tiff::append(s, tiff);
  return s;
}

// A minimal JPEG: SOI, the APP1 segment, EOI.
Bytes jpeg(const Bytes& seg, int lengthField = -1) {
  // The JPEG length field counts its own two bytes, so a 32-byte segment gets 34. A lengthField of
  // zero or more replaces it, to announce a wrong length.
  const int len = lengthField >= 0 ? lengthField : int(seg.size()) + 2;
  Bytes j{0xFF, 0xD8, 0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len)};
  Tiff::append(j, seg);
  Tiff::append(j, Bytes{0xFF, 0xD9});
  return j;
}

// Takes a whole JPEG file, whereas parseSeg() takes bytes that start at the Exif prefix.
int parse(EXIFInfo& info, const Bytes& b) { return info.parseFrom(b.data(), unsigned(b.size())); }
int parseSeg(EXIFInfo& info, const Bytes& b) { return info.parseFromEXIFSegment(b.data(), unsigned(b.size())); }

// Finds the fixtures next to this source file, so the path it was compiled from must still exist
// when the test runs. A file that cannot be opened comes back as empty bytes.
Bytes readFixture(const std::string& name) {
  std::string dir = __FILE__;
  dir = dir.substr(0, dir.find_last_of('/'));
  std::ifstream f(dir + "/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The result is 26 bytes: header at 0, entry count at 8, the orientation entry at 10 and the zero
// link at 22. ResultCodes patches single bytes by this layout.
Bytes validTiff(bool intel) {
  Tiff t(intel);
  t.ifd0 = {t.shortTag(0x0112, 6)};
  return t.build();
}

// ---------------------------------------------------------------------------

struct CodeCase {
  const char* what;
  Bytes bytes;
  // Chooses parse() when true and parseSeg() when false.
  bool wholeFile;
  int code;
};

TEST(ExifReader, ResultCodes) {
  Bytes tiff = validTiff(true);
  Bytes good = jpeg(segment(tiff));
  // One byte after FF D9 is enough for 1982, since the end marker has to be the last two bytes of
  // the file.
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes badOrder = segment(tiff);
  // Index 6 is the first byte of the TIFF header, so the order mark becomes "IM", which is neither
  // of the two valid ones.
  badOrder[6] = 'I';
  badOrder[7] = 'M';
  Bytes badMagic = segment(tiff);
  badMagic[8] = 43;
  Bytes ifdPastEnd = segment(tiff);
  // The low byte of the IFD0 offset in Intel order: 8 becomes 240, while the whole segment is 32
  // bytes.
  ifdPastEnd[10] = 0xF0;  // IFD0 offset far beyond the block
  Bytes countPastEnd = segment(tiff);
  // Index 14 is TIFF offset 8, the low byte of the IFD0 entry count.
  countPastEnd[14] = 200;  // 200 entries announced, one present
  Bytes exifCountPastEnd;
  {
    Tiff t(false);
    t.exif = {t.shortTag(0x8827, 100)};
    Bytes b = t.build();
    // IFD0 holds only the pointer (18 bytes from offset 8): the EXIF
    // directory's count is at 26, high byte first.
    b[26] = 0x7F;
    exifCountPastEnd = segment(b);
  }
  Bytes gpsCountPastEnd;
  {
    Tiff t(true);
    t.gps = {t.byteTag(1, 2, 'N')};
    Bytes b = t.build();
    // The count goes from 1 to 0xFF01, or 65281 entries.
    b[27] = 0xFF;  // the GPS directory's count at 26, low byte first
    gpsCountPastEnd = segment(b);
  }
  Bytes noApp1{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9};
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};

  const CodeCase cases[] = {
      {"valid file", good, true, 0},
      {"valid segment", segment(tiff), false, 0},
      {"empty file", {}, true, 1983},
      {"three bytes", {0xFF, 0xD8, 0xFF}, true, 1983},
      {"png", png, true, 1982},
      {"data after the end marker", trailing, true, 1982},
      {"no APP1", noApp1, true, 1983},
      {"APP1 whose length is the end marker", {0xFF, 0xD8, 0x00, 0xFF, 0xE1, 0xFF, 0xD9}, true, 1985},
      {"APP1 length 15", jpeg(segment(tiff), 15), true, 1985},
      {"APP1 length past the end", jpeg(segment(tiff), 0x7000), true, 1985},
      {"not Exif", jpeg(Bytes{'J', 'F', 'I', 'F', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0}), true, 1983},
      {"segment of 5 bytes", {'E', 'x', 'i', 'f', 0}, false, 1983},
      {"segment of 13 bytes", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0}, false, 1985},
      {"byte order IM", badOrder, false, 1984},
      {"magic 43", badMagic, false, 1985},
      {"IFD0 past the end", ifdPastEnd, false, 1985},
      {"IFD0 count past the end", countPastEnd, false, 1985},
      {"EXIF IFD count past the end", exifCountPastEnd, false, 1985},
      {"GPS IFD count past the end", gpsCountPastEnd, false, 1985},
  };
  for (const CodeCase& c : cases) {
    EXIFInfo info;
    int code = c.wholeFile ? parse(info, c.bytes) : parseSeg(info, c.bytes);
    EXPECT_EQ(code, c.code) << c.what;
    // Only these two codes also have the orientation checked here; for 1984 and 1985 the table
    // fixes the code alone.
    if (c.code == 1982 || c.code == 1983) {
      EXPECT_EQ(info.Orientation, 0) << c.what;
    }
  }
  EXIFInfo info;
  // A null pointer must be caught even though the length claims 100 bytes.
  EXPECT_EQ(info.parseFrom(nullptr, 100), 1983);
  EXPECT_EQ(info.parseFromEXIFSegment(nullptr, 100), 1983);
  // Built from iterators because the file holds zero bytes, at which a C string would end.
  std::string asString(good.begin(), good.end());
  EXPECT_EQ(info.parseFrom(asString), 0);
  EXPECT_EQ(info.Orientation, 6);
}

TEST(ExifReader, BothByteOrdersReadTheSameRecord) {
  for (bool intel : {true, false}) {
    SCOPED_TRACE(intel ? "II" : "MM");
    Tiff t(intel);
    // Strings of both storage kinds are present: "ab" and its zero fit in the value field, while
    // "Orvella" needs 8 bytes and goes to the pool. In the EXIF list, "042" fills the field
    // exactly with 4 bytes.
    t.ifd0 = {t.shortTag(0x0112, 6),      t.shortTag(0x0102, 8),        t.ascii(0x010F, "Orvella"),
              t.ascii(0x0110, "ab"),      t.ascii(0x010E, "a long description"),
              t.ascii(0x0131, "sw"),      t.ascii(0x0132, "2020:01:02 03:04:05"),
              t.ascii(0x8298, "(c) me")};
    t.exif = {t.rationals(0x829A, {{1, 250}}),  t.rationals(0x829D, {{28, 10}}),  t.shortTag(0x8827, 400),
              t.rationals(0x9201, {{7, 1}}),    t.rationals(0x9204, {{1, 3}}),    t.rationals(0x9206, {{35, 10}}),
              t.rationals(0x920A, {{42, 10}}),  t.shortTag(0xA405, 28),           t.shortTag(0x9209, 0x19),
              t.shortTag(0x9207, 5),            t.longTag(0xA002, 4000),          t.shortTag(0xA003, 3000),
              t.ascii(0x9003, "2020:01:02 03:04:05"), t.ascii(0x9004, "2020:01:02 03:04:06"),
              t.ascii(0x9291, "042")};
    EXIFInfo x;
    ASSERT_EQ(parse(x, jpeg(segment(t.build()))), 0);
    EXPECT_EQ(x.intelByteOrder, intel);
    EXPECT_EQ(x.Orientation, 6);
    EXPECT_EQ(x.BitsPerSample, 8);
    // Strings keep the zero byte that EXIF counts.
    EXPECT_EQ(x.Make, std::string("Orvella\0", 8));
    // The length is passed explicitly because a std::string made from the literal alone would stop
    // before the zero.
    EXPECT_EQ(x.Model, std::string("ab\0", 3));
    EXPECT_EQ(x.ImageDescription, std::string("a long description\0", 19));
    EXPECT_EQ(x.Software, std::string("sw\0", 3));
    EXPECT_EQ(x.DateTime, std::string("2020:01:02 03:04:05\0", 20));
    EXPECT_EQ(x.Copyright, std::string("(c) me\0", 7));
    EXPECT_EQ(x.DateTimeOriginal, std::string("2020:01:02 03:04:05\0", 20));
    EXPECT_EQ(x.DateTimeDigitized, std::string("2020:01:02 03:04:06\0", 20));
    EXPECT_EQ(x.SubSecTimeOriginal, std::string("042\0", 4));
    EXPECT_DOUBLE_EQ(x.ExposureTime, 0.004);
    EXPECT_DOUBLE_EQ(x.FNumber, 2.8);
    EXPECT_EQ(x.ISOSpeedRatings, 400);
    EXPECT_DOUBLE_EQ(x.ShutterSpeedValue, 7.0);
    EXPECT_DOUBLE_EQ(x.ExposureBiasValue, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(x.SubjectDistance, 3.5);
    EXPECT_DOUBLE_EQ(x.FocalLength, 4.2);
    EXPECT_EQ(x.FocalLengthIn35mmFilm, 28);
    // The tag holds 0x19, binary 11001, and the record keeps only the lowest bit.
    EXPECT_EQ(x.Flash, 1);
    EXPECT_EQ(x.MeteringMode, 5);
    // The width is written as a LONG and the height as a SHORT, and both must be read.
    EXPECT_EQ(x.PixelXDimension, 4000u);
    EXPECT_EQ(x.PixelYDimension, 3000u);
  }
}

TEST(ExifReader, FieldsOfAnotherFormatStayCleared) {
  Tiff t(false);
  t.ifd0 = {t.longTag(0x0112, 6),                // orientation as LONG
            Tiff::raw(0x010F, 11, 4, 0x41424300)};  // FLOAT: not a known format
  t.exif = {t.rationals(0x9201, {{7, 1}}, 10),   // signed rationals are not read
            t.rationals(0x9204, {{1, 3}}, 10), t.shortTag(0x829D, 28), t.shortTag(0x9209, 0)};
  EXIFInfo x;
  // A known tag in an unexpected format is skipped and does not fail the parse.
  ASSERT_EQ(parse(x, jpeg(segment(t.build()))), 0);
  EXPECT_EQ(x.Orientation, 0);
  EXPECT_EQ(x.Make, "");
  EXPECT_EQ(x.ShutterSpeedValue, 0.0);
  EXPECT_EQ(x.ExposureBiasValue, 0.0);
  EXPECT_EQ(x.FNumber, 0.0);
  EXPECT_EQ(x.Flash, 0);
}

TEST(ExifReader, GpsSignsWhicheverComesFirst) {
  struct Case {
    const char* what;
    bool refsFirst;
    uint8_t lat, lon, alt;
    double latitude, longitude, altitude;
  };
  // About 33.856806 and 151.215278 degrees. The seconds of the latitude are written as 245/10, so
  // the fraction has to survive the division.
  const double lat = 33 + 51 / 60.0 + 24.5 / 3600.0, lon = 151 + 12 / 60.0 + 55 / 3600.0;
  const Case cases[] = {
      {"N E above, refs first", true, 'N', 'E', 0, lat, lon, 58},
      {"S W below, refs first", true, 'S', 'W', 1, -lat, -lon, -58},
      {"S W below, refs after", false, 'S', 'W', 1, -lat, -lon, -58},
      {"N E above, refs after", false, 'N', 'E', 0, lat, lon, 58},
  };
  for (const Case& c : cases) {
    for (bool intel : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (intel ? " II" : " MM"));
      Tiff t(intel);
      std::vector<Tag> refs = {t.byteTag(1, 2, c.lat), t.byteTag(3, 2, c.lon), t.byteTag(5, 1, c.alt)};
      std::vector<Tag> values = {t.rationals(2, {{33, 1}, {51, 1}, {245, 10}}),
                                 t.rationals(4, {{151, 1}, {12, 1}, {55, 1}}), t.rationals(6, {{58, 1}})};
      t.gps = c.refsFirst ? refs : values;
      // Both conditionals name the vectors themselves and not copies, so begin() and end() belong
      // to the same one. The half not yet in t.gps is appended, giving the reader the references
      // before or after the values.
      t.gps.insert(t.gps.end(), (c.refsFirst ? values : refs).begin(), (c.refsFirst ? values : refs).end());
      // Adds an EXIF directory beside the GPS one, so the ISO check at the end shows that
      // following one pointer does not lose the other.
      t.exif = {t.shortTag(0x8827, 100)};
      EXIFInfo x;
      ASSERT_EQ(parse(x, jpeg(segment(t.build()))), 0);
      EXPECT_NEAR(x.gpsLatitude, c.latitude, 1e-12);
      EXPECT_NEAR(x.gpsLongitude, c.longitude, 1e-12);
      EXPECT_NEAR(x.gpsAltitude, c.altitude, 1e-12);
      EXPECT_EQ(x.gpsLatitudeParts.direction, char(c.lat));
      EXPECT_EQ(x.gpsLongitudeParts.direction, char(c.lon));
      // The altitude reference is the number 0 or 1, not a letter; 1 means below sea level and
      // makes the altitude negative.
      EXPECT_EQ(x.GPSAltitudeRef, char(c.alt));
      EXPECT_DOUBLE_EQ(x.gpsLatitudeParts.degrees, 33);
      EXPECT_DOUBLE_EQ(x.gpsLatitudeParts.minutes, 51);
      EXPECT_DOUBLE_EQ(x.gpsLatitudeParts.seconds, 24.5);
      EXPECT_DOUBLE_EQ(x.gpsLongitudeParts.seconds, 55);
      EXPECT_EQ(x.ISOSpeedRatings, 100);
    }
  }
}

TEST(ExifReader, GpsWithoutExifPointerAndOffsetsPastTheEnd) {
  Tiff t(true);
  t.ifd0 = {t.shortTag(0x0112, 3)};
  // The latitude is 10 degrees 30 minutes south, hence -10.5. It must survive the bad offsets in
  // the entries after it.
  t.gps = {t.byteTag(1, 2, 'S'), t.rationals(2, {{10, 1}, {30, 1}, {0, 1}}),
           Tiff::raw(4, 5, 3, 0xFFFFFFF0),  // longitude rationals far past the end
           Tiff::raw(6, 5, 1, 0x7FFFFFFF), t.rationals(0, {{0, 0}})};
  EXIFInfo x;
  // A value that lies outside the block costs only its own field, unlike a directory count past
  // the end, which gives 1985.
  ASSERT_EQ(parse(x, jpeg(segment(t.build()))), 0);
  EXPECT_EQ(x.Orientation, 3);
  EXPECT_DOUBLE_EQ(x.gpsLatitude, -10.5);
  EXPECT_EQ(x.gpsLongitude, 0.0);
  EXPECT_EQ(x.gpsAltitude, 0.0);
}

// Offsets and counts chosen so that 32-bit sums wrap around to small values:
// the reader must treat them as outside the data.
TEST(ExifReader, WrappingOffsetsReadNothing) {
  Tiff t(true);
  // The other words wrap too once the 6-byte prefix is added: 0x10 + 0xFFFFFFFF + 6 gives 0x15,
  // and the two directory pointers give 2 and 4. Each would pass a bounds check done on the 32-bit
  // sum.
  t.ifd0 = {Tiff::raw(0x010F, 2, 0x20, 0xFFFFFFF0),  // 6 + word + count wraps to 0x16
            Tiff::raw(0x0110, 2, 0xFFFFFFFF, 0x10), Tiff::raw(0x8769, 4, 1, 0xFFFFFFFC),
            Tiff::raw(0x8825, 4, 1, 0xFFFFFFFE)};
  // With no EXIF or GPS tags, build() adds no pointers of its own and the two raw ones stay the
  // only ones.
  t.exif.clear();
  EXIFInfo x;
  ASSERT_EQ(parse(x, jpeg(segment(t.build()))), 0);
  EXPECT_EQ(x.Make, "");
  EXPECT_EQ(x.Model, "");

  Tiff r(false);
  // The 14 is the 6-byte prefix plus the 8 bytes of a rational, so the sum wraps to 6.
  r.exif = {Tiff::raw(0x829A, 5, 1, 0xFFFFFFF8)};  // word + 14 wraps
  ASSERT_EQ(parse(x, jpeg(segment(r.build()))), 0);
  EXPECT_EQ(x.ExposureTime, 0.0);

  Bytes seg = segment(validTiff(true));
  seg[10] = seg[11] = seg[12] = seg[13] = 0xFF;  // IFD0 at 2^32 - 1
  // A subdirectory that cannot be reached is skipped, but without IFD0 the parse fails.
  EXPECT_EQ(parseSeg(x, seg), 1985);
}

TEST(ExifReader, SegmentParseDoesNotClearButFileParseDoes) {
  Tiff t(true);
  t.ifd0 = {t.ascii(0x010F, "Maker")};
  EXIFInfo x;
  // The block below has no orientation tag, so this value can change only if the parse clears the
  // record. Code that calls parseFromEXIFSegment() directly has to start from a fresh record to
  // avoid stale fields.
  x.Orientation = 8;
  ASSERT_EQ(parseSeg(x, segment(t.build())), 0);
  EXPECT_EQ(x.Orientation, 8);
  ASSERT_EQ(parse(x, jpeg(segment(t.build()))), 0);
  EXPECT_EQ(x.Orientation, 0);
}

// Regression: the same record is reused for every photo the host hands over;
// a photo without EXIF must not inherit the previous photo's orientation.
TEST(ExifReader, FailedParseLeavesAClearedRecord) {
  EXIFInfo x;
  ASSERT_EQ(parse(x, jpeg(segment(validTiff(false)))), 0);
  ASSERT_EQ(x.Orientation, 6);
  EXPECT_EQ(parse(x, readFixture("plain.png")), 1982);
  EXPECT_EQ(x.Orientation, 0);
  // Fills the record again, so that the second failure, on input too short to be a JPEG, also has
  // something to clear.
  ASSERT_EQ(parse(x, jpeg(segment(validTiff(false)))), 0);
  EXPECT_EQ(parse(x, Bytes{1, 2}), 1983);
  EXPECT_EQ(x.Orientation, 0);
}

TEST(ExifReader, PhotosFromRealWriters) {
  EXIFInfo ii;
  ASSERT_EQ(parse(ii, readFixture("camera_ii.jpg")), 0);
  EXPECT_TRUE(ii.intelByteOrder);
  EXPECT_EQ(ii.Make, std::string("Orvella Test\0", 13));
  EXPECT_EQ(ii.Model, std::string("Phone X1\0", 9));
  EXPECT_EQ(ii.Software, std::string("fixture 1.0\0", 12));
  EXPECT_EQ(ii.ImageDescription, std::string("harbour\0", 8));
  EXPECT_EQ(ii.Copyright, std::string("nobody\0", 7));
  EXPECT_EQ(ii.Orientation, 6);
  EXPECT_EQ(ii.BitsPerSample, 8);
  EXPECT_EQ(ii.DateTime, std::string("2021:06:01 10:20:30\0", 20));
  EXPECT_EQ(ii.DateTimeOriginal, std::string("2021:06:01 10:20:30\0", 20));
  EXPECT_EQ(ii.DateTimeDigitized, std::string("2021:06:01 10:20:31\0", 20));
  EXPECT_EQ(ii.SubSecTimeOriginal, std::string("042\0", 4));
  EXPECT_DOUBLE_EQ(ii.ExposureTime, 1.0 / 125);
  EXPECT_DOUBLE_EQ(ii.FNumber, 2.8);
  EXPECT_EQ(ii.ISOSpeedRatings, 200);
  EXPECT_DOUBLE_EQ(ii.FocalLength, 4.2);
  EXPECT_EQ(ii.FocalLengthIn35mmFilm, 28);
  EXPECT_DOUBLE_EQ(ii.SubjectDistance, 3.5);
  EXPECT_EQ(ii.Flash, 1);
  EXPECT_EQ(ii.MeteringMode, 5);
  EXPECT_EQ(ii.ExposureBiasValue, 0.0);  // exiftool stores it signed
  EXPECT_EQ(ii.PixelXDimension, 48u);
  EXPECT_EQ(ii.PixelYDimension, 32u);
  // Coordinates are compared within a tolerance because the file stores them as degree, minute and
  // second rationals, which need not reproduce the decimal value exactly.
  EXPECT_NEAR(ii.gpsLatitude, -33.8568, 1e-6);
  EXPECT_NEAR(ii.gpsLongitude, 151.2153, 1e-6);
  EXPECT_NEAR(ii.gpsAltitude, 58, 1e-9);
  EXPECT_EQ(ii.gpsLatitudeParts.direction, 'S');
  EXPECT_EQ(ii.gpsLongitudeParts.direction, 'E');

  EXIFInfo mm;
  ASSERT_EQ(parse(mm, readFixture("camera_mm.jpg")), 0);
  EXPECT_FALSE(mm.intelByteOrder);
  EXPECT_EQ(mm.Orientation, 8);
  EXPECT_EQ(mm.Model, std::string("Compact 7\0", 10));
  EXPECT_DOUBLE_EQ(mm.ExposureTime, 0.5);
  EXPECT_DOUBLE_EQ(mm.FNumber, 8);
  EXPECT_EQ(mm.ISOSpeedRatings, 1600);
  EXPECT_NEAR(mm.gpsLatitude, 31.559, 1e-6);
  EXPECT_NEAR(mm.gpsLongitude, -35.4732, 1e-6);
  // The stored rational is unsigned; the minus sign comes from the reference of 1.
  EXPECT_NEAR(mm.gpsAltitude, -430, 1e-9);
  EXPECT_EQ(mm.GPSAltitudeRef, 1);

  EXIFInfo magick;
  ASSERT_EQ(parse(magick, readFixture("magick_orient3.jpg")), 0);
  EXPECT_EQ(magick.Orientation, 3);
  EXPECT_EQ(magick.Make, ii.Make);

  EXIFInfo none;
  EXPECT_EQ(parse(none, readFixture("no_exif.jpg")), 1983);
  EXPECT_EQ(parse(none, readFixture("plain.png")), 1982);
  EXPECT_EQ(none.Orientation, 0);
}

// Every truncation of a real EXIF block, and of the file with its end marker
// put back, gives a result code; under the sanitizer build this also proves
// that no prefix makes the reader look past the data.
TEST(ExifReader, EveryTruncationGivesACode) {
  Bytes file = readFixture("camera_ii.jpg");
  ASSERT_GT(file.size(), 100u);
  size_t app1 = 0;
  while (app1 + 1 < file.size() && !(file[app1] == 0xFF && file[app1 + 1] == 0xE1)) ++app1;
  // Fails if no APP1 marker was found, and makes sure that the marker and its two length bytes can
  // be skipped below.
  ASSERT_LT(app1 + 4, file.size());
  // Starts at the Exif prefix and runs to the end of the file, so the longer prefixes also carry
  // image data behind the EXIF block.
  const Bytes seg(file.begin() + long(app1) + 4, file.end());
  int parsed = 0;
  for (size_t n = 0; n <= seg.size(); ++n) {
    Bytes prefix(seg.begin(), seg.begin() + long(n));  // exact size: ASan sees any overread
    EXIFInfo x;
    int code = parseSeg(x, prefix);
    // 1984 is not accepted: a cut inside the byte-order mark has to count as too short, not as a
    // wrong order. 1982 concerns the markers of a whole file.
    EXPECT_TRUE(code == 0 || code == 1983 || code == 1985) << n << " " << code;
    parsed += code == 0;
  }
  // Without this the loop would also pass if the reader rejected every prefix.
  EXPECT_GT(parsed, 0);
  for (size_t n = 0; n + 2 <= file.size(); ++n) {
    Bytes cut(file.begin(), file.begin() + long(n));
    // A cut file without its end marker would be turned away with 1982 before the reader got to
    // the shortened segment.
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    EXIFInfo x;
    int code = parse(x, cut);
    EXPECT_TRUE(code == 0 || (code >= 1982 && code <= 1985)) << n << " " << code;
  }
}

TEST(ExifReader, JsonHoldsEveryFieldAndTheCode) {
  EXIFInfo x;
  int code = parse(x, readFixture("camera_ii.jpg"));
  std::string json = exifToJson(x, code);
  rapidjson::Document d;
  d.Parse(json.c_str());
  ASSERT_FALSE(d.HasParseError()) << json;
  EXPECT_EQ(d["resultCode"].GetInt(), 0);
  EXPECT_TRUE(d["intelByteOrder"].GetBool());
  // Texts without the zero byte EXIF counts, references as letters.
  ASSERT_EQ(x.Make.back(), '\0');
  // Compares by length, so a zero byte left at the end of the JSON text would show up as a
  // difference.
  EXPECT_EQ(std::string(d["Make"].GetString(), d["Make"].GetStringLength()), x.Make.substr(0, x.Make.size() - 1));
  EXPECT_EQ(d["Orientation"].GetInt(), 6);
  // The number must be written with enough digits to read back as practically the same double.
  EXPECT_DOUBLE_EQ(d["gpsLatitude"].GetDouble(), x.gpsLatitude);
  EXPECT_STREQ(d["gpsLatitudeParts"]["direction"].GetString(), "S");
  const char* keys[] = {"ImageDescription", "Model", "BitsPerSample", "Software", "DateTime", "DateTimeOriginal",
                        "DateTimeDigitized", "SubSecTimeOriginal", "Copyright", "ExposureTime", "FNumber",
                        "ISOSpeedRatings", "ShutterSpeedValue", "ExposureBiasValue", "SubjectDistance",
                        "FocalLength", "FocalLengthIn35mmFilm", "Flash", "MeteringMode", "PixelXDimension",
                        "PixelYDimension", "LensMake", "LensModel", "LensSpecification", "gpsLongitude", "gpsAltitude", "GPSAltitudeRef", "gpsLongitudeParts"};
  // Checks only that the key is present, so fields this photo does not set must still be written.
  for (const char* k : keys) EXPECT_TRUE(d.HasMember(k)) << k;

  EXIFInfo odd;
  // Seven bytes with a quote, a backslash, two control characters and 0xE9, which is not valid
  // UTF-8 by itself. It is expected back as C3 A9, so the byte is taken as Latin-1. There is no
  // final zero, so no character may be dropped.
  odd.Make = std::string("a\"b\\\n\x01\xE9", 7);
  // A failure code does not empty the output: the fields are written along with it. The temporary
  // string may go after this statement because Parse() copies the texts into the document.
  d.Parse(exifToJson(odd, 1985).c_str());
  ASSERT_FALSE(d.HasParseError());
  EXPECT_EQ(d["resultCode"].GetInt(), 1985);
  EXPECT_STREQ(d["Make"].GetString(), "a\"b\\\n\x01\xC3\xA9");
}

}  // namespace
