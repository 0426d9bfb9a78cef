/*
 * Checks the menu built by createMenu(): its structure, the starting state of its items, and how
 * moved sliders are counted, listed and reported. The fixture builds a menu before each test, and
 * the tests then reach items both through the global handles and through the flat list, which must
 * hold the same pointers in the same order. Later tests write to an item's value and read the
 * outcome from the query methods or from a captured log. Handles are meaningful only after
 * createMenu() has run, so tables that copy them are built inside the test bodies.
 */
#include "model/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "engine/log.h"

namespace {

// gtest constructs a new fixture object for each test, so a slider moved in one test doesn't reach
// the next. The handles are shared globals, however, and are usable here only because SetUp()
// points them at this fixture's items.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { createMenu(items); }
  void TearDown() override { items.clear(); }
  // Items are compared by displayItemId() rather than id, because ids repeat between sets:
  // "idRadius" occurs in three of them. The display id adds the set for a parameter item, as in
  // "idRadius_idSharpen".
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
  // The order is part of the check: getUpdatedSets() is later expected to return its sets in this
  // same sequence.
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
  // Stops the test here if the size is wrong, since the next line indexes element 3.
  ASSERT_EQ(lights->items.size(), 4u);
  EXPECT_EQ(lights->items[3], idDetails);
  // An item has one owning set even when a second set lists it. The owner is what the set pointer
  // gives, so being listed under lights must not change it.
  EXPECT_EQ(idDetails->set->id, "idRemoveBlur");
  // The count is returned as text, so an untouched menu gives "0" and not an empty string.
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
  // Compares pointers position by position, so the handles must follow creation order, and a
  // handle to an equal-looking copy of an item would fail.
  EXPECT_TRUE(std::equal(std::begin(handles), std::end(handles), items.items.begin()));
  // Two handles sharing an item would collapse into one set entry and leave fewer than 36.
  EXPECT_EQ(std::set<FixItems::Item*>(std::begin(handles), std::end(handles)).size(), 36u);
}

