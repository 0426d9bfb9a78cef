// Metadata carried from an opened photo to its saved copy, checked with
// exiftool as the independent reader: the saved file validates with no new
// warnings and shows the same tags apart from the ones a save must change.
#include "image/photo_metadata.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/image.h"
#include "image/exif.h"
#include "image/orientation.h"
#include "tests/support/gl_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string fixturePath(const std::string& name) {
  return std::string(ORVELLA_SOURCE_DIR) + "/tests/image/fixtures/meta/" + name;
}

// A file that cannot be opened gives an empty vector instead of an error, because the iterator on
// a failed stream already equals the end iterator.
Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes fixture(const std::string& name) { return readFile(fixturePath(name)); }

// Returns what the command printed on standard output. The exit status is dropped, and a pipe that
// fails to open gives the same empty string as a command that printed nothing.
std::string shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Without exiftool the shell's complaint goes to stderr, which is discarded, so the output is
// empty.
bool haveExiftool() { return !shell("exiftool -ver 2>/dev/null").empty(); }

// Every tag exiftool reads, "Group:Name" -> value (numbers unconverted).
std::map<std::string, std::string> tags(const std::string& path) {
  // -G1 names the exact directory, so the thumbnail's IFD1 tags stay apart from those of IFD0, and
  // -a keeps tags that occur more than once.
  std::string json = shell("exiftool -j -a -G1 -n -b -q -q '" + path + "' 2>/dev/null");
  std::map<std::string, std::string> out;
  rapidjson::Document d;
  d.Parse(json.c_str());
  // Failure to run exiftool or to parse its output ends here as an empty map. The test that
  // compares maps asserts that the fixture's map is not empty, since a loop over no tags would
  // pass.
  if (d.HasParseError() || !d.IsArray() || d.Empty()) return out;
  for (auto& m : d[0].GetObject()) {
    std::string key = m.name.GetString();
    // For a key without a colon, such as "SourceFile", find gives npos and substr returns the
    // whole key, which is why that name can be listed among the groups below.
    std::string group = key.substr(0, key.find(':'));
    // These groups hold file system facts, exiftool's own data and values it derives from other
    // tags, not metadata stored in the photo.
    if (group == "System" || group == "ExifTool" || group == "Composite" || group == "SourceFile") continue;
    // exiftool reports the JPEG comment segment in its File group, so that one tag is kept while
    // the rest of the group, which describes the file itself, is skipped.
    if (group == "File" && key != "File:Comment") continue;
    const auto& v = m.value;
    // Numbers pass through to_string(double), so 1 becomes "1.000000"; expectations have to be
    // written as std::to_string(1.0) to match. Booleans, arrays and objects all become "(other)",
    // so for them a comparison shows presence but not content.
    out[key] = v.IsString() ? v.GetString() : v.IsNumber() ? std::to_string(v.GetDouble()) : "(other)";
  }
  return out;
}

std::set<std::string> warnings(const std::string& path) {
  std::string text = shell("exiftool -validate -warning -a -s3 '" + path + "' 2>/dev/null");
  std::set<std::string> out;
  size_t from = text.find('\n');  // the first line counts them
  // For "1\nA\n" the first newline is at 1, "A" is inserted and from moves to 3; from + 1 is then
  // the text's size and the loop ends without adding an empty line. A last line without a newline
  // is taken up to the end, and npos stops the loop.
  while (from != std::string::npos && from + 1 < text.size()) {
    size_t to = text.find('\n', from + 1);
    out.insert(text.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1));
    from = to;
  }
  return out;
}

// The save as the save worker does it, minus the GPU: decode, turn upright,
// write with the photo's metadata.
std::string save(const std::string& fixtureName, const std::string& outName, SaveMetadata options = {},
                 std::vector<std::string>* notes = nullptr) {
  Bytes bytes = fixture(fixtureName);
  // The pointer is replaced below by what exifRotateImage returns, and that result is what gets
  // deleted at the end.
  auto* image = new eng::Image;
  EXPECT_TRUE(image->initWithEncoded(bytes));
  EXIFInfo exif;
  readExifInfo(exif, bytes.data(), bytes.size());
  image = exifRotateImage(image, exif.Orientation);
  PhotoMetadata metadata = readPhotoMetadata(bytes.data(), bytes.size());
  // The size is read after the turn, because a quarter turn swaps width and height and the tags
  // must describe the pixels that are written.
  options.width = image->width();
  options.height = image->height();
  eng::codec::EncodeOptions encode;
  // The length test comes first because size() - 4 would wrap around for a shorter name. The
  // extension decides whether the metadata is prepared for PNG or for JPEG.
  bool png = outName.size() > 4 && outName.substr(outName.size() - 4) == ".png";
  // This has to run before saveToFile, which receives the metadata through encode. The returned
  // strings are the warnings that a caller can collect through notes.
  std::vector<std::string> w = addSavedMetadata(metadata, options, png, encode);
  if (notes) *notes = w;
  std::string path = eng::test::freshDir("meta-" + outName) + outName;
  EXPECT_TRUE(image->saveToFile(path, true, encode));
  delete image;
  return path;
}

