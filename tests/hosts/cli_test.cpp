// The command-line tools as a user runs them: exit codes, messages and the
// files they write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/log.h"
#include "hosts/common/commands.h"
#include "hosts/common/host_backend.h"
#include "hosts/headless/script.h"
#include "tests/support/gl_test.h"

namespace {

int run(int (*cmd)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return cmd(int(args.size()), argv.data());
}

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
    std::string l, g;
    parseLocale(r.locale, l, g);
    EXPECT_EQ(l, r.language) << r.locale;
    EXPECT_EQ(g, r.region) << r.locale;
  }
}

TEST(FixCommand, RefusesUnknownNamesAndUnreachableValues) {
  std::string dir = eng::test::freshDir("fix-bad");
  std::string in = photo(dir, 64, 48);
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
  ASSERT_EQ(run(cmdFix, {"fix", in, "--set", "idExposure=+20", "--set", "idAddMotionAngle=45", "-o", out}), 0);
  eng::Image first;
  ASSERT_TRUE(first.initWithFile(out));
  EXPECT_EQ(first.width(), 120);
  EXPECT_EQ(first.height(), 90);
  // Brighter than the input on average: the exposure went through.
  eng::Image input;
  ASSERT_TRUE(input.initWithFile(in));
  double a = 0, b = 0;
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
  int rc = run(cmdInfo, {"info", fixture});
  std::string json = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_NE(json.find("\"Orientation\": 8"), std::string::npos) << json;
  EXPECT_NE(json.find("\"oriented\": {\"width\": 32, \"height\": 48"), std::string::npos) << json;

  std::string dir = eng::test::freshDir("resize-cli");
  std::string in = photo(dir, 300, 200);
  ASSERT_EQ(run(cmdResize, {"resize", in, dir + "small.png", "--long-side", "150"}), 0);
  eng::Image small;
  ASSERT_TRUE(small.initWithFile(dir + "small.png"));
  EXPECT_EQ(small.width(), 150);
  EXPECT_EQ(small.height(), 100);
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
}

}  // namespace
