#include <gtest/gtest.h>

#include <functional>

#include "bridge/memory.h"
#include "bridge/native_entry.h"
#include "bridge/os_support.h"
#include "bridge_fixture.h"
#include "engine/log.h"

namespace {

using bridge_test::BridgeTest;

struct HostCallCase {
  const char* method;
  const char* signature;
  std::function<void()> call;
  const char* expectedCall;
  const char* missingMessage;  // "" = silent
};

std::vector<HostCallCase> hostCallCases() {
  return {
      {"osShareImage", "(Ljava/lang/String;)V", [] { os.shareImage("content://x/1", nullptr); },
       "osShareImage(content://x/1)", "Failed to get osShareImage"},
      {"osGotoURL", "(Ljava/lang/String;)V", [] { os.gotoURL("https://example.org/a?b=c"); },
       "osGotoURL(https://example.org/a?b=c)", "Failed to get osGotoURLJava"},
      {"showInterstitial", "()V", [] { os.showInterstitial(); }, "showInterstitial()",
       "Failed to get showInterstitialJNI"},
      {"restartActivity", "()V", [] { os.restartActivity(); }, "restartActivity()", ""},
      {"osSelectImage", "()V", [] { os.selectImage(nullptr, nullptr); }, "osSelectImage()",
       "Failed to get osSelectImageJNI"},
      {"getLanguageCode", "()Ljava/lang/String;", [] { os.getLanguageCode(); }, "getLanguageCode()", ""},
      {"getRegionCode", "()Ljava/lang/String;", [] { os.getRegionCode(); }, "getRegionCode()", ""},
  };
}

TEST_F(BridgeTest, EachHostCallReachesItsMethodOrLogsItsOwnMessage) {
  for (const HostCallCase& c : hostCallCases()) {
    SCOPED_TRACE(c.method);
    host_.clearCalls();
    eng::HostMethods::instance().clear();
    {
      eng::LogCapture log;
      c.call();
      if (*c.missingMessage) {
        EXPECT_EQ(log.count(c.missingMessage), 1);
      } else {
        EXPECT_FALSE(log.containsSubstring("Failed to get"));
      }
    }
    // A method of the right name but another signature is not the method.
    host_.add(c.method, "(I)V");
    c.call();
    EXPECT_TRUE(host_.calls().empty());
    host_.add(c.method, c.signature);
    c.call();
    EXPECT_EQ(host_.calls(), std::vector<std::string>{c.expectedCall});
  }
}

TEST_F(BridgeTest, TextResultsComeFromTheHostOrAreEmpty) {
  EXPECT_EQ(os.getLanguageCode(), "");
  EXPECT_EQ(os.getRegionCode(), "");
  host_.add("getLanguageCode", "()Ljava/lang/String;", std::string("pt"));
  host_.add("getRegionCode", "()Ljava/lang/String;", std::string("BR"));
  EXPECT_EQ(os.getLanguageCode(), "pt");
  EXPECT_EQ(os.getRegionCode(), "BR");
  // A host that answers with something other than text gives empty text.
  host_.add("getLanguageCode", "()Ljava/lang/String;", 7);
  EXPECT_EQ(os.getLanguageCode(), "");
  EXPECT_EQ(os.getDocPath(), "");
}

TEST_F(BridgeTest, ShareNeverCallsItsCompletion) {
  host_.add("osShareImage", "(Ljava/lang/String;)V");
  bool called = false;
  os.shareImage("content://x/1", [&](bool) { called = true; });
  frames(3);
  EXPECT_FALSE(called);
}

TEST_F(BridgeTest, AdsFlagsFollowTheEntryPoints) {
  eng::LogCapture log;
  EXPECT_TRUE(getEnableAds());
  EXPECT_EQ(setAdmobHeight(50), 0);
  EXPECT_EQ(os.getAdmobHeight(), 50);
  EXPECT_TRUE(log.contains("setAdmobHeight 50"));
  EXPECT_TRUE(log.contains("getAdmobHeight 50"));

  os.showPromoBanner = true;
  EXPECT_EQ(setAppname("Orvella Pro"), 0);
  EXPECT_TRUE(log.contains("setAppnameJNI Orvella Pro"));
  EXPECT_FALSE(getEnableAds());
  EXPECT_FALSE(os.showPromoBanner);
  // Without ads the height only shows in the log.
  setAdmobHeight(90);
  EXPECT_TRUE(log.contains("setAdmobHeight 90"));
  EXPECT_EQ(os.getAdmobHeight(), 50);
}

TEST(BridgeMemory, LogsTheTagAndTheHeapInMiB) {
  eng::LogCapture log;
  std::vector<char> block(8 << 20, 1);  // keeps the heap measurably in use
  logMemoryUsage("loadImageFromData start");
  ASSERT_EQ(log.lines().size(), 1u);
  const std::string line = log.lines()[0];
  const std::string prefix = "loadImageFromData start, NativeHeapSize: ";
  ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers bring their own allocator, which the C library's counters
  // do not see: only the format can be checked.
  EXPECT_GE(std::stod(line.substr(prefix.size())), 0.0);
#else
  EXPECT_GE(std::stod(line.substr(prefix.size())), 8.0);
#endif
  EXPECT_EQ(block[12345], 1);
}

}  // namespace