// The whole catalogue, row by row, as the menu shows it. Guards against a
// default, a step count, a kind or a set moved between rows, and against a
// handle whose name no longer names its item.
TEST_F(Catalogue, EveryItemAsCatalogued) {
  // The row holds the address of the handle variable, not the item it points to. That lets the
  // loop check both what the handle currently points at and that kItemHandles refers to this very
  // variable.
  struct Row {
    const char* handleName;
    FixItems::Item** handle;
    const char* set;
    const char* id;
    float defaultValue, steps;
    bool primary, angle;
    float base;
  } rows[] = {
      {"idFillLight", &idFillLight, "idLights", "idFillLight", 0.5f, 100, true, false, 0.5f},
      {"idShadows", &idShadows, "idLights", "idShadows", 0.5f, 100, true, false, 0.5f},
      {"idHighlights", &idHighlights, "idLights", "idHighlights", 0.5f, 100, true, false, 0.5f},
      {"idExposure", &idExposure, "idExposure", "idExposure", 0.5f, 100, true, false, 0.5f},
      {"idGamma", &idGamma, "idExposure", "idGamma", 0.5f, 100, true, false, 0.5f},
      {"idBrightness", &idBrightness, "idExposure", "idBrightness", 0.5f, 100, true, false, 0.5f},
      {"idContrast", &idContrast, "idExposure", "idContrast", 0.5f, 100, true, false, 0.5f},
      {"idVibrance", &idVibrance, "idVibrance", "idVibrance", 0, 100, true, false, 0},
      {"idSoftness", &idSoftness, "idVibrance", "idSoftness", 0, 100, true, false, 0},
      {"idSaturation", &idSaturation, "idVibrance", "idSaturation", 0.5f, 100, true, false, 0.5f},
      {"idTemperature", &idTemperature, "idWhiteBalance", "idTemperature", 0.5f, 100, true, false, 0.5f},
      {"idTint", &idTint, "idWhiteBalance", "idTint", 0.5f, 100, true, false, 0.5f},
      {"idCyanRed", &idCyanRed, "idColors", "idCyanRed", 0.5f, 100, true, false, 0.5f},
      {"idMagentaGreen", &idMagentaGreen, "idColors", "idMagentaGreen", 0.5f, 100, true, false, 0.5f},
      {"idYellowBlue", &idYellowBlue, "idColors", "idYellowBlue", 0.5f, 100, true, false, 0.5f},
      {"idHue", &idHue, "idHue", "idHue", 0.5f, 100, true, false, 0.5f},
      {"idRemoveBlur", &idRemoveBlur, "idRemoveBlur", "idRemoveBlur", 0, 100, true, false, 0},
      {"idDetails", &idDetails, "idRemoveBlur", "idDetails", 0.5f, 100, true, false, 0.5f},
      {"idFocus", &idFocus, "idRemoveBlur", "idFocus", 0.5f, 100, true, false, 0.5f},
      {"idRemoveBlurNoise", &idRemoveBlurNoise, "idRemoveBlur", "idRemoveNoise", 0.25f, 100, false, false, 0.25f},
      {"idFixMotionBlur", &idFixMotionBlur, "idRemoveMotionBlur", "idRemoveMotionBlur", 0, 100, true, false, 0},
      {"idFixMotionAngle", &idFixMotionAngle, "idRemoveMotionBlur", "idAngle", 0, 100, false, true, 0},
      {"idFixMotionLength", &idFixMotionLength, "idRemoveMotionBlur", "idLength", 0.5f, 20, false, false, 0},
      {"idFixBlur", &idFixBlur, "idSharpen", "idSharpen", 0, 100, true, false, 0},
      {"idFixBlurRadius", &idFixBlurRadius, "idSharpen", "idRadius", 0.5f, 20, false, false, 0},
      {"idAddBlur", &idAddBlur, "idAddBlur", "idAddBlur", 0, 100, true, false, 0},
      {"idAddBlurRadius", &idAddBlurRadius, "idAddBlur", "idRadius", 1, 20, false, false, 0},
      {"idAddMotionBlur", &idAddMotionBlur, "idAddMotionBlur", "idAddMotionBlur", 0, 100, true, false, 0},
      {"idAddMotionAngle", &idAddMotionAngle, "idAddMotionBlur", "idAngle", 0, 100, false, true, 0},
      {"idAddMotionLength", &idAddMotionLength, "idAddMotionBlur", "idLength", 1, 20, false, false, 0},
      {"idFixNoise", &idFixNoise, "idRemoveNoise", "idRemoveNoise", 0, 100, true, false, 0},
      {"idFixColorNoise", &idFixColorNoise, "idRemoveNoise", "idRemoveColorNoise", 0, 100, true, false, 0},
      {"idFixDetailsNoise", &idFixDetailsNoise, "idRemoveNoise", "idDetails", 0, 100, true, false, 0},
      {"idFixNoiseRadius", &idFixNoiseRadius, "idRemoveNoise", "idRadius", 1, 20, false, false, 0},
      {"idAddNoise", &idAddNoise, "idAddNoise", "idAddNoise", 0, 100, true, false, 0},
      {"idAddColorNoise", &idAddColorNoise, "idAddNoise", "idAddColorNoise", 0, 100, true, false, 0},
  };
  // Both sizes must match before the loop, which uses one index for the rows, the flat list and
  // kItemHandles.
  ASSERT_EQ(items.items.size(), std::size(rows));
  ASSERT_EQ(std::size(kItemHandles), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.handleName);
    const FixItems::Item* item = items.items[i];
    EXPECT_EQ(*r.handle, item);
    EXPECT_STREQ(kItemHandles[i].name, r.handleName);
    EXPECT_EQ(kItemHandles[i].item, r.handle);
    EXPECT_EQ(item->set->id, r.set);
    EXPECT_EQ(item->id, r.id);
    EXPECT_FLOAT_EQ(item->defaultValue, r.defaultValue);
    // A newly built item starts at its default, so the same expected number serves both fields.
    EXPECT_FLOAT_EQ(item->value, r.defaultValue);
    EXPECT_FLOAT_EQ(item->snapSteps, r.steps);
    EXPECT_EQ(item->primary, r.primary);
    EXPECT_EQ(item->isAngle, r.angle);
    // The base is the zero point of the label and may differ from the default: idFixMotionLength
    // starts at 0.5 with base 0.
    EXPECT_FLOAT_EQ(item->baseValue, r.base);
  }
}