// An s shorter than p is fine: compare clamps the length to what s has and reports a difference.
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// The tags a save changes on purpose.
bool changedOnPurpose(const std::string& key, bool stripLocation) {
  // Being listed here excuses a tag from the general comparison. The orientation, software and
  // pixel size values are checked separately in the test that uses this function.
  static const std::set<std::string> named = {
      "IFD0:Orientation",         "IFD0:Software",           "IFD0:ImageWidth",       "IFD0:ImageHeight",
      "ExifIFD:ExifImageWidth",   "ExifIFD:ExifImageHeight", "XMP-tiff:Orientation",  "XMP-exif:ExifImageWidth",
      "XMP-exif:ExifImageHeight", "XMP-tiff:ImageWidth",     "XMP-tiff:ImageHeight"};
  // The PNG header and palette describe the encoding, not the photo.
  static const std::set<std::string> header = {"PNG:ImageWidth", "PNG:ImageHeight", "PNG:BitDepth",
                                               "PNG:ColorType",  "PNG:Compression", "PNG:Filter",
                                               "PNG:Interlace",  "PNG:Palette"};
  // IFD1 describes the embedded thumbnail, which a save removes, and the JFIF header may come from
  // the encoder.
  if (named.count(key) || header.count(key) || startsWith(key, "IFD1:") || startsWith(key, "JFIF:")) return true;
  // Location tags are excused just for a save that strips them; in an ordinary save a missing GPS
  // tag counts as lost.
  if (stripLocation && (startsWith(key, "GPS:") || startsWith(key, "XMP-exif:GPS") ||
                        key == "XMP-photoshop:City" || key == "XMP-photoshop:Country"))
    return true;
  return false;
}

// One save to check: the fixture to open and the file name to write. Different extensions make it
// a conversion between formats.
struct Case {
  const char* fixture;
  const char* out;
};

// Camera-, Sony- and phone-style files in both byte orders, with and without
// thumbnail, a profile over two segments, a PNG, and each format into the other.
const Case kCases[] = {
    {"canon.jpg", "canon.jpg"},       {"sony.jpg", "sony.jpg"},           {"phone.jpg", "phone.jpg"},
    {"compact_mm.jpg", "mm.jpg"},     {"icc_split.jpg", "icc_split.jpg"}, {"turned.png", "turned.png"},
    {"phone.jpg", "phone_as.png"},    {"turned.png", "turned_as.jpg"},
};

