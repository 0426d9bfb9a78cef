// The command-line tools as a user runs them: exit codes, messages and the
// files they write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/log.h"
#include "hosts/common/commands.h"
#include "hosts/common/host_backend.h"
#include "hosts/headless/script.h"
#include "image/exif.h"
#include "image/photo_metadata.h"
#include "tests/support/gl_test.h"

namespace {

// Calls a command the way main would. The strings are taken by value so that data() gives each
// command its own writable text, alive until it returns. The list ends in a null pointer that argc
// leaves out: {"fix", in} gives argc 2 and argv[2] null.
int run(int (*cmd)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return cmd(int(args.size()), argv.data());
}

// The directory must end in a separator, because the file name is simply appended. A second call
// with the same directory aims at the same in.jpg.
std::string photo(const std::string& dir, int w, int h) {
  eng::Image img = eng::test::asymmetricImage(w, h, 3);
  std::string path = dir + "in.jpg";
  img.saveToFile(path, true, 95);
  return path;
}

TEST(Locale, PlainLettersOnly) {
  struct Row {
    const char* locale;
    const char* language;
    const char* region;
  } rows[] = {{"pt_BR.UTF-8", "pt", "BR"}, {"de_DE@euro", "de", "DE"}, {"fr", "fr", ""},
              {"C", "", ""},               {"../x_y", "", ""},        {"en_../../etc", "en", ""}};
  for (const Row& r : rows) {
    // Declared inside the loop so that a row expecting empty strings can't see what the row before
    // it left. Language and region are judged apart: "en_../../etc" keeps "en" and loses only the
    // region, while "../x_y" loses both.
    std::string l, g;
    parseLocale(r.locale, l, g);
    EXPECT_EQ(l, r.language) << r.locale;
    EXPECT_EQ(g, r.region) << r.locale;
  }
}

TEST(FixCommand, RefusesUnknownNamesAndUnreachableValues) {
  std::string dir = eng::test::freshDir("fix-bad");
  std::string in = photo(dir, 64, 48);
  // The three --set refusals are an unknown name, a value out of reach and a missing "=value".
  // They share one output name, so the single stat at the end covers them all.
  EXPECT_EQ(run(cmdFix, {"fix", in, "--set", "idNoSuch=+3", "-o", dir + "o.png"}), 2);
  EXPECT_EQ(run(cmdFix, {"fix", in, "--set", "idExposure=+80", "-o", dir + "o.png"}), 2);
  EXPECT_EQ(run(cmdFix, {"fix", in, "--set", "idExposure", "-o", dir + "o.png"}), 2);
  EXPECT_EQ(run(cmdFix, {"fix", dir + "missing.jpg"}), 2);
  struct stat st;
  EXPECT_NE(::stat((dir + "o.png").c_str(), &st), 0) << "a refused command wrote a file";
}

TEST(FixCommand, WritesTheProcessedPhotoAtItsSizeWithoutReplacingAFile) {
  std::string dir = eng::test::freshDir("fix-ok");
  std::string in = photo(dir, 120, 90);
  std::string out = dir + "out.png";
  // --set may be repeated, and its number may come with or without a sign.
  ASSERT_EQ(run(cmdFix, {"fix", in, "--set", "idExposure=+20", "--set", "idAddMotionAngle=45", "-o", out}), 0);
  eng::Image first;
  ASSERT_TRUE(first.initWithFile(out));
  EXPECT_EQ(first.width(), 120);
  EXPECT_EQ(first.height(), 90);
  // Brighter than the input on average: the exposure went through.
  eng::Image input;
  ASSERT_TRUE(input.initWithFile(in));
  double a = 0, b = 0;
  // Sums the green byte of every pixel. The input is stepped by 3, as a decoded JPEG without
  // alpha; the PNG is stepped by its own channel count. Dividing by the pixel count then makes the
  // two means comparable, and the margin of 3 levels keeps small rounding differences from passing
  // as a brighter picture.
  for (size_t i = 0; i < input.dataLength(); i += 3) a += input.data()[i + 1];
  for (size_t i = 0; i < first.dataLength(); i += first.channels()) b += first.data()[i + 1];
  EXPECT_GT(b / double(first.width() * first.height()), a / double(input.width() * input.height()) + 3);
  // The same output name again: the first file stays, the second gets its own.
  ASSERT_EQ(run(cmdFix, {"fix", in, "-o", out}), 0);
  struct stat st;
  EXPECT_EQ(::stat((dir + "out-1.png").c_str(), &st), 0);
}

TEST(InfoAndResize, ReportTheRecordAndWriteTheSizeAsked) {
  std::string fixture = std::string(ORVELLA_SOURCE_DIR) + "/tests/image/fixtures/camera_mm.jpg";
  testing::internal::CaptureStdout();
  // The exit code is held until the capture has ended: googletest prints failures to stdout, so a
  // check made in between would have its message captured too.
  int rc = run(cmdInfo, {"info", fixture});
  std::string json = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_NE(json.find("\"Orientation\": 8"), std::string::npos) << json;
  EXPECT_NE(json.find("\"oriented\": {\"width\": 32, \"height\": 48"), std::string::npos) << json;

  std::string dir = eng::test::freshDir("resize-cli");
  std::string in = photo(dir, 300, 200);
  // The long side goes from 300 to 150, a factor of one half, so the short side goes from 200 to
  // 100.
  ASSERT_EQ(run(cmdResize, {"resize", in, dir + "small.png", "--long-side", "150"}), 0);
  eng::Image small;
  ASSERT_TRUE(small.initWithFile(dir + "small.png"));
  EXPECT_EQ(small.width(), 150);
  EXPECT_EQ(small.height(), 100);
  // A filter name the command does not take and a missing target size are both usage errors, with
  // the same exit code as a missing input file.
  EXPECT_EQ(run(cmdResize, {"resize", in, dir + "x.png", "--long-side", "150", "--filter", "Lanczos3"}), 2);
  EXPECT_EQ(run(cmdResize, {"resize", in, dir + "x.png"}), 2);
  EXPECT_EQ(run(cmdInfo, {"info", dir + "missing.jpg"}), 2);
}

TEST(ScriptRunner, ReportsTheFailingLine) {
  ScriptResult r = runScript({"# a comment", "wait 1"}, "", HostOptions{});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.line, 2);
  r = runScript({"frobnicate"}, "", HostOptions{});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("unknown step"), std::string::npos);
  // The table says when a step may run, and with which arguments.
  r = runScript({"echo hi", "tap 1 2"}, "", HostOptions{});
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(r.error, "'tap' needs 'launch' first");
  // Trailing blanks are not an argument; the error is then the step's own usage text.
  r = runScript({"pick   "}, "", HostOptions{});
  EXPECT_EQ(r.error, "pick PATH");
}

