/*
 * Checks the install day, install id and saved counters kept in the user defaults store, and the
 * random string and time text helpers. The store tests start from a fresh data directory, write
 * through the functions under test, and use reload() to stand for a restart before reading again.
 * Expected days and times are worked out from the same clock and the local time zone, so the
 * results do not depend on when or where the tests run.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <regex>
#include <string>

#include "engine/clock.h"
#include "engine/user_defaults.h"
#include "shell/launch_stats.h"
#include "tests/support/gl_test.h"

namespace {

class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override { eng::test::useFreshDataDir("shell_stats"); }
};

TEST_F(StatsTest, DaysSinceEpochTurnAtUtcMidnight) {
  int64_t now = eng::clock::wallNanos();
  // Whole hours since the epoch, then whole days: 1700000000 seconds is 472222 hours, which gives
  // day 19675.
  int expected = int(now / 3600000000000LL) / 24;
  EXPECT_EQ(getDaysSinceEpoch(), expected);
  EXPECT_GT(getDaysSinceEpoch(), 19000);  // after 2022
}

TEST_F(StatsTest, InstallationDayIsRecordedOnce) {
  auto& store = eng::UserDefaults::instance();
  EXPECT_FALSE(store.has("installation_day"));
  EXPECT_EQ(getSetDaysSinceInstallation(), 0);
  EXPECT_EQ(store.getInt("installation_day"), getDaysSinceEpoch());
  EXPECT_EQ(getSetDaysSinceInstallation(), 0);
  store.reload();  // a restart
  EXPECT_EQ(getSetDaysSinceInstallation(), 0);

  // Moving the stored day back stands for time passing, since the count is today's day number
  // minus the stored one.
  store.setInt("installation_day", getDaysSinceEpoch() - 12);
  EXPECT_EQ(getSetDaysSinceInstallation(), 12);
  // A clock set back: the negative count is reported as it is.
  store.setInt("installation_day", getDaysSinceEpoch() + 3);
  EXPECT_EQ(getSetDaysSinceInstallation(), -3);
}

TEST_F(StatsTest, InstallUuidIsMadeOnceAndKept) {
  std::string uuid = getSetInstallUuid();
  EXPECT_EQ(uuid.size(), 20u);
  EXPECT_EQ(uuid.find('p'), std::string::npos);
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[A-Za-z0-9]{20}")));
  EXPECT_EQ(eng::UserDefaults::instance().getString("install_uuid"), uuid);
  eng::UserDefaults::instance().reload();
  EXPECT_EQ(getSetInstallUuid(), uuid);

  // One made elsewhere, of another length, is returned unchanged.
  eng::UserDefaults::instance().setString("install_uuid", "legacy-id");
  EXPECT_EQ(getSetInstallUuid(), "legacy-id");
}

TEST_F(StatsTest, SavedCounters) {
  EXPECT_EQ(getSavedCounter("saved_images_count"), 0);
  setSavedCounter("saved_images_count", getSavedCounter("saved_images_count") + 1);
  setSavedCounter("saved_images_count", getSavedCounter("saved_images_count") + 1);
  eng::UserDefaults::instance().reload();
  EXPECT_EQ(getSavedCounter("saved_images_count"), 2);
  EXPECT_EQ(getSavedCounter("never_written"), 0);
}

TEST(RandomString, LengthsAndAlphabet) {
  EXPECT_EQ(random_string(0, kInstallUuidAlphabet), "");
  EXPECT_EQ(random_string(5, "z"), "zzzzz");
  EXPECT_EQ(random_string(7, ""), "");  // nothing to draw from
  EXPECT_EQ(std::string(kInstallUuidAlphabet).size(), 62u);
  // Freshly seeded each call: two long draws do not repeat each other.
  EXPECT_NE(random_string(40, kInstallUuidAlphabet), random_string(40, kInstallUuidAlphabet));
}

// 'a' is in the alphabet twice, so it comes up about twice as often as any
// other character; 'p' never does.
TEST(RandomString, EachPositionIsUniformOverTheAlphabet) {
  std::map<char, int> counts;
  const int draws = 62 * 3000;
  for (char c : random_string(draws, kInstallUuidAlphabet)) ++counts[c];
  EXPECT_EQ(counts.count('p'), 0u);
  EXPECT_EQ(counts.size(), 61u);
  // Each of the 62 positions should be drawn about 3000 times, so 'a' comes near 6000 and the
  // other 60 characters average (186000 - 6000) / 60 = 3000. The tolerances leave room for chance
  // in a random draw.
  double other = double(draws - counts['a']) / 60;
  EXPECT_NEAR(counts['a'] / other, 2.0, 0.2);
  EXPECT_NEAR(counts['Q'] / other, 1.0, 0.15);
}

WallTimePoint at(int64_t nanos) { return WallTimePoint(std::chrono::nanoseconds(nanos)); }

TEST(TimeText, LocalTimeWithPlainMilliseconds) {
  const int64_t second = 1700000000LL * 1000000000LL;
  std::time_t t = 1700000000;
  // The expected text is built in the machine's own time zone, so the comparison holds in any
  // zone.
  std::tm local{};
  localtime_r(&t, &local);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y.%m.%d-%H.%M.%S", &local);

  struct Case {
    int64_t nanos;
    std::string suffix;
  };
  // Milliseconds are cut and not rounded, and carry no leading zeros: 7999999 ns gives .7, and 45
  // ms gives .45 and not .045.
  const Case cases[] = {
      {0, ".0"}, {2000000, ".2"}, {7999999, ".7"}, {45000000, ".45"}, {999000000, ".999"},
  };
  for (const Case& c : cases) {
    std::string text = to_string(at(second + c.nanos));
    EXPECT_EQ(text, std::string(expected) + c.suffix) << c.nanos;
  }
  EXPECT_TRUE(std::regex_match(to_string(at(second)), std::regex(R"(\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d\.0)")));
}

TEST(TimeText, IntegersAsAStreamWritesThem) {
  EXPECT_EQ(to_string(0), "0");
  EXPECT_EQ(to_string(-7), "-7");
  EXPECT_EQ(to_string(123456), "123456");
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int, so the plain literal
  // would have a wider type.
  EXPECT_EQ(to_string(-2147483647 - 1), "-2147483648");
}

}  // namespace