TEST(SavedMetadata, ExiftoolSeesTheSameTagsAndNoNewWarnings) {
  if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
  for (bool strip : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.fixture) + " -> " + c.out + (strip ? " without location" : ""));
      SaveMetadata options;
      options.stripLocation = strip;
      // The "s_" prefix gives the stripped save a file and directory name of its own.
      std::string saved = save(c.fixture, (strip ? "s_" : "") + std::string(c.out), options);
      std::set<std::string> before = warnings(fixturePath(c.fixture)), after = warnings(saved);
      // A warning the fixture already causes is tolerated; one that appears first in the saved
      // file fails.
      for (const std::string& w : after) EXPECT_TRUE(before.count(w)) << "new warning: " << w;

      auto a = tags(fixturePath(c.fixture)), b = tags(saved);
      ASSERT_FALSE(a.empty());
      // The last four characters are compared, so "phone.jpg" to "phone_as.png" counts as crossing
      // formats and "compact_mm.jpg" to "mm.jpg" does not.
      const bool crossFormat = std::string(c.fixture).substr(std::string(c.fixture).size() - 4) !=
                               std::string(c.out).substr(std::string(c.out).size() - 4);
      // First direction: tags of the original must still be there with the same value. A lost tag
      // is reported and the loop goes on, so one run lists them all.
      for (const auto& [key, value] : a) {
        if (changedOnPurpose(key, strip)) continue;
        if (crossFormat && !startsWith(key, "IFD0:") && !startsWith(key, "ExifIFD:") && !startsWith(key, "GPS:") &&
            !startsWith(key, "ICC") && !startsWith(key, "XMP"))
          continue;  // IPTC, PNG text and colour chunks have no place in the other format
        auto it = b.find(key);
        if (it == b.end()) {
          ADD_FAILURE() << key << " lost";
          continue;
        }
        EXPECT_EQ(it->second, value) << key;
      }
      // Second direction: the save must not invent tags. IFD1 is left to the stricter check
      // further down, and JFIF and PNG entries can come from the encoder.
      for (const auto& [key, value] : b) {
        if (startsWith(key, "IFD1:") || startsWith(key, "JFIF:") || startsWith(key, "PNG:") || key == "IFD0:Software")
          continue;
        EXPECT_TRUE(a.count(key) || changedOnPurpose(key, strip)) << key << " appeared";
      }
      // The values a save sets.
      if (a.count("IFD0:Orientation")) { EXPECT_EQ(b["IFD0:Orientation"], std::to_string(1.0)); }
      // Indexing b with a missing key yields an empty string, so a tag that vanished fails here
      // too.
      if (a.count("XMP-tiff:Orientation")) { EXPECT_EQ(b["XMP-tiff:Orientation"], std::to_string(1.0)); }
      // A Make tag is the sign that the photo had a camera's IFD0, and the software name is
      // expected in that case.
      if (a.count("IFD0:Make")) { EXPECT_EQ(b["IFD0:Software"], kOrvellaSoftware); }
      eng::Image decoded;
      // The expected size comes from decoding the saved file, not from the options passed to the
      // save, so the tags are held against the real pixels.
      ASSERT_TRUE(decoded.initWithFile(saved));
      if (a.count("ExifIFD:ExifImageWidth")) {
        EXPECT_EQ(b["ExifIFD:ExifImageWidth"], std::to_string(double(decoded.width())));
        EXPECT_EQ(b["ExifIFD:ExifImageHeight"], std::to_string(double(decoded.height())));
      }
      if (a.count("XMP-exif:ExifImageWidth")) {
        EXPECT_EQ(b["XMP-exif:ExifImageWidth"], std::to_string(double(decoded.width())));
      }
      for (const auto& [key, value] : b) {
        EXPECT_FALSE(startsWith(key, "IFD1:")) << "the thumbnail of the unedited photo is still there";
        // changedOnPurpose merely permits location tags to be missing; this line demands it.
        if (strip) { EXPECT_FALSE(startsWith(key, "GPS:") || startsWith(key, "XMP-exif:GPS")) << key; }
      }
    }
  }
}

TEST(SavedMetadata, HostileExifIsNeverFollowedAndLeavesAValidFile) {
  if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
  struct Row {
    const char* fixture;
    const char* warning;   // what the save says about it
    // False where IFD0 itself cannot be reached, so that the whole record is dropped; in the other
    // rows the damage lies in a part that can be cut away.
    bool exifKept;
  } rows[] = {
      {"hostile_exif_past_end.jpg", "EXIF directory lies outside", true},
      {"hostile_loop.jpg", "GPS directory loops back", true},
      {"hostile_thumb_past_end.jpg", "thumbnail points past the end", true},
      {"hostile_ifd0_past_end.jpg", "IFD0 lies outside", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fixture);
    std::vector<std::string> notes;
    std::string saved = save(r.fixture, r.fixture, {}, &notes);
    bool said = false;
    for (const std::string& n : notes) said = said || n.find(r.warning) != std::string::npos;
    EXPECT_TRUE(said) << "no warning containing '" << r.warning << "'";
    // find must return 0, so a warning passes if it begins with "Missing required". Absent tags
    // are accepted, and other complaints count as a broken structure.
    for (const std::string& w : warnings(saved))
      EXPECT_EQ(w.find("Missing required"), 0u) << "the saved file still has a broken structure: " << w;
    auto b = tags(saved);
    // Checks both ways: Make must survive where the record is kept and must be gone where it is
    // dropped.
    EXPECT_EQ(b.count("IFD0:Make") == 1, r.exifKept);
    EXPECT_EQ(b.count("IFD1:ThumbnailOffset"), 0u);
    if (r.exifKept) { EXPECT_EQ(b["IFD0:Orientation"], std::to_string(1.0)); }
  }
}