// Regression rows of the script fuzzer: a density of 0 turned every DP size
// into 0 and a NaN into an int; one of 60032 made a launch of seconds.
TEST(ScriptRunner, RefusesWindowsAndDensitiesNoScreenHas) {
  struct Row {
    const char* size;
    const char* error;
  } rows[] = {
      {"size 800 600 0", "size: DPI is from 1 to 1000"},
      {"size 800 600 60032", "size: DPI is from 1 to 1000"},
      {"size 800 600 -5", "size: DPI is from 1 to 1000"},
      {"size 0 600", "size: W and H are from 1 to 8192"},
      {"size 800 -1 160", "size: W and H are from 1 to 8192"},
      {"size 100000 600", "size: W and H are from 1 to 8192"},
  };
  for (const Row& row : rows) {
    ScriptResult r = runScript({row.size, "launch"}, "", HostOptions{});
    EXPECT_FALSE(r.ok) << row.size;
    EXPECT_EQ(r.line, 1) << row.size;
    EXPECT_EQ(r.error, row.error) << row.size;
  }
}

TEST(ScriptRunner, HelpListsEveryStepTheRunnerKnows) {
  char* text = nullptr;
  size_t size = 0;
  FILE* to = open_memstream(&text, &size);
  printScriptSteps(to);
  // Closing comes first, because open_memstream sets the pointer and the size only on a flush or
  // close. The buffer is malloc'ed and belongs to the caller, hence the free after the copy.
  std::fclose(to);
  std::string help(text, size);
  std::free(text);
  for (const char* line : {"  size W H [DPI]", "  wait-save [SECONDS]", "  pick-nothing ", "  screenshot PATH"})
    EXPECT_NE(help.find(line), std::string::npos) << line;
  // The lights set shows details on its bottom slider, as the editor does.
  EXPECT_NE(help.find("  idLights: 3 idFillLight, 4 idShadows, 5 idHighlights, 6 idDetails\n"), std::string::npos)
      << help;
  EXPECT_NE(help.find("  idRemoveBlur: 3 idRemoveBlur, 4 idDetails, 5 idFocus, 6 idRemoveBlurNoise\n"),
            std::string::npos);
  // Every name in the help is a step: none of them is "unknown".
  std::istringstream in(help);
  // Extraction skips the indentation and takes the first word of the row. The step gets a dummy
  // argument, and any error but "unknown step" passes. The loop relies on the help listing
  // "launch" after the steps that need no session; with it on top, nothing would be checked.
  for (std::string row; std::getline(in, row);) {
    std::string name;
    std::istringstream(row) >> name;
    if (name == "launch") break;  // it and the steps after it need a session
    ScriptResult r = runScript({name + " x"}, "", HostOptions{});
    EXPECT_EQ(r.error.find("unknown step"), std::string::npos) << name;
  }
}

