/*
 * Drives the remote config service through its stages: defaults are set, a fetch stores the server
 * document in the fetched file, and an activation makes the stored values the ones getString and
 * getLong answer with. The server is a local file that serve() replaces, and time is virtual, so
 * cache expiry is tested without waiting. fetchNow() pairs fetch with waitForFetch so that the
 * result is settled before a test looks at it. Service state outlives a test, so the fixture
 * resets it before and after.
 */
#include "services/remote_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <limits>
#include <string>

#include "engine/clock.h"
#include "engine/config.h"
#include "engine/files.h"
#include "engine/log.h"

namespace rc = services::remote_config;

namespace {

// Tests compare against entries by position, index 2 for the debug key and 3 for the live key, so
// a new entry belongs at the end.
const std::vector<std::pair<std::string, std::string>> kLaunchDefaults = {
    {"cache_expiration_in_seconds", "3600"},
    {"test_shaders_default", "{   \"version\": \"v00\",   \"shaders\": [] }"},
    {"test_shaders_debug", "{   \"version\": \"v00\",   \"shaders\": [] }"},
    {"test_shaders_live", "{   \"version\": \"v00\",   \"shaders\": [] }"},
};

class RemoteConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/orv-rc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    eng::config::set("data.dir", dir);
    eng::config::set("services.remote_config_fail", "0");
    rc::resetForTests();
    eng::clock::useVirtual(true);
  }
  void TearDown() override {
    rc::resetForTests();
    eng::clock::useVirtual(false);
    eng::config::clearOverrides();
  }
  // A fresh start of the service, as at launch.
  void launch() {
    // The reset drops what is held in memory but leaves the fetched file on disk, so the
    // activation below can bring back values fetched before this launch in the same test.
    rc::resetForTests();
    ASSERT_TRUE(rc::initialize());
    rc::setDefaults(kLaunchDefaults);
    rc::activateFetched();
  }
  void serve(const std::string& json) { ASSERT_TRUE(eng::files::writeAtomic(rc::serverPath(), json)); }
  void fetchNow(long long expiration = 3600) {
    rc::fetch(expiration);
    rc::waitForFetch();
  }
};

TEST_F(RemoteConfig, DefaultsAnswerUntilSomethingIsActive) {
  launch();
  EXPECT_EQ(rc::getLong("cache_expiration_in_seconds"), 3600);
  EXPECT_EQ(rc::getString("test_shaders_live"), kLaunchDefaults[3].second);
  EXPECT_EQ(rc::getString("no_such_key"), "");
  EXPECT_EQ(rc::getLong("no_such_key"), 0);
  // Only a whole decimal integer is a long.
  rc::setDefaults({{"a", "12abc"}, {"b", "-42"}, {"c", ""}, {"d", "99999999999999999999"}});
  // No prefix is taken from 12abc. The value of d has 20 digits, beyond the 64-bit range, and
  // gives 0 and not the nearest limit.
  EXPECT_EQ(rc::getLong("a"), 0);
  EXPECT_EQ(rc::getLong("b"), -42);
  EXPECT_EQ(rc::getLong("c"), 0);
  EXPECT_EQ(rc::getLong("d"), 0);
}

TEST_F(RemoteConfig, FailureSettingRefusesInitialisationAndEverythingAfter) {
  eng::config::set("services.remote_config_fail", "1");
  EXPECT_FALSE(rc::initialize());
  rc::setDefaults(kLaunchDefaults);
  EXPECT_EQ(rc::getLong("cache_expiration_in_seconds"), 0);
  serve(R"({"test_shaders_live":"remote"})");
  // Expiration 0 and a ready server document rule out the cache as the reason for a missing
  // fetched file, leaving the refused initialisation.
  rc::fetch(0);
  rc::waitForFetch();
  EXPECT_FALSE(eng::files::exists(rc::fetchedPath()));
}

TEST_F(RemoteConfig, FetchedValuesBecomeActiveOnlyAtTheNextActivation) {
  launch();
  serve(R"({"test_shaders_live":"remote v1","cache_expiration_in_seconds":"60"})");
  fetchNow();
  EXPECT_EQ(rc::getString("test_shaders_live"), kLaunchDefaults[3].second);
  EXPECT_TRUE(rc::activateFetched());
  EXPECT_EQ(rc::getString("test_shaders_live"), "remote v1");
  EXPECT_EQ(rc::getLong("cache_expiration_in_seconds"), 60);
  // A key the server does not set still falls back to its default.
  EXPECT_EQ(rc::getString("test_shaders_debug"), kLaunchDefaults[2].second);

  // The next process sees them after its own activation.
  launch();
  EXPECT_EQ(rc::getString("test_shaders_live"), "remote v1");
}

