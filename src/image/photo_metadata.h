// What a photo carries besides its pixels, from the opened file to the saved
// one: EXIF (all IFDs and maker notes), XMP, IPTC, the colour profile and
// comments.
//
// Reading keeps the metadata segments of a JPEG (APPn and COM before the
// first scan) or the metadata chunks of a PNG (eXIf, iCCP, sRGB, gAMA, cHRM,
// text) as bytes, in file order. Saving hands the encoder the same blocks
// with the few values that describe the old file brought up to date:
//
//   block   what changes on save                        everything else
//   EXIF    Orientation 1; PixelX/YDimension and         keeps its bytes and
//           ImageWidth/ImageLength the saved size;       offsets: values are
//           Software this program; the thumbnail         patched in place,
//           (IFD1) unlinked and its bytes cleared;       directories unlinked
//           with stripLocation the GPS IFD cleared       and cleared
//   XMP     tiff:Orientation, exif:PixelX/YDimension (and tiff:ImageWidth/
//           ImageLength) agree with EXIF; stripLocation drops exif:GPS* and
//           the city/state/country/location properties
//   JFIF    its thumbnail dropped
//   others  unchanged (IPTC, ICC chunks, comments, other APPn)
//   dropped JFXX and Adobe APP14 and MPF (they describe the old encoding or
//           point at pictures after its end)
//
// stripMetadata keeps only the colour profile; without EXIF the saved file
// reads as orientation 1 (its pixels are upright already).
//
// Hostile structures (offsets or counts past the end, directory loops, a
// thumbnail pointing past the end) are never read outside the buffer: an
// unsafe sub-directory is unlinked, an unsafe EXIF header drops the EXIF
// block; each case is one warning.
//
// A JPEG's blocks written to a PNG become eXIf, iCCP, an iTXt
// "XML:com.adobe.xmp" and a tEXt "Comment"; a PNG's written to a JPEG
// become APP1 EXIF and XMP and APP2 ICC chunks. What has no home in the
// other format (IPTC, sRGB, gAMA) is left out with a warning.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image.h"
#include "image/exif.h"

// The Software value of saved photos.
extern const char* const kOrvellaSoftware;

struct MetadataBlock {
  enum class Kind : uint8_t { Jfif, Exif, Xmp, XmpExtended, Iptc, Icc, Comment, App, PngColour, PngText };
  Kind kind = Kind::App;
  uint8_t marker = 0;          // JPEG: the segment's marker (0xE0..0xEF, 0xFE)
  std::string chunkType;       // PNG: the chunk's type
  std::vector<uint8_t> data;   // JPEG: the body after the length; PNG: the chunk data
};

struct PhotoMetadata {
  eng::ImageFormat format = eng::ImageFormat::Unknown;
  std::vector<MetadataBlock> blocks;  // file order
  std::vector<std::string> warnings;  // what reading left out, and why

  bool empty() const { return blocks.empty(); }
  // The EXIF record from its TIFF header on; empty when there is none.
  std::vector<uint8_t> exifTiff() const;
  // The whole colour profile (JPEG chunks joined in sequence order, a PNG's
  // iCCP inflated); empty when there is none or it is damaged.
  std::vector<uint8_t> iccProfile() const;
};

// Any bytes; a file that is neither JPEG nor PNG has no metadata.
PhotoMetadata readPhotoMetadata(const uint8_t* bytes, size_t length);

struct SaveMetadata {
  int width = 0, height = 0;  // the saved picture
  bool stripLocation = false;
  bool stripMetadata = false;
};

// Adds the saved file's segments (JPEG) or chunks (PNG) to `options` and
// decides whether the encoder writes its own JFIF. Warnings are logged once
// each and also returned.
std::vector<std::string> addSavedMetadata(const PhotoMetadata& metadata, const SaveMetadata& save, bool png,
                                          eng::codec::EncodeOptions& options);

// --- The steps, one by one ---

struct MetadataEdit {
  int width = 0, height = 0;
  bool stripLocation = false;
  std::string software = kOrvellaSoftware;
};

// Brings an EXIF record (TIFF bytes) up to date for a saved file, in place
// (only the Software text may be appended, and the tail that held the
// thumbnail is cut). False when the header or IFD0 cannot be trusted: the
// caller drops the record.
bool editExif(std::vector<uint8_t>& tiff, const MetadataEdit& edit, std::vector<std::string>& warnings);
// The same for an XMP packet.
std::string editXmp(const std::string& xmp, const MetadataEdit& edit);

// EXIFInfo of a JPEG (its APP1, as EXIFInfo::parseFrom reads it) or of a PNG
// (its eXIf chunk; 1982 when it has none); the result codes of EXIFInfo.
int readExifInfo(EXIFInfo& info, const uint8_t* bytes, size_t length);

// The description of an ICC profile (v2 'desc' or v4 'mluc', as UTF-8);
// empty when it has none or the profile is damaged.
std::string iccDescription(const std::vector<uint8_t>& profile);
