/*
 * Checks what each analytics call sends to two receivers: the Java host, seen as recorded method
 * calls, and the cloud, seen as JSON lines. One table-driven test runs with the host methods
 * registered and compares both outputs for every row. Another pins the names that decide which
 * dimensions are mirrored to the cloud. The last runs on the plain base fixture, where those
 * methods are not registered, and checks the log and that the cloud reports still go out.
 */
#include "bridge/analytics.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "bridge_fixture.h"
#include "engine/log.h"

namespace {

using bridge_test::BridgeTest;

// Tests that need the host to answer use this fixture; a test on BridgeTest itself sees lookups of
// these methods fail.
class GaiTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    host_.add("gai_event", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)V");
    host_.add("gai_timing", "(Ljava/lang/String;ILjava/lang/String;)V");
    host_.add("gai_exception", "(Ljava/lang/String;)V");
    host_.add("gai_dimension", "(ILjava/lang/String;)V");
    host_.add("gai_metric", "(ILjava/lang/String;)V");
    host_.add("gai_dispatch", "()V");
  }
};

// One report and everything it must cause, in order. An empty list is a real expectation: nothing
// may reach that receiver.
struct GaiCase {
  const char* what;
  std::function<void()> report;
  std::vector<std::string> host;
  std::vector<std::string> cloud;
};

// With an empty category the fields move up one place and the value becomes a label zero-padded to
// five characters, sign included: 5 gives 00005, -12 gives -0012, while 123456 stays whole. The
// host's value argument is then 0.
TEST_F(GaiTest, ReportsReachHostAndCloudAsSpecifiedPerKind) {
  // Longer than the 100 characters the cloud keeps, so the cut shows there while the host must
  // still get all 250.
  std::string longText(250, 'e');
  GaiCase cases[] = {
      {"empty category shifts the fields and pads", [] { gai_event("", "SaveStats", "SavedImagesCount", 5); },
       {"gai_event(SaveStats,SavedImagesCount,00005,0)"}, {}},
      {"UI event mirrored by its action", [] { gai_event("UI", "ButtonSave", "", 0); },
       {"gai_event(UI,ButtonSave,,0)"}, {R"({"source":"cloud","type":"event","name":"ButtonSave"})"}},
      {"UI event keeps label and value unpadded", [] { gai_event("UI", "SliderMoveEnd", "idExposure", 42); },
       {"gai_event(UI,SliderMoveEnd,idExposure,42)"},
       {R"({"source":"cloud","type":"event","name":"SliderMoveEnd"})"}},
      {"slider on save, negative", [] { gai_event("", "SliderOnSave", "idExposure", -12); },
       {"gai_event(SliderOnSave,idExposure,-0012,0)"},
       {R"({"source":"cloud","type":"event","name":"SliderOnSave","param":"idExposure","value":-12})",
        R"({"source":"cloud","type":"event","name":"SliderOnSave_idExposure","param":"value","value":"-0012"})"}},
      {"slider in background", [] { gai_event("Bkgd", "SldrOnBkgd", "idGamma", 7); },
       {"gai_event(Bkgd,SldrOnBkgd,idGamma,7)"},
       {R"({"source":"cloud","type":"event","name":"SldrOnBkgd","param":"idGamma","value":7})",
        R"({"source":"cloud","type":"event","name":"SldrOnBkgd_idGamma","param":"value","value":"00007"})"}},
      {"padding never cuts a long value", [] { gai_event("", "SaveStats", "DaysSinceInstallation", 123456); },
       {"gai_event(SaveStats,DaysSinceInstallation,123456,0)"}, {}},
      {"padding of the most negative int", [] { gai_event("", "SaveStats", "x", INT_MIN); },
       {"gai_event(SaveStats,x,-2147483648,0)"}, {}},
      {"raw event goes unchanged and host only", [] { _gai_event("", "SaveStats", "x", 5); },
       {"gai_event(,SaveStats,x,5)"}, {}},
      {"timing", [] { gai_timing("Open", 850, ""); }, {"gai_timing(Open,850,)"},
       {R"({"source":"cloud","type":"event","name":"speed_ms_Open","param":"value","value":850})"}},
      {"timing too long for the host's int is pinned", [] { gai_timing("Save", 1L << 40, ""); },
       {"gai_timing(Save,2147483647,)"},
       {R"({"source":"cloud","type":"event","name":"speed_ms_Save","param":"value","value":1099511627776})"}},
      {"exception cut for the cloud only", [&] { gai_exception(longText); }, {"gai_exception(" + longText + ")"},
       {R"({"source":"cloud","type":"event","name":"exception","param":"value","value":")" + longText.substr(0, 100) +
        "\"}"}},
      {"unnamed dimension", [] { gai_dimension(9, "12"); }, {"gai_dimension(9,12)"}, {}},
      {"named dimension", [] { gai_dimension(13, "3f2a-77"); }, {"gai_dimension(13,3f2a-77)"},
       {R"({"source":"cloud","type":"user_property","name":"install_uuid","value":"3f2a-77"})"}},
      {"dimension outside the table", [] { gai_dimension(99, "x"); }, {"gai_dimension(99,x)"}, {}},
      {"metric", [] { gai_metric(2, "5"); }, {"gai_metric(2,5)"}, {}},
      {"dispatch", [] { gai_dispatch(); }, {"gai_dispatch()"}, {}},
      {"init does nothing", [] { gai_init("UA-1"); }, {}, {}},
  };
  for (const GaiCase& c : cases) {
    SCOPED_TRACE(c.what);
    host_.clearCalls();
    // Cloud lines pile up across the rows, unlike the host calls cleared above, so only those past
    // this count belong to the current row.
    size_t before = cloudLines().size();
    c.report();
    EXPECT_EQ(host_.calls(), c.host);
    std::vector<std::string> cloud = cloudLines();
    EXPECT_EQ(std::vector<std::string>(cloud.begin() + before, cloud.end()), c.cloud);
  }
}