TEST_F(RemoteConfig, FetchWaitsForTheCacheToExpire) {
  launch();
  serve(R"({"test_shaders_live":"v1"})");
  fetchNow(3600);
  serve(R"({"test_shaders_live":"v2"})");

  eng::clock::advanceVirtual(3599);
  fetchNow(3600);
  rc::activateFetched();
  EXPECT_EQ(rc::getString("test_shaders_live"), "v1");

  // The clock is now 3601 seconds past the first fetch. The skipped fetch at 3599 must not have
  // renewed the stored time, or the age here would be 2 and v1 would stay.
  eng::clock::advanceVirtual(2);
  fetchNow(3600);
  rc::activateFetched();
  EXPECT_EQ(rc::getString("test_shaders_live"), "v2");

  // Expiration 0 always goes to the server.
  serve(R"({"test_shaders_live":"v3"})");
  fetchNow(0);
  rc::activateFetched();
  EXPECT_EQ(rc::getString("test_shaders_live"), "v3");
}

TEST_F(RemoteConfig, BadServerDocumentsAreSkippedWhole) {
  std::string deep(200000, '[');
  std::string bracketsInText = R"({"k":")" + std::string(100, '[') + R"("})";
  // The text alone is as long as the cap, so the braces, key and quotes around it put the document
  // 8 bytes over.
  std::string huge = R"({"k":")" + std::string(rc::kMaxDocumentBytes, 'x') + R"("})";
  struct Case {
    const char* what;
    std::string json;
    const char* logPart;
  } cases[] = {
      {"not JSON", "shaders please", "skipped"},
      {"truncated", R"({"test_shaders_live":"v)", "skipped"},
      {"an array", R"(["test_shaders_live","x"])", "not a JSON object"},
      {"a number value", R"({"test_shaders_live":"x","n":1})", "is not a string"},
      {"a nested value", R"({"test_shaders_live":{"version":"v01"}})", "is not a string"},
      {"absurd nesting", deep, "levels deep"},
      {"more than the size cap", huge, "bytes is more than"},
      {"invalid UTF-8", "{\"test_shaders_live\":\"\xC3\x28\"}", "skipped"},
  };
  launch();
  // A good value is made active first, so that a rejected document can be told from one that
  // cleared or replaced the values.
  serve(R"({"test_shaders_live":"good"})");
  fetchNow(0);
  rc::activateFetched();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve(c.json);
    eng::LogCapture log;
    fetchNow(0);
    EXPECT_TRUE(log.containsSubstring(c.logPart));
    rc::activateFetched();
    // In the number case the document also holds a valid x for this key, so still reading good
    // shows that no part of it was taken.
    EXPECT_EQ(rc::getString("test_shaders_live"), "good");
  }
  // Brackets inside a text are not nesting.
  serve(bracketsInText);
  fetchNow(0);
  rc::activateFetched();
  EXPECT_EQ(rc::getString("k"), std::string(100, '['));
}

TEST_F(RemoteConfig, CorruptFetchedFileKeepsTheActiveValues) {
  launch();
  serve(R"({"test_shaders_live":"good"})");
  fetchNow(0);
  ASSERT_TRUE(rc::activateFetched());
  for (const char* bad : {"", "{", R"({"values":{"a":"b"}})", R"({"fetch_time_ns":1,"values":{"a":[]}})"}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(eng::files::writeAtomic(rc::fetchedPath(), std::string(bad)));
    EXPECT_FALSE(rc::activateFetched());
    EXPECT_EQ(rc::getString("test_shaders_live"), "good");
  }
  // And a fetch over a corrupt file replaces it.
  fetchNow(3600);
  // The same call failed on the last corrupt file, so true here means the fetch wrote a new one.
  EXPECT_TRUE(rc::activateFetched());
}

// A fetch time at the ends of the 64-bit range is a time that never was: the
// age is held at the limits (no wrap, which the sanitizer build reports) and
// the cache counts as expired either way.
TEST_F(RemoteConfig, FetchTimesAtTheLimitsCountAsExpired) {
  launch();
  serve(R"({"test_shaders_live":"fresh"})");
  // Subtracting the minimum from a current time of zero or more overflows a signed 64-bit value,
  // and the maximum gives an age far below zero, which must not pass for a fresh cache.
  for (long long t : {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::min() + 1,
                      std::numeric_limits<long long>::max()}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(eng::files::writeAtomic(
        rc::fetchedPath(), R"({"fetch_time_ns":)" + std::to_string(t) + R"(,"values":{"test_shaders_live":"old"}})"));
    fetchNow(3600);
    ASSERT_TRUE(rc::activateFetched());
    EXPECT_EQ(rc::getString("test_shaders_live"), "fresh");
  }
}

}  // namespace
