#include "model/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/log.h"

namespace {

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { createMenu(items); }
  void TearDown() override { items.clear(); }
  static std::vector<std::string> ids(const std::vector<FixItems::Item*>& list) {
    std::vector<std::string> out;
    for (const FixItems::Item* it : list) out.push_back(it->displayItemId());
    return out;
  }
  static std::vector<std::string> ids(const std::vector<FixItems::Set*>& list) {
    std::vector<std::string> out;
    for (const FixItems::Set* s : list) out.push_back(s->id);
    return out;
  }
  FixItems items;
};

TEST_F(Catalogue, Shape) {
  ASSERT_EQ(items.groups.size(), 4u);
  EXPECT_EQ(ids(items.sets),
            (std::vector<std::string>{"idLights", "idExposure", "idVibrance", "idWhiteBalance",
                                      "idColors", "idHue", "idRemoveBlur", "idRemoveMotionBlur",
                                      "idSharpen", "idAddBlur", "idAddMotionBlur", "idRemoveNoise",
                                      "idAddNoise"}));
  EXPECT_EQ(items.items.size(), 36u);
  for (FixItems::Set* s : items.sets)
    EXPECT_NE(std::find(s->group->sets.begin(), s->group->sets.end(), s), s->group->sets.end());
  // Lights shows details too, which still belongs to blur removal.
  FixItems::Set* lights = items.sets[0];
  ASSERT_EQ(lights->items.size(), 4u);
  EXPECT_EQ(lights->items[3], idDetails);
  EXPECT_EQ(idDetails->set->id, "idRemoveBlur");
  EXPECT_EQ(items.getUpdatedCount(), "0");
  EXPECT_TRUE(items.getUpdatedSets().empty());

  // Every handle is set, distinct and in the flat list.
  FixItems::Item* handles[] = {
      idFillLight, idShadows, idHighlights, idExposure, idGamma, idBrightness, idContrast,
      idVibrance, idSoftness, idSaturation, idTemperature, idTint, idCyanRed, idMagentaGreen,
      idYellowBlue, idHue, idRemoveBlur, idDetails, idFocus, idRemoveBlurNoise, idFixMotionBlur,
      idFixMotionAngle, idFixMotionLength, idFixBlur, idFixBlurRadius, idAddBlur, idAddBlurRadius,
      idAddMotionBlur, idAddMotionAngle, idAddMotionLength, idFixNoise, idFixColorNoise,
      idFixDetailsNoise, idFixNoiseRadius, idAddNoise, idAddColorNoise};
  EXPECT_TRUE(std::equal(std::begin(handles), std::end(handles), items.items.begin()));
  EXPECT_EQ(std::set<FixItems::Item*>(std::begin(handles), std::end(handles)).size(), 36u);
}