// EXPECT_STREQ tells a null pointer from an empty string, so an unnamed or out-of-range index must
// give "" and not null. Indices -1 and 14 lie just outside the 14 entries.
TEST_F(GaiTest, DimensionNamesMatchTheUserProperties) {
  const char* expected[14] = {"", "", "", "gpu_max_texture_size", "gpu_renderer", "gpu_vendor", "max_blur_radius",
                              "max_noise_radius", "", "", "saved_images_count", "", "", "install_uuid"};
  for (int i = 0; i < 14; ++i) EXPECT_STREQ(gaiDimensionName(i), expected[i]) << i;
  EXPECT_STREQ(gaiDimensionName(-1), "");
  EXPECT_STREQ(gaiDimensionName(14), "");
}

// Built on BridgeTest, not GaiTest, so each lookup fails.
TEST_F(BridgeTest, MissingAnalyticsMethodsAreLoggedAfterTheCloudReport) {
  struct Case {
    std::function<void()> report;
    const char* logLine;
    const char* failure;
  } cases[] = {
      {[] { gai_event("UI", "ButtonOpen", "", 0); }, "gai_event", "Failed to get gai_event"},
      {[] { gai_timing("Save", 10, ""); }, "gai_timing", "Failed to get gai_timing"},
      {[] { gai_exception("boom"); }, "gai_exception", "Failed to get gai_exception"},
      {[] { gai_dimension(10, "3"); }, "gai_dimension", "Failed to get gai_dimension"},
      {[] { gai_metric(1, "3"); }, "gai_metric", "Failed to get gai_metric"},
      {[] { gai_dispatch(); }, "gai_dispatch", "Failed to get gai_dispatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // Created anew for each case, so the two expected lines come from this report alone.
    eng::LogCapture log;
    c.report();
    std::vector<std::string> lines = log.lines();
    // ASSERT stops the test here on a wrong count, since the next checks index both lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.logLine);
    EXPECT_EQ(lines[1], c.failure);
  }
  // The cloud still received what it mirrors: the event, the timing, the
  // exception and the named dimension.
  EXPECT_EQ(cloudLines().size(), 4u);
}

}  // namespace
