/*
 * Checks the calls the bridge makes to its host and the entry points a host makes into it. An
 * outgoing call looks its method up in the engine's registry by class, name and signature, then
 * runs it or copes with its absence by a log line, silence or an empty text. FakeHost registers
 * methods one by one and records them as text, while RecordingCppHost is registered whole through
 * registerHost. The remaining tests cover the ads flags and the memory log line.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bridge/analytics.h"
#include "bridge/host_call.h"
#include "bridge/memory.h"
#include "bridge/native_entry.h"
#include "bridge/os_support.h"
#include "bridge_fixture.h"
#include "engine/log.h"

namespace {

using bridge_test::BridgeTest;

// One outgoing call: the registry key, the code that triggers it, the text FakeHost should record,
// and the log line expected when the method is absent.
struct HostCallCase {
  const char* method;
  const char* signature;
  std::function<void()> call;
  const char* expectedCall;
  const char* missingMessage;  // "" = silent
};

// The messages are spelled out because they don't follow from the method name: osGotoURL is
// reported as osGotoURLJava, osShareImage under its plain name. Null callbacks will do, since only
// the call to the host is looked at.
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
    // Each row goes through three stages: no method at all, the right name with a wrong signature,
    // and finally the exact method. Clearing the registry keeps the previous row's methods out of
    // the first stage.
    eng::HostMethods::instance().clear();
    {
      // The capture ends with this block, so the wrong-signature call further down cannot add to
      // the count.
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
    // No row uses the signature (I)V, so this is a mismatch for each of them.
    c.call();
    EXPECT_TRUE(host_.calls().empty());
    host_.add(c.method, c.signature);
    c.call();
    EXPECT_EQ(host_.calls(), std::vector<std::string>{c.expectedCall});
  }
}

TEST_F(BridgeTest, TextResultsComeFromTheHostOrAreEmpty) {
  // Nothing is registered yet: a missing method reads as empty text.
  EXPECT_EQ(os.getLanguageCode(), "");
  EXPECT_EQ(os.getRegionCode(), "");
  host_.add("getLanguageCode", "()Ljava/lang/String;", std::string("pt"));
  host_.add("getRegionCode", "()Ljava/lang/String;", std::string("BR"));
  EXPECT_EQ(os.getLanguageCode(), "pt");
  EXPECT_EQ(os.getRegionCode(), "BR");
  // A host that answers with something other than text gives empty text.
  host_.add("getLanguageCode", "()Ljava/lang/String;", 7);
  // The second registration under the same name and signature has taken the place of the one that
  // answered "pt".
  EXPECT_EQ(os.getLanguageCode(), "");
  EXPECT_EQ(os.getDocPath(), "");
}

// The completion is accepted but not run, even after frames in which a deferred call could arrive,
// so a caller must not wait for it.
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

  // The fixture starts with the banner off. It is switched on here so that the false below can
  // only come from setAppname.
  os.showPromoBanner = true;
  EXPECT_EQ(setAppname("Orvella Pro"), 0);
  EXPECT_TRUE(log.contains("setAppnameJNI Orvella Pro"));
  EXPECT_FALSE(getEnableAds());
  EXPECT_FALSE(os.showPromoBanner);
  // Without ads the height only shows in the log.
  setAdmobHeight(90);
  EXPECT_TRUE(log.contains("setAdmobHeight 90"));
  // Still 50: once ads are off, the 90 is logged but not stored.
  EXPECT_EQ(os.getAdmobHeight(), 50);
}

// A C++ host as the hosts write one: a member per row. Each writes what it
// got into `calls`, so a swapped argument, a lost number or a lost result
// shows in the text.
struct RecordingCppHost {
  // Points at the test's vector, because registerHost is given a temporary and the members are
  // const. The vector has to outlive any call made through the registered host.
  std::vector<std::string>* calls;
  void note(const std::string& call) const { calls->push_back(call); }

  void osSelectImage() const { note("osSelectImage()"); }
  void osShareImage(const std::string& p) const { note("osShareImage(" + p + ")"); }
  void osGotoURL(const std::string& u) const { note("osGotoURL(" + u + ")"); }
  void showInterstitial() const { note("showInterstitial()"); }
  void restartActivity() const { note("restartActivity()"); }
  // The members that return text don't record anything; their result is what the test compares.
  // saveImageToGalleryGetUri puts its argument into the result, so one comparison covers both
  // directions.
  std::string getLanguageCode() const { return "pt"; }
  std::string getRegionCode() const { return "BR"; }
  std::string getPathToSaveImage() const { return "/save/"; }
  std::string saveImageToGalleryGetUri(const std::string& p) const { return "content://" + p; }
  void gai_event(const std::string& c, const std::string& a, const std::string& l, int v) const {
    note("gai_event(" + c + "," + a + "," + l + "," + std::to_string(v) + ")");
  }
  void gai_timing(const std::string& c, int ms, const std::string& l) const {
    note("gai_timing(" + c + "," + std::to_string(ms) + "," + l + ")");
  }
  void gai_exception(const std::string& d) const { note("gai_exception(" + d + ")"); }
  void gai_dimension(int i, const std::string& v) const { note("gai_dimension(" + std::to_string(i) + "," + v + ")"); }
  void gai_metric(int i, const std::string& v) const { note("gai_metric(" + std::to_string(i) + "," + v + ")"); }
  void gai_dispatch() const { note("gai_dispatch()"); }
};

TEST_F(BridgeTest, ARegisteredCppHostAnswersEveryRowWithItsArguments) {
  std::vector<std::string> calls;
  bridge::registerHost(RecordingCppHost{&calls});
  // Walks the bridge's own table, so a row that registerHost leaves out is reported by name.
  for (const bridge::HostMethodInfo& m : bridge::kHostMethods)
    EXPECT_NE(eng::HostMethods::instance().find(bridge::kHostClass, m.name, m.signature), nullptr) << m.name;

  os.gotoURL("https://example.org/");
  // The number does not travel as a number: 5 arrives as the text 00005 in the third place, and
  // the integer argument is 0.
  gai_event("", "SaveStats", "SavedImagesCount", 5);
  gai_timing("Open", 850, "");
  gai_dimension(13, "u-1");
  EXPECT_EQ(calls, (std::vector<std::string>{"osGotoURL(https://example.org/)",
                                             "gai_event(SaveStats,SavedImagesCount,00005,0)", "gai_timing(Open,850,)",
                                             "gai_dimension(13,u-1)"}));
  EXPECT_EQ(os.getLanguageCode(), "pt");
  EXPECT_EQ(os.getRegionCode(), "BR");
  EXPECT_EQ(bridge::callHost<bridge::HostCall::saveImageToGalleryGetUri>("/a.jpg"), "content:///a.jpg");

  // A caller that passes too few arguments gets the missing ones empty, not
  // a crash.
  const eng::HostMethod* event =
      eng::HostMethods::instance().find(bridge::kHostClass, "gai_event", bridge::HostMethodRow<bridge::HostCall::gai_event>::signature);
  // Has to stop the test when the method is missing, since the pointer is dereferenced next.
  ASSERT_NE(event, nullptr);
  calls.clear();
  (*event)({std::string("UI")});
  // One of four arguments was passed: the two missing texts become empty and the missing integer
  // becomes 0.
  EXPECT_EQ(calls, std::vector<std::string>{"gai_event(UI,,,0)"});
}

TEST(BridgeMemory, LogsTheTagAndTheHeapInMiB) {
  eng::LogCapture log;
  // 8 << 20 is 8388608 bytes, exactly 8 MiB, which is where the lower bound of 8.0 below comes
  // from.
  std::vector<char> block(8 << 20, 1);  // keeps the heap measurably in use
  logMemoryUsage("loadImageFromData start");
  ASSERT_EQ(log.lines().size(), 1u);
  const std::string line = log.lines()[0];
  const std::string prefix = "loadImageFromData start, NativeHeapSize: ";
  // The prefix must match first, because what follows it is parsed as a number.
  ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers bring their own allocator, which the C library's counters
  // do not see: only the format can be checked.
  EXPECT_GE(std::stod(line.substr(prefix.size())), 0.0);
#else
  EXPECT_GE(std::stod(line.substr(prefix.size())), 8.0);
#endif
  // Reading the block after the log line keeps it in use until the heap has been measured.
  EXPECT_EQ(block[12345], 1);
}

}  // namespace