// The label is the distance from the base in snap steps, with a sign: (0.5 - 0) * 20 gives "+10",
// and (0.25 - 0.25) * 100 gives "+0". Angles are shown in degrees without a sign instead. A
// primary item keeps its plain id, which is why idFixDetailsNoise reports "idDetails", while a
// parameter item gets its set appended.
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
  // The range 0 to 1 covers half a turn: 0.25 * 180 = 45. The two escaped bytes are the degree
  // sign in UTF-8.
  EXPECT_EQ(idFixMotionAngle->displayValue(), "45\xC2\xB0");
}

TEST_F(Catalogue, ChangedSetsAndCounts) {
  // Parameter items never count, however far they move.
  idFixBlurRadius->value = 0.9f;
  idFixMotionAngle->value = 0.7f;
  // This item's default is 0.25, so all three parameters have now left their defaults while no
  // primary item has moved.
  idRemoveBlurNoise->value = 1;
  EXPECT_EQ(items.getUpdatedCount(), "0");
  EXPECT_TRUE(items.getUpdatedSets().empty());

  // Details is listed by lights and by blur removal: both report it.
  idDetails->value = 0.7f;
  EXPECT_EQ(ids(items.getUpdatedSets()), (std::vector<std::string>{"idLights", "idRemoveBlur"}));
  idShadows->value = 0.2f;
  idAddColorNoise->value = 0.4f;
  // Shadows adds no entry because lights is already reported through details. Added colour noise
  // brings in its own set, and the result stays in menu order.
  EXPECT_EQ(ids(items.getUpdatedSets()),
            (std::vector<std::string>{"idLights", "idRemoveBlur", "idAddNoise"}));
  // The capture has to exist before the call below, which writes the log line being checked.
  eng::LogCapture log;
  EXPECT_EQ(items.getUpdatedCount(), "3");
  EXPECT_TRUE(log.contains("getUpdatedCount:3"));
}

// With false, only the changed primary items are listed. With true, each is followed by the
// parameter items of its set, even those still at their defaults. They are repeated per changed
// item, so three moved sliders in blur removal give its noise parameter three times.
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
    // The cases share one menu, so sliders moved by the previous case must go back to their
    // defaults first.
    for (FixItems::Item* it : items.items) it->value = it->defaultValue;
    // The offset is relative because defaults differ: idRemoveBlur goes from 0 to 0.2, idDetails
    // from 0.5 to 0.7.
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
  // Keeps only lines that begin with the event name passed in, since the same call also logs a
  // getUpdatedItems line.
  for (const std::string& line : log.lines())
    if (line.rfind("SliderOnSave: ", 0) == 0) report.push_back(line);
  // Hue comes first by creation order although it was moved last. The labels follow from the
  // values: (0.4 - 0.5) * 100 = -10, 0.3 * 100 = +30 and 0.25 * 20 = +5. The radius appears only
  // because it accompanies the changed sharpen item.
  EXPECT_EQ(report, (std::vector<std::string>{"SliderOnSave: idHue -10",
                                              "SliderOnSave: idSharpen +30",
                                              "SliderOnSave: idRadius_idSharpen +5"}));
  EXPECT_TRUE(log.contains("getUpdatedItems: idHue:-10"));
}

TEST_F(Catalogue, RebuildReplacesEveryHandle) {
  idFillLight->value = 0.9f;
  // Builds into a menu that is already filled. The sizes must stay at 36 and 4 rather than double,
  // so the old content is replaced and not appended to.
  createMenu(items);
  EXPECT_EQ(items.items.size(), 36u);
  EXPECT_EQ(items.groups.size(), 4u);
  // The handle is read again after the rebuild and must show the default, not the 0.9 written to
  // the earlier item.
  EXPECT_FLOAT_EQ(idFillLight->value, 0.5f);
  EXPECT_EQ(items.items[0], idFillLight);
}

}  // namespace