// --- The EXIF edit on its own, read back with the project's EXIF reader ---

Bytes exifOf(const Bytes& file) { return readPhotoMetadata(file.data(), file.size()).exifTiff(); }

EXIFInfo parseTiff(const Bytes& tiff) {
  // The reader expects the payload of a JPEG EXIF segment, which starts with "Exif" and two zero
  // bytes, while exifTiff() returns the TIFF record without that prefix.
  Bytes segment = {'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  EXIFInfo x;
  EXPECT_EQ(x.parseFromEXIFSegment(segment.data(), unsigned(segment.size())), 0);
  return x;
}

// Returns the offset of the first match or npos, so positions in two versions of a record can be
// compared. Text containing zero bytes must be passed as a string built with an explicit length.
size_t find(const Bytes& hay, const std::string& text) {
  Bytes needle(text.begin(), text.end());
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : size_t(it - hay.begin());
}

TEST(ExifEdit, PatchesInPlaceKeepsMakerNotesAndCutsTheThumbnail) {
  Bytes original = exifOf(fixture("canon.jpg"));
  ASSERT_FALSE(original.empty());
  Bytes tiff = original;
  std::vector<std::string> notes;
  MetadataEdit edit;
  edit.width = 4000;   // above a SHORT's range: the entry becomes LONG
  // A SHORT ends at 65535, so this height needs a LONG while a width of 4000 would fit in either.
  edit.height = 70000;
  ASSERT_TRUE(editExif(tiff, edit, notes));
  EXPECT_TRUE(notes.empty());
  EXIFInfo x = parseTiff(tiff);
  EXPECT_EQ(x.Orientation, 1);
  EXPECT_EQ(x.PixelXDimension, 4000u);
  EXPECT_EQ(x.PixelYDimension, 70000u);
  // The reader returns text with its stored terminator, so the expected strings carry a zero byte
  // too. Make is built with length 6 because a plain literal would stop before the zero.
  EXPECT_EQ(x.Software, std::string(kOrvellaSoftware) + '\0');
  EXPECT_EQ(x.Make, std::string("Canon\0", 6));
  // Southern latitudes read as negative. The position must survive here because stripLocation was
  // not set.
  EXPECT_NEAR(x.gpsLatitude, -33.8568, 1e-4);
  // The maker note and its text stay at the same offset, byte for byte.
  size_t note = find(original, "Canon EOS 5D Mark IV JPEG");
  // Maker notes often contain offsets counted from the start of the record, so moving the block
  // would break them even if its bytes stayed the same.
  ASSERT_NE(note, std::string::npos);
  EXPECT_EQ(find(tiff, "Canon EOS 5D Mark IV JPEG"), note);
  // The thumbnail (a JPEG inside the record) is gone, and the record shorter.
  EXPECT_NE(find(original, "\xFF\xD8\xFF"), std::string::npos);
  // FF D8 FF is how a JPEG stream begins; the check before this one proves that the original
  // record had it.
  EXPECT_EQ(find(tiff, "\xFF\xD8\xFF"), std::string::npos);
  EXPECT_LT(tiff.size(), original.size());
}

TEST(ExifEdit, StrippedLocationLeavesNoGpsBytes) {
  for (const char* name : {"phone.jpg", "compact_mm.jpg"}) {
    SCOPED_TRACE(name);
    Bytes tiff = exifOf(fixture(name));
    std::vector<std::string> notes;
    MetadataEdit edit;
    edit.stripLocation = true;
    ASSERT_TRUE(editExif(tiff, edit, notes));
    EXIFInfo x = parseTiff(tiff);
    // Zero coordinates show that the reader no longer finds a position, but the values could still
    // lie unreferenced in the record. The byte search below covers that.
    EXPECT_EQ(x.gpsLatitude, 0);
    EXPECT_EQ(x.gpsLongitudeParts.direction, 0);
    // Latitude degrees as stored: 33/1 (little-endian) or 31/1 (big-endian).
    const bool intel = tiff[0] == 'I';
    // A rational is two 32-bit numbers, so 33/1 is 21 00 00 00 01 00 00 00 in little-endian order
    // and 31/1 is 00 00 00 1f 00 00 00 01 in big-endian. The length 8 is needed because of the
    // zero bytes.
    std::string degrees = intel ? std::string("\x21\0\0\0\x01\0\0\0", 8) : std::string("\0\0\0\x1f\0\0\0\x01", 8);
    // The pattern must occur in the unedited record, or its absence afterwards would prove
    // nothing.
    EXPECT_NE(find(exifOf(fixture(name)), degrees), std::string::npos);
    EXPECT_EQ(find(tiff, degrees), std::string::npos) << "the coordinates are still in the record";
    EXPECT_EQ(x.Orientation, 1);
  }
}

TEST(ExifEdit, SoftwareIsAddedWhenMissingWithoutMovingOtherValues) {
  Bytes original = exifOf(fixture("compact_mm.jpg"));
  EXIFInfo before = parseTiff(original);
  // The fixture has to lack the tag, otherwise this would test replacing a value instead of adding
  // an entry.
  ASSERT_TRUE(before.Software.empty());
  Bytes tiff = original;
  std::vector<std::string> notes;
  MetadataEdit edit;
  edit.width = 32;
  edit.height = 48;
  ASSERT_TRUE(editExif(tiff, edit, notes));
  EXIFInfo x = parseTiff(tiff);
  EXPECT_EQ(x.Software, std::string(kOrvellaSoftware) + '\0');
  EXPECT_FALSE(x.intelByteOrder);
  EXPECT_EQ(x.Make, before.Make);
  EXPECT_EQ(x.DateTimeOriginal, before.DateTimeOriginal);
  EXPECT_EQ(x.gpsLongitude, before.gpsLongitude);
  size_t model = find(original, "Compact 7");
  // A new entry makes IFD0 twelve bytes longer. Values are found by offsets from the start of the
  // record, so room for it must not be made by shifting them.
  EXPECT_EQ(find(tiff, "Compact 7"), model);
}

TEST(ExifEdit, DamagedRecordsNeverReadOutsideTheirBytes) {
  // Every cut of a real record, and every single byte of its header and IFD0
  // set to 0xFF: the edit either refuses or leaves a record the reader takes.
  Bytes whole = exifOf(fixture("phone.jpg"));
  // Lengths up to 200 are tried one by one to cover the header and first directory closely, then
  // in steps of 37 to keep the run short.
  for (size_t n = 0; n <= whole.size(); n += (n < 200 ? 1 : 37)) {
    Bytes cut(whole.begin(), whole.begin() + long(n));
    std::vector<std::string> notes;
    // A refusal is a valid outcome. If the edit succeeds, parseTiff expects the reader to accept
    // the result.
    if (editExif(cut, MetadataEdit{}, notes)) parseTiff(cut);
  }
  for (size_t k = 0; k < 200 && k < whole.size(); ++k) {
    Bytes bad = whole;
    bad[k] = 0xFF;
    std::vector<std::string> notes;
    if (editExif(bad, MetadataEdit{}, notes)) {
      Bytes segment = {'E', 'x', 'i', 'f', 0, 0};
      segment.insert(segment.end(), bad.begin(), bad.end());
      EXIFInfo x;
      // The reader's result is not checked here, unlike in parseTiff: a corrupted byte may still
      // make it refuse the record, and the test asks that both calls return.
      x.parseFromEXIFSegment(segment.data(), unsigned(segment.size()));
    }
  }
}

// --- XMP ---

TEST(XmpEdit, AgreesWithExifAndDropsLocation) {
  // The sample mixes the forms a property can take: attributes in single and double quotes,
  // elements with text, a nested structure and a self-closing element.
  const std::string xmp =
      "<rdf:Description rdf:about='' tiff:Orientation='6' exif:PixelXDimension=\"48\"\n"
      "  exif:GPSLatitude='33,51.4S' photoshop:City='Sydney' photoshop:CityCode='x'>\n"
      " <tiff:ImageLength>32</tiff:ImageLength>\n"
      " <exif:GPSLongitude>151,12.9E</exif:GPSLongitude>\n"
      " <Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li>Harbour</rdf:li></rdf:Bag></Iptc4xmpExt:LocationShown>\n"
      " <exif:GPSAltitude/>\n"
      "</rdf:Description>";
  MetadataEdit edit;
  edit.width = 300;
  edit.height = 200;
  std::string kept = editXmp(xmp, edit);
  EXPECT_NE(kept.find("tiff:Orientation='1'"), std::string::npos) << kept;
  EXPECT_NE(kept.find("exif:PixelXDimension=\"300\""), std::string::npos) << kept;
  EXPECT_NE(kept.find("<tiff:ImageLength>200</tiff:ImageLength>"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("PixelYDimension"), std::string::npos) << "an absent property was added";
  EXPECT_NE(kept.find("exif:GPSLatitude"), std::string::npos);

  edit.stripLocation = true;
  // Starts again from the untouched text, with the same sizes as before and the location now
  // stripped.
  std::string stripped = editXmp(xmp, edit);
  // "photoshop:City=" includes the equals sign so that it does not match CityCode. "Harbour" is
  // text deep inside LocationShown and shows that the element goes with its content.
  for (const char* gone : {"GPSLatitude", "GPSLongitude", "GPSAltitude", "photoshop:City=", "LocationShown", "Harbour"})
    EXPECT_EQ(stripped.find(gone), std::string::npos) << gone << " in " << stripped;
  EXPECT_NE(stripped.find("photoshop:CityCode='x'"), std::string::npos) << "a longer name went too";
  EXPECT_NE(stripped.find("<tiff:ImageLength>200</tiff:ImageLength>"), std::string::npos);
  // The self-closing GPSAltitude stands right before this tag; a removal that searched for a
  // closing GPSAltitude tag could run past it.
  EXPECT_NE(stripped.find("</rdf:Description>"), std::string::npos);
}

// --- Blocks, profile, formats ---

// The APPn/COM markers of a JPEG file, in order.
std::vector<int> markers(const Bytes& f) {
  std::vector<int> out;
  // Starts after the two-byte start marker and stops at 0xDA, since the scan data that follows is
  // not divided into segments with lengths. Table and frame segments before it are collected as
  // well.
  for (size_t p = 2; p + 4 <= f.size() && f[p] == 0xFF && f[p + 1] != 0xDA;) {
    out.push_back(f[p + 1]);
    // The big-endian length counts its own two bytes but not the marker, so FF E0 00 10 advances
    // by 2 + 16 = 18.
    p += 2 + (size_t(f[p + 2]) << 8 | f[p + 3]);
  }
  return out;
}

TEST(SavedMetadata, KeepsSegmentsInTheirOrderAndTheProfileChunksAsTheyWere) {
  Bytes in = fixture("icc_split.jpg");
  PhotoMetadata m = readPhotoMetadata(in.data(), in.size());
  Bytes icc = m.iccProfile();
  // One segment holds at most 65535 bytes, less 2 for the length, 12 for the "ICC_PROFILE"
  // identifier with its zero and 2 for the chunk numbers: 65519.
  ASSERT_GT(icc.size(), 65519u) << "the fixture's profile must need two segments";
  // A profile begins with its own size in big-endian order, so equality shows that the chunks were
  // joined completely and without their headers.
  EXPECT_EQ(size_t(icc[0]) << 24 | size_t(icc[1]) << 16 | size_t(icc[2]) << 8 | icc[3], icc.size());
  EXPECT_EQ(iccDescription(icc), "Orvella Wide RGB");

  Bytes out = readFile(save("icc_split.jpg", "split.jpg"));
  PhotoMetadata back = readPhotoMetadata(out.data(), out.size());
  EXPECT_EQ(back.iccProfile(), icc);
  EXPECT_EQ(markers(out), markers(in));

  Bytes canon = fixture("canon.jpg");
  Bytes saved = readFile(save("canon.jpg", "order.jpg"));
  std::vector<int> expected = markers(canon);
  // JFIF stays first when the camera wrote one; exiftool put the comment last.
  EXPECT_EQ(markers(saved), expected);
  PhotoMetadata a = readPhotoMetadata(canon.data(), canon.size()), b = readPhotoMetadata(saved.data(), saved.size());
  ASSERT_EQ(a.blocks.size(), b.blocks.size());
  for (size_t i = 0; i < a.blocks.size(); ++i) {
    auto k = a.blocks[i].kind;
    // EXIF and XMP blocks are left out because the save edits them; these three kinds must come
    // through byte for byte.
    if (k == MetadataBlock::Kind::Iptc || k == MetadataBlock::Kind::Comment || k == MetadataBlock::Kind::Icc) {
      EXPECT_EQ(a.blocks[i].data, b.blocks[i].data) << "block " << i << " changed";
    }
  }
}

TEST(SavedMetadata, StripMetadataKeepsOnlyTheProfile) {
  for (const char* name : {"sony.jpg", "turned.png"}) {
    SCOPED_TRACE(name);
    SaveMetadata options;
    options.stripMetadata = true;
    std::string out = std::string(name).find(".png") != std::string::npos ? "bare.png" : "bare.jpg";
    Bytes saved = readFile(save(name, out, options));
    PhotoMetadata m = readPhotoMetadata(saved.data(), saved.size());
    // The PNG is left with its profile chunk alone, the JPEG with the profile and the JFIF header.
    ASSERT_EQ(m.blocks.size(), out == "bare.png" ? 1u : 2u);  // the JPEG gets the encoder's JFIF
    EXPECT_EQ(iccDescription(m.iccProfile()), "Orvella Test RGB");
    EXIFInfo x;
    readExifInfo(x, saved.data(), saved.size());
    // No orientation is left to read, which is right because save() has already turned the pixels.
    EXPECT_EQ(x.Orientation, 0);
  }
}

TEST(PngMetadata, OrientationIsHonouredAndChunksCarryOver) {
  Bytes png = fixture("turned.png");
  EXIFInfo x;
  ASSERT_EQ(readExifInfo(x, png.data(), png.size()), 0);
  EXPECT_EQ(x.Orientation, 6);
  PhotoMetadata m = readPhotoMetadata(png.data(), png.size());
  // A multiset keeps repeated types, so losing one of two text chunks would show in the comparison
  // below. It does not record their order.
  std::multiset<std::string> types;
  for (const auto& b : m.blocks) types.insert(b.chunkType);
  for (const char* t : {"eXIf", "iCCP", "gAMA", "tEXt", "iTXt"}) EXPECT_GE(types.count(t), 1u) << t;

  Bytes saved = readFile(save("turned.png", "again.png"));
  PhotoMetadata back = readPhotoMetadata(saved.data(), saved.size());
  std::multiset<std::string> savedTypes;
  for (const auto& b : back.blocks) savedTypes.insert(b.chunkType);
  EXPECT_EQ(savedTypes, types);
  EXIFInfo y;
  ASSERT_EQ(readExifInfo(y, saved.data(), saved.size()), 0);
  EXPECT_EQ(y.Orientation, 1);
  eng::Image decoded;
  ASSERT_TRUE(decoded.initWithEncoded(saved));
  EXPECT_EQ(decoded.width(), 32);  // turned upright on the way
  EXPECT_EQ(y.Make, x.Make);

  // A JPEG's profile and EXIF as PNG chunks.
  Bytes fromJpeg = readFile(save("sony.jpg", "sony_as.png"));
  PhotoMetadata pm = readPhotoMetadata(fromJpeg.data(), fromJpeg.size());
  Bytes jpegBytes = fixture("sony.jpg");
  // PNG stores the profile compressed, so the unpacked profiles are compared and not the raw
  // blocks.
  EXPECT_EQ(pm.iccProfile(), readPhotoMetadata(jpegBytes.data(), jpegBytes.size()).iccProfile());
  EXIFInfo z;
  ASSERT_EQ(readExifInfo(z, fromJpeg.data(), fromJpeg.size()), 0);
  // The name has 20 characters, and the length 21 includes the stored zero.
  EXPECT_EQ(z.LensModel, std::string("FE 24-105mm F4 G OSS\0", 21));
  EXPECT_EQ(z.LensSpecification[1], 105);
}

TEST(PngMetadata, DamagedChunksAreLeftOutNotFollowed) {
  Bytes png = fixture("turned.png");
  // Begins just after the eight-byte PNG signature. Steps of 7 make the cuts fall at varying
  // places in the chunks.
  for (size_t n = 8; n < png.size(); n += 7) {
    Bytes cut(png.begin(), png.begin() + long(n));
    PhotoMetadata m = readPhotoMetadata(cut.data(), cut.size());
    // Called for its effect on a truncated profile chunk; the result is unused, and the test
    // passes if the calls return.
    m.iccProfile();
    EXIFInfo x;
    readExifInfo(x, cut.data(), cut.size());
  }
}

}  // namespace