std::string metaFixture(const std::string& name) {
  return std::string(ORVELLA_SOURCE_DIR) + "/tests/image/fixtures/meta/" + name;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  // Binary mode and the raw buffer iterators keep every byte, blanks and line ends included. A
  // file that can't be opened gives an empty vector, for which lumaSampling returns -1.
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The luma sampling factors of a JPEG's frame header: 0x22 is 4:2:0, 0x11 4:4:4.
int lumaSampling(const std::vector<uint8_t>& f) {
  // Starts behind the two-byte start marker and hops from segment to segment.
  for (size_t p = 2; p + 4 < f.size() && f[p] == 0xFF;) {
    // C0 is a baseline frame header, C2 a progressive one. Marker (2), length (2), precision (1),
    // height (2), width (2), component count (1) and the first component's id (1) make 11 bytes,
    // so its sampling byte is at offset 11: horizontal factor in the high half, vertical in the
    // low.
    if (f[p + 1] == 0xC0 || f[p + 1] == 0xC2) return f[p + 11];
    // The big-endian length counts its own two bytes but not the marker: FF E0 00 10 is 2 + 16 =
    // 18 bytes long.
    p += 2 + (size_t(f[p + 2]) << 8 | f[p + 3]);
  }
  return -1;
}

TEST(FixCommand, KeepsMetadataAndTakesTheSaveOptions) {
  std::string dir = eng::test::freshDir("fix-meta");
  const std::string canon = metaFixture("canon.jpg");
  ASSERT_EQ(run(cmdFix, {"fix", canon, "--set", "idExposure=+20", "-o", dir + "kept.jpg"}), 0);
  std::vector<uint8_t> kept = fileBytes(dir + "kept.jpg");
  EXIFInfo x;
  ASSERT_EQ(readExifInfo(x, kept.data(), kept.size()), 0);
  // The pixels are written upright, so the tag must say 1; the old value would make a viewer turn
  // the photo again.
  EXPECT_EQ(x.Orientation, 1);
  // The length is given because the value read keeps its terminating zero byte; a plain literal
  // would end after five characters and not match.
  EXPECT_EQ(x.Make, std::string("Canon\0", 6));
  EXPECT_EQ(x.PixelXDimension, 32u);  // turned upright: 48 x 32 became 32 x 48
  EXPECT_EQ(x.PixelYDimension, 48u);
  // Shows that the fixture has a location, without which the zero expected after --strip-location
  // would prove nothing.
  EXPECT_NE(x.gpsLatitude, 0);
  EXPECT_EQ(lumaSampling(kept), 0x22);

  ASSERT_EQ(run(cmdFix, {"fix", canon, "--strip-location", "--quality", "95", "-o", dir + "private.jpg"}), 0);
  std::vector<uint8_t> priv = fileBytes(dir + "private.jpg");
  ASSERT_EQ(readExifInfo(x, priv.data(), priv.size()), 0);
  EXPECT_EQ(x.gpsLatitude, 0);
  EXPECT_EQ(x.Make, std::string("Canon\0", 6));
  EXPECT_EQ(lumaSampling(priv), 0x11) << "quality 95 keeps the colour at full resolution";
  // The "=" form of an option works like the two-word form, and an explicit --chroma wins over the
  // full resolution that quality 95 picks by itself.
  ASSERT_EQ(run(cmdFix, {"fix", canon, "--quality=95", "--chroma", "420", "-o", dir + "q95.jpg"}), 0);
  EXPECT_EQ(lumaSampling(fileBytes(dir + "q95.jpg")), 0x22);

  ASSERT_EQ(run(cmdFix, {"fix", canon, "--strip-metadata", "-o", dir + "bare.png"}), 0);
  std::vector<uint8_t> bare = fileBytes(dir + "bare.png");
  PhotoMetadata m = readPhotoMetadata(bare.data(), bare.size());
  EXPECT_TRUE(m.empty()) << "only a profile may stay, and canon.jpg has none";

  struct stat st;
  // The first row spells out its type because bare braces alone can't give the list an element
  // type.
  for (std::vector<std::string> bad : {std::vector<std::string>{"-o", dir + "x.tif"}, {"--quality", "0"},
                                       {"--quality", "101"}, {"--chroma", "422"}, {"--quality"}}) {
    std::vector<std::string> args = {"fix", canon};
    args.insert(args.end(), bad.begin(), bad.end());
    // The -o row brings its own output name; the others get bad.jpg, so two stats cover all the
    // rows. For the lone --quality the next word is now "-o", which must not pass as a number.
    if (bad[0] != "-o") args.insert(args.end(), {"-o", dir + "bad.jpg"});
    EXPECT_EQ(run(cmdFix, args), 2) << bad[0];
  }
  EXPECT_NE(::stat((dir + "x.tif").c_str(), &st), 0);
  EXPECT_NE(::stat((dir + "bad.jpg").c_str(), &st), 0);
}

TEST(InfoAndResize, InfoShowsLensProfileAndLettersAndResizeKeepsMetadata) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(run(cmdInfo, {"info", metaFixture("sony.jpg")}), 0);
  std::string json = testing::internal::GetCapturedStdout();
  EXPECT_NE(json.find("\"LensModel\": \"FE 24-105mm F4 G OSS\","), std::string::npos) << json;
  EXPECT_NE(json.find("\"LensMake\": \"Sony\","), std::string::npos) << json;
  // Shortest and longest focal length, then the smallest f-number at each: 24 to 105 mm, f/4 at
  // both ends.
  EXPECT_NE(json.find("\"LensSpecification\": [24, 105, 4, 4]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"icc\": {\"present\": true, \"description\": \"Orvella Test RGB\"}"), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"Make\": \"SONY\","), std::string::npos) << "no trailing zero byte: " << json;

  testing::internal::CaptureStdout();
  ASSERT_EQ(run(cmdInfo, {"info", metaFixture("turned.png")}), 0);
  json = testing::internal::GetCapturedStdout();
  // The record is read from a PNG too. Orientation 6 is a quarter turn, so the oriented size has
  // the stored sides swapped.
  EXPECT_NE(json.find("\"Orientation\": 6"), std::string::npos) << json;
  EXPECT_NE(json.find("\"direction\": \"S\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"oriented\": {\"width\": 32, \"height\": 48"), std::string::npos) << json;

  std::string dir = eng::test::freshDir("resize-meta");
  ASSERT_EQ(run(cmdResize, {"resize", metaFixture("phone.jpg"), dir + "small.jpg", "--long-side", "24",
                            "--strip-location"}),
            0);
  std::vector<uint8_t> small = fileBytes(dir + "small.jpg");
  EXIFInfo x;
  ASSERT_EQ(readExifInfo(x, small.data(), small.size()), 0);
  EXPECT_EQ(x.Orientation, 1);
  // The long side is the height here, so 24 lands on Y. The size tags describe the file just
  // written, not its source.
  EXPECT_EQ(x.PixelXDimension, 16u);
  EXPECT_EQ(x.PixelYDimension, 24u);
  EXPECT_EQ(x.gpsLatitude, 0);
  // The output's extension decides: the same photo and size that worked as .jpg are refused as
  // .webp.
  EXPECT_EQ(run(cmdResize, {"resize", metaFixture("phone.jpg"), dir + "small.webp", "--long-side", "24"}), 2);
}

}  // namespace