TEST_F(Catalogue, ParameterItems) {
  struct Case {
    FixItems::Item* item;
    std::string analyticsId;
    float value, base, steps;
    std::string label;
    bool primary;
  } cases[] = {
      {idFixMotionLength, "idLength_idRemoveMotionBlur", 0.5f, 0, 20, "+10", false},
      {idAddMotionLength, "idLength_idAddMotionBlur", 1, 0, 20, "+20", false},
      {idFixBlurRadius, "idRadius_idSharpen", 0.5f, 0, 20, "+10", false},
      {idAddBlurRadius, "idRadius_idAddBlur", 1, 0, 20, "+20", false},
      {idFixNoiseRadius, "idRadius_idRemoveNoise", 1, 0, 20, "+20", false},
      {idRemoveBlurNoise, "idRemoveNoise_idRemoveBlur", 0.25f, 0.25f, 100, "+0", false},
      {idFixMotionAngle, "idAngle_idRemoveMotionBlur", 0, 0, 100, "0\xC2\xB0", false},
      {idFixNoise, "idRemoveNoise", 0, 0, 100, "+0", true},
      {idFillLight, "idFillLight", 0.5f, 0.5f, 100, "+0", true},
      {idFixDetailsNoise, "idDetails", 0, 0, 100, "+0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.item->displayItemId(), c.analyticsId);
    EXPECT_FLOAT_EQ(c.item->value, c.value) << c.analyticsId;
    EXPECT_FLOAT_EQ(c.item->defaultValue, c.value) << c.analyticsId;
    EXPECT_FLOAT_EQ(c.item->baseValue, c.base) << c.analyticsId;
    EXPECT_FLOAT_EQ(c.item->snapSteps, c.steps) << c.analyticsId;
    EXPECT_EQ(c.item->displayValue(), c.label) << c.analyticsId;
    EXPECT_EQ(c.item->primary, c.primary) << c.analyticsId;
  }
  EXPECT_TRUE(idAddMotionAngle->isAngle);
  idFixMotionAngle->value = 0.25f;
  EXPECT_EQ(idFixMotionAngle->displayValue(), "45\xC2\xB0");
}

TEST_F(Catalogue, ChangedSetsAndCounts) {
  // Parameter items never count, however far they move.
  idFixBlurRadius->value = 0.9f;
  idFixMotionAngle->value = 0.7f;
  idRemoveBlurNoise->value = 1;
  EXPECT_EQ(items.getUpdatedCount(), "0");
  EXPECT_TRUE(items.getUpdatedSets().empty());

  // Details is listed by lights and by blur removal: both report it.
  idDetails->value = 0.7f;
  EXPECT_EQ(ids(items.getUpdatedSets()), (std::vector<std::string>{"idLights", "idRemoveBlur"}));
  idShadows->value = 0.2f;
  idAddColorNoise->value = 0.4f;
  EXPECT_EQ(ids(items.getUpdatedSets()),
            (std::vector<std::string>{"idLights", "idRemoveBlur", "idAddNoise"}));
  eng::LogCapture log;
  EXPECT_EQ(items.getUpdatedCount(), "3");
  EXPECT_TRUE(log.contains("getUpdatedCount:3"));
}

TEST_F(Catalogue, ChangedItemsBringTheirParameters) {
  struct Case {
    std::vector<FixItems::Item*> moved;
    std::vector<std::string> plain, expanded;
  } cases[] = {
      {{idRemoveBlur, idDetails, idFocus},
       {"idRemoveBlur", "idDetails", "idFocus"},
       {"idRemoveBlur", "idRemoveNoise_idRemoveBlur", "idDetails", "idRemoveNoise_idRemoveBlur",
        "idFocus", "idRemoveNoise_idRemoveBlur"}},
      {{idFixMotionBlur, idAddMotionBlur},
       {"idRemoveMotionBlur", "idAddMotionBlur"},
       {"idRemoveMotionBlur", "idAngle_idRemoveMotionBlur", "idLength_idRemoveMotionBlur",
        "idAddMotionBlur", "idAngle_idAddMotionBlur", "idLength_idAddMotionBlur"}},
      {{idFixBlur, idAddBlur},
       {"idSharpen", "idAddBlur"},
       {"idSharpen", "idRadius_idSharpen", "idAddBlur", "idRadius_idAddBlur"}},
      {{idFixNoise, idFixColorNoise, idFixDetailsNoise},
       {"idRemoveNoise", "idRemoveColorNoise", "idDetails"},
       {"idRemoveNoise", "idRadius_idRemoveNoise", "idRemoveColorNoise", "idRadius_idRemoveNoise",
        "idDetails", "idRadius_idRemoveNoise"}},
      // Items without parameters stay alone; creation order, not move order.
      {{idAddNoise, idHue, idFillLight},
       {"idFillLight", "idHue", "idAddNoise"},
       {"idFillLight", "idHue", "idAddNoise"}},
  };
  for (const Case& c : cases) {
    for (FixItems::Item* it : items.items) it->value = it->defaultValue;
    for (FixItems::Item* it : c.moved) it->value = it->defaultValue + 0.2f;
    EXPECT_EQ(ids(items.getUpdatedItems(false)), c.plain);
    EXPECT_EQ(ids(items.getUpdatedItems(true)), c.expanded);
  }
}

TEST_F(Catalogue, SaveReportSendsEveryChangedItem) {
  idFixBlur->value = 0.3f;
  idFixBlurRadius->value = 0.25f;
  idHue->value = 0.4f;
  eng::LogCapture log;
  items.gaiEventSaveUpdatedItems("SliderOnSave");
  std::vector<std::string> report;
  for (const std::string& line : log.lines())
    if (line.rfind("SliderOnSave: ", 0) == 0) report.push_back(line);
  EXPECT_EQ(report, (std::vector<std::string>{"SliderOnSave: idHue -10",
                                              "SliderOnSave: idSharpen +30",
                                              "SliderOnSave: idRadius_idSharpen +5"}));
  EXPECT_TRUE(log.contains("getUpdatedItems: idHue:-10"));
}

TEST_F(Catalogue, RebuildReplacesEveryHandle) {
  idFillLight->value = 0.9f;
  createMenu(items);
  EXPECT_EQ(items.items.size(), 36u);
  EXPECT_EQ(items.groups.size(), 4u);
  EXPECT_FLOAT_EQ(idFillLight->value, 0.5f);
  EXPECT_EQ(items.items[0], idFillLight);
}

}  // namespace
