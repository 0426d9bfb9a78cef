// Presets: the editor's values through a file and back, and files that are
// not presets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hosts/common/preset.h"
#include "model/catalogue.h"
#include "tests/support/gl_test.h"

namespace {

// The catalogue's items without a GL context: the handles point into it
// while it lives.
class Catalogue {
 public:
  Catalogue() { createMenu(items_); }
  ~Catalogue() { items_.clear(); }
  void reset() {
    for (FixItems::Item* item : items_.items) item->value = item->doSnap(item->defaultValue);
  }
  std::vector<float> values() const {
    std::vector<float> v;
    for (const ItemHandle& h : kItemHandles) v.push_back((*h.item)->value);
    return v;
  }

 private:
  FixItems items_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Preset, TheEditorsValuesComeBackFromTheFile) {
  Catalogue catalogue;
  // A primary item up and one down, a parameter, an angle and a count.
  const Adjustments set = {{"idExposure", "+20"},   {"idContrast", "-35"},      {"idVibrance", "+7"},
                           {"idAddMotionAngle", "45"}, {"idFixBlurRadius", "+3"}};
  std::string error;
  ASSERT_TRUE(applyAdjustments(set, error)) << error;
  const std::vector<float> before = catalogue.values();
  const std::string text = presetText();
  EXPECT_TRUE(has(text, "\"idExposure\": \"+20\"")) << text;
  EXPECT_TRUE(has(text, "\"idAddMotionAngle\": \"45\"")) << text;
  EXPECT_FALSE(has(text, "idGamma")) << "an item at its default is not written:\n" << text;

  const std::string path = eng::test::freshDir("preset-round") + "p.json";
  ASSERT_TRUE(writePreset(path, error)) << error;
  catalogue.reset();
  Adjustments read;
  ASSERT_TRUE(readPreset(path, read, error)) << error;
  EXPECT_EQ(read.size(), set.size());
  ASSERT_TRUE(applyAdjustments(read, error)) << error;
  EXPECT_EQ(catalogue.values(), before);

  // Nothing moved: an empty object, which reads back as nothing to do.
  catalogue.reset();
  Adjustments none;
  ASSERT_TRUE(parsePreset(presetText(), none, error)) << error;
  EXPECT_TRUE(none.empty());
}

TEST(Preset, LabelsAreTheSlidersOwn) {
  Catalogue catalogue;
  FixItems::Item* exposure = itemNamed("idExposure");
  ASSERT_NE(exposure, nullptr);
  std::string error;
  // A later value for the same item wins, as --set after --preset does; the
  // labels near zero snap to it, as the slider does.
  ASSERT_TRUE(applyAdjustments({{"idExposure", "+20"}, {"idExposure", "-5"}}, error));
  EXPECT_EQ(labelOf(*exposure), "-5");
  ASSERT_TRUE(applyAdjustments({{"idAddMotionAngle", "90\xC2\xB0"}}, error)) << error;
  EXPECT_EQ(labelOf(*itemNamed("idAddMotionAngle")), "90");
  for (const char* bad : {"+80", "twenty", "", "+", "2.5", "99999999"}) {
    EXPECT_FALSE(applyAdjustments({{"idExposure", bad}}, error)) << bad;
    EXPECT_TRUE(has(error, "its slider shows -50..-3, +0, +4..+50")) << error;
    EXPECT_EQ(labelOf(*exposure), "-5") << "a refused value left the item moved: " << bad;
  }
}

TEST(Preset, FilesThatAreNotPresetsAreRefusedWithTheReason) {
  struct Row {
    std::string text, reason;
  } rows[] = {
      {"", "not JSON"},
      {"{\"idExposure\": \"+20\"", "not JSON"},
      {"{\"idExposure\": \"+20\"} trailing", "not JSON"},
      {"\"+20\"", "one JSON object"},
      {"{\"idExposure\": 20.5}", "wants a slider label"},
      {"{\"idExposure\": true}", "wants a slider label"},
      {"{\"idExposure\": {\"value\": \"+20\"}}", "nested 2 deep"},
      {"{\"idExposure\": [[[[[[\"+20\"]]]]]]}", "nested 7 deep"},
      {"{\"idExposur\": \"+20\"}", "unknown adjustment 'idExposur'"},
      {"{\"idExposure\\u0000\": \"+20\"}", "unknown adjustment"},
      {"{\"idExposure\": \"+20\", \"idExposure\": \"+30\"}", "given twice"},
      // Deep nesting within the size limit: refused, and no stack overflow.
      {std::string(30000, '[') + std::string(30000, ']'), "nested 30000 deep"},
      {"[\"idExposure\", \"+20\"]", "one JSON object"},
      {"{\"idExposure\": \"" + std::string(kPresetMaxBytes, ' ') + "\"}", "larger than a preset"},
  };
  for (const Row& r : rows) {
    Adjustments out;
    std::string error;
    EXPECT_FALSE(parsePreset(r.text, out, error)) << r.text.substr(0, 60);
    EXPECT_TRUE(has(error, r.reason)) << r.text.substr(0, 60) << " -> " << error;
    EXPECT_TRUE(out.empty()) << "a refused preset gave adjustments";
  }
  // An integer is taken as the label it spells.
  Adjustments out;
  std::string error;
  ASSERT_TRUE(parsePreset("{\"idExposure\": 20, \"idContrast\": \"-3\"}", out, error)) << error;
  EXPECT_EQ(out, (Adjustments{{"idExposure", "20"}, {"idContrast", "-3"}}));
}

TEST(Preset, OnlyASmallRegularFileIsRead) {
  const std::string dir = eng::test::freshDir("preset-files");
  std::ofstream(dir + "big.json") << "{\"idExposure\": \"+20\"}" << std::string(kPresetMaxBytes, ' ');
  Adjustments out;
  std::string error;
  EXPECT_FALSE(readPreset(dir + "big.json", out, error));
  EXPECT_TRUE(has(error, "larger than a preset")) << error;
  EXPECT_FALSE(readPreset(dir, out, error));
  EXPECT_FALSE(readPreset(dir + "missing.json", out, error));
  EXPECT_TRUE(has(error, dir + "missing.json")) << error;
  EXPECT_FALSE(writePreset(dir + "no/such/folder/p.json", error));
  EXPECT_TRUE(out.empty());
}

}  // namespace
