#include "model/fix_items.h"

#include <gtest/gtest.h>

#include "engine/log.h"

namespace {

// A container with one set, cleared on the way out.
class Items : public ::testing::Test {
 protected:
  void TearDown() override { items.clear(); }
  FixItems::Item* make(float defaultValue, float steps, bool primary) {
    if (!set) set = items.newSet(items.newGrp("idG"), "idS");
    return items.newItm(set, "idX", defaultValue, steps, primary);
  }
  FixItems items;
  FixItems::Set* set = nullptr;
};

TEST_F(Items, SnapHoldsPrimaryItemsAtTheirBase) {
  FixItems::Item* p = make(0.5f, 100, true);
  FixItems::Item* q = make(0.5f, 100, false);
  struct Case {
    float x, primary, parameter;
  } cases[] = {
      {0.52f, 0.5f, 0.52f},
      {0.525f, 0.5f, 0.52f},   // 0.525f lies just below the half
      {0.125f, 0.13f, 0.13f},  // an exact half rounds away from zero
      {0.48f, 0.5f, 0.48f},
      {0.54f, 0.54f, 0.54f},
      {0.456f, 0.46f, 0.46f},
      {0.005f, 0.01f, 0.01f},
      {1.0f, 1.0f, 1.0f},
      {1.2f, 1.2f, 1.2f},      // not clamped
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(p->doSnap(c.x), c.primary) << c.x;
    EXPECT_FLOAT_EQ(q->doSnap(c.x), c.parameter) << c.x;
  }
  // The base is returned exactly, not a re-rounded neighbour.
  EXPECT_EQ(p->doSnap(0.51f), p->baseValue);
}

TEST_F(Items, CreationAndDefaults) {
  FixItems::Item* it = make(0.5f, 20, false);
  EXPECT_EQ(it->name, "idX");  // no table loaded: the id stands in
  EXPECT_EQ(it->set, set);
  EXPECT_FLOAT_EQ(it->snapTolerance, 0.03f);
  EXPECT_FLOAT_EQ(it->value, 0.5f);
  EXPECT_FLOAT_EQ(it->defaultValue, 0.5f);
  EXPECT_FLOAT_EQ(it->baseValue, 0.5f);
  EXPECT_FALSE(it->isAngle);

  // A default between steps lands on a step.
  FixItems::Item* odd = make(0.33f, 20, false);
  EXPECT_FLOAT_EQ(odd->defaultValue, 0.35f);
  EXPECT_FLOAT_EQ(odd->value, 0.35f);

  // Setting the same default again keeps a moved value.
  it->value = 0.8f;
  EXPECT_FLOAT_EQ(it->setDefaultValue(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(it->value, 0.8f);
  // A new default resets value and base with it.
  EXPECT_FLOAT_EQ(it->setDefaultValue(0.71f), 0.7f);
  EXPECT_FLOAT_EQ(it->value, 0.7f);
  EXPECT_FLOAT_EQ(it->baseValue, 0.7f);

  EXPECT_FLOAT_EQ(it->setBaseValue(0.02f), 0.0f);
  EXPECT_FLOAT_EQ(it->defaultValue, 0.7f);

  // New steps re-snap value, default and base.
  it->value = 0.43f;
  it->setSnapSteps(4);
  EXPECT_FLOAT_EQ(it->value, 0.5f);
  EXPECT_FLOAT_EQ(it->defaultValue, 0.75f);
  EXPECT_FLOAT_EQ(it->baseValue, 0.0f);
  EXPECT_FLOAT_EQ(it->getSnapped(), 2.0f);
}

TEST_F(Items, UpdatedBeyondTheTolerance) {
  FixItems::Item* it = make(0.5f, 100, true);
  FixItems::Item* zero = make(0, 100, true);
  struct Case {
    FixItems::Item* item;
    float value;
    bool updated;
  } cases[] = {
      {it, 0.5f, false},  {it, 0.53f, false}, {it, 0.5301f, true},
      {it, 0.54f, true},  {zero, 0.03f, false}, {zero, 0.031f, true},
      {zero, 0.0f, false},
  };
  for (const Case& c : cases) {
    c.item->value = c.value;
    EXPECT_EQ(c.item->updated(), c.updated) << c.value;
  }
}

TEST_F(Items, Labels) {
  FixItems::Item* centred = make(0.5f, 100, true);
  FixItems::Item* fromZero = make(0, 100, true);
  FixItems::Item* angle = make(0, 100, false);
  angle->isAngle = true;
  FixItems::Item* radius = make(0.5f, 20, false);
  radius->setBaseValue(0);
  struct Case {
    FixItems::Item* item;
    float value;
    int number;
    std::string text;
  } cases[] = {
      {centred, 0.5f, 0, "+0"},       {centred, 0.62f, 12, "+12"},
      {centred, 0.43f, -7, "-7"},     {centred, 0.0f, -50, "-50"},
      {centred, 1.0f, 50, "+50"},     {fromZero, 0.0f, 0, "+0"},
      {fromZero, 1.0f, 100, "+100"},  {angle, 0.5f, 90, "90\xC2\xB0"},
      {angle, 0.333f, 59, "59\xC2\xB0"}, {angle, 0.25f, 45, "45\xC2\xB0"},
      {angle, 1.0f, 180, "180\xC2\xB0"}, {angle, 0.01f, 1, "1\xC2\xB0"},
      {radius, 0.5f, 10, "+10"},      {radius, 1.0f, 20, "+20"},
  };
  for (const Case& c : cases) {
    c.item->value = c.value;
    EXPECT_EQ(c.item->displayValueInt(), c.number) << c.value;
    EXPECT_EQ(c.item->displayValue(), c.text) << c.value;
  }
}

TEST_F(Items, ClearDeletesEverythingOnce) {
  FixItems::Item* a = make(0, 100, true);
  FixItems::Set* second = items.newSet(items.groups[0], "idT");
  second->items.push_back(a);  // listed twice, owned once
  items.updateSets();
  EXPECT_EQ(items.sets.size(), 2u);
  items.clear();
  EXPECT_TRUE(items.groups.empty() && items.sets.empty() && items.items.empty());
  set = nullptr;
  // Usable again after clearing.
  make(0, 100, true);
  EXPECT_EQ(items.items.size(), 1u);
}

}  // namespace
