// EXIF metadata of JPEG photos.
//
// EXIFInfo reads the APP1 "Exif" segment of a JPEG file held in memory and
// fills a plain record of common EXIF and GPS values. Only Orientation drives
// behaviour elsewhere (it picks the turn or mirror applied on opening); the
// other fields travel with the image for display and reports.
//
// The reader never reads outside the buffer it is given, whatever the
// offsets and counts inside the file say; every failure is a result code:
//
//   code   meaning
//   0      parsed (fields not found keep their cleared values)
//   1982   not a JPEG: does not start with FF D8 or does not end with FF D9
//   1983   no EXIF: no buffer, too short, no APP1 marker, or no "Exif\0\0"
//   1984   byte order neither "II" nor "MM"
//   1985   corrupt: a length, offset or count points outside the data,
//          or the TIFF magic is not 42
//
// ASCII fields hold exactly the bytes the file stores, including the zero
// byte that EXIF counts as part of the string.
#pragma once
#include <cstdint>
#include <string>

class EXIFInfo {
 public:
  enum : int {
    PARSE_EXIF_SUCCESS = 0,
    PARSE_EXIF_ERROR_NO_JPEG = 1982,
    PARSE_EXIF_ERROR_NO_EXIF = 1983,
    PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN = 1984,
    PARSE_EXIF_ERROR_CORRUPT = 1985,
  };

  // One GPS coordinate as stored: degrees, minutes, seconds and the
  // reference letter ('N'/'S' or 'E'/'W', 0 when absent).
  struct GeoParts {
    double degrees = 0;
    double minutes = 0;
    double seconds = 0;
    char direction = 0;
  };

  bool intelByteOrder = false;       // true for "II", false for "MM"
  std::string ImageDescription;      // IFD0 0x010E
  std::string Make;                  // IFD0 0x010F
  std::string Model;                 // IFD0 0x0110
  uint16_t Orientation = 0;          // IFD0 0x0112, 0 when absent
  uint16_t BitsPerSample = 0;        // IFD0 0x0102
  std::string Software;              // IFD0 0x0131
  std::string DateTime;              // IFD0 0x0132
  std::string DateTimeOriginal;      // EXIF 0x9003
  std::string DateTimeDigitized;     // EXIF 0x9004
  std::string SubSecTimeOriginal;    // EXIF 0x9291
  std::string Copyright;             // IFD0 0x8298
  double ExposureTime = 0;           // EXIF 0x829A, seconds
  double FNumber = 0;                // EXIF 0x829D
  uint16_t ISOSpeedRatings = 0;      // EXIF 0x8827
  double ShutterSpeedValue = 0;      // EXIF 0x9201, only when stored unsigned
  double ExposureBiasValue = 0;      // EXIF 0x9204, only when stored unsigned
  double SubjectDistance = 0;        // EXIF 0x9206, metres
  double FocalLength = 0;            // EXIF 0x920A, mm
  uint16_t FocalLengthIn35mmFilm = 0;  // EXIF 0xA405
  char Flash = 0;                    // EXIF 0x9209: 1 when fired (value not 0)
  uint16_t MeteringMode = 0;         // EXIF 0x9207
  uint32_t PixelXDimension = 0;      // EXIF 0xA002
  uint32_t PixelYDimension = 0;      // EXIF 0xA003
  std::string LensMake;              // EXIF 0xA433
  std::string LensModel;             // EXIF 0xA434
  // EXIF 0xA432: shortest and longest focal length (mm), and the smallest
  // f-number at each; 0 when absent or unknown.
  double LensSpecification[4] = {0, 0, 0, 0};
  double gpsLatitude = 0;            // decimal degrees, south negative
  double gpsLongitude = 0;           // decimal degrees, west negative
  double gpsAltitude = 0;            // metres, below sea level negative
  char GPSAltitudeRef = 0;           // GPS tag 5: 1 means below sea level
  GeoParts gpsLatitudeParts;         // GPS tags 1 and 2
  GeoParts gpsLongitudeParts;        // GPS tags 3 and 4

  EXIFInfo() = default;
  EXIFInfo(const EXIFInfo&) = default;
  EXIFInfo& operator=(const EXIFInfo&) = default;

  // A whole JPEG file in memory. Clears the record first.
  int parseFrom(const unsigned char* buf, unsigned len);
  int parseFrom(const std::string& data);
  // The body of an APP1 segment, starting at "Exif". Does not clear.
  int parseFromEXIFSegment(const unsigned char* buf, unsigned len);

  void clear();
};

// The record and the parse result as one JSON object, every field included
// (used by `orvella info`). Texts are written without the zero bytes that end
// them, GPS references as their letter ("" when absent).
std::string exifToJson(const EXIFInfo& info, int resultCode);
