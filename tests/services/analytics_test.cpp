/*
 * Exercises the analytics record file, in which a record is one line of JSON. The service calls
 * and appendRecord write to the file at recordsPath(), which lines() reads back, while
 * formatRecord is checked on the string it returns. The fixture points data.dir at a new temporary
 * directory before the test body runs, so a test can compare the whole file without meeting
 * records from other tests.
 */
#include "services/analytics.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "engine/config.h"
#include "engine/files.h"
#include "engine/log.h"

namespace an = services::analytics;

namespace {

class Analytics : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/orv-an-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why dir is a writable array and not a
    // pointer to a literal. A fatal failure here keeps the test body from running.
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    eng::config::set("data.dir", dir_);
  }
  void TearDown() override { eng::config::clearOverrides(); }
  // A file that does not exist gives an empty list, because the stream fails to open and getline
  // stops at once.
  std::vector<std::string> lines() {
    std::ifstream in(an::recordsPath());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string dir_;
};

TEST_F(Analytics, ServiceCallsWriteOneLineEach) {
  an::initialize();
  an::logEvent("ButtonSave");
  an::logEvent("speed_ms_Open", "value", int64_t(850));
  an::logEvent("SliderOnSave_idExposure", "value", std::string("-0012"));
  an::setUserProperty("install_uuid", "3f2a");
  std::vector<std::string> expected = {
      R"({"source":"cloud","type":"initialize"})",
      R"({"source":"cloud","type":"event","name":"ButtonSave"})",
      R"({"source":"cloud","type":"event","name":"speed_ms_Open","param":"value","value":850})",
      R"({"source":"cloud","type":"event","name":"SliderOnSave_idExposure","param":"value","value":"-0012"})",
      R"({"source":"cloud","type":"user_property","name":"install_uuid","value":"3f2a"})",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(Analytics, RecordsStayValidJsonWhateverTheText) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"quote \" and \\ back", R"("quote \" and \\ back")"},
      {"line\nbreak\ttab", R"("line\nbreak\ttab")"},
      {std::string("nul\0in", 6), R"("nul\u0000in")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      // A cut through a two-byte character, a stray continuation byte, an
      // overlong slash and a surrogate each become U+FFFD.
      {"cut \xC3", "\"cut \xEF\xBF\xBD\""},
      {"\x80x", "\"\xEF\xBF\xBDx\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string line = an::formatRecord("host", "gai_exception", {{"description", c.text}});
    EXPECT_EQ(line, std::string(R"({"source":"host","type":"gai_exception","description":)") + c.json + "}");
    rapidjson::Document d;
    // By default RapidJSON copies string bytes without checking them, so the flag is needed for a
    // bad UTF-8 sequence to count as a parse error.
    d.Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str());
    EXPECT_FALSE(d.HasParseError());
  }
}

TEST_F(Analytics, LinesFromManyThreadsNeverInterleave) {
  const int kThreads = 8, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Thread t pads with its own letter, so thread 3 writes 5000 times 'd'. Mixed output would
      // break the JSON, the pad length or the match between letter and thread number tested below.
      for (int i = 0; i < kLines; ++i)
        an::appendRecord("host", "gai_event", {{"thread", int64_t(t)}, {"pad", std::string(5000, 'a' + t)}});
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), size_t(kThreads * kLines));
  for (const std::string& line : got) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    ASSERT_FALSE(d.HasParseError()) << line.substr(0, 80);
    ASSERT_EQ(d["pad"].GetStringLength(), 5000u);
    EXPECT_EQ(d["pad"].GetString()[0], 'a' + d["thread"].GetInt());
  }
}

TEST_F(Analytics, UnwritableRecordFileIsReportedOnceAndLosesNothingElse) {
  // A directory where the file should be: every append fails.
  ASSERT_EQ(mkdir(an::recordsPath().c_str(), 0777), 0);
  eng::LogCapture log;
  EXPECT_FALSE(an::appendRecord("cloud", "event", {{"name", std::string("a")}}));
  EXPECT_FALSE(an::appendRecord("cloud", "event", {{"name", std::string("b")}}));
  EXPECT_EQ(log.count("Analytics: cannot append to " + an::recordsPath()), 1);
  ASSERT_EQ(rmdir(an::recordsPath().c_str()), 0);
  // The same process can append again once the path is free. Records a and b were not kept for a
  // retry, so c is the only line.
  EXPECT_TRUE(an::appendRecord("cloud", "event", {{"name", std::string("c")}}));
  EXPECT_EQ(lines(), std::vector<std::string>{R"({"source":"cloud","type":"event","name":"c"})"});
}

}  // namespace
