/*
 * Keeps slider values on their step grid, measures them against two reference points and reports
 * which ones changed. Labels count from baseValue while updated() compares with defaultValue, so
 * an item can show +10 and still be unchanged. The flat items list drives counting, reporting and
 * deletion. The flat sets list is filled by updateSets(), which has to run after the sets are
 * created and before getUpdatedSets().
 */
#include "model/fix_items.h"

#include <cmath>

#include "bridge/analytics.h"
#include "engine/log.h"
#include "i18n/language_store.h"

// --- Item -------------------------------------------------------------------

float FixItems::Item::doSnap(float x) const {
  // Primary sliders hold at their neutral point for a few steps either side.
  if (primary && std::fabs(baseValue - x) <= snapTolerance) return baseValue;
  // With 20 steps, 0.52 becomes round(10.4) / 20 = 0.5. The result is not clamped to 0..1, and
  // snapSteps must not be 0.
  return std::round(x * snapSteps) / snapSteps;
}

// The snap tests against the old base: on a primary item with base 0.5, asking for 0.52 gives 0.5.
float FixItems::Item::setDefaultValue(float v) {
  float s = doSnap(v);
  if (s != defaultValue) {
    defaultValue = s;
    baseValue = s;
    value = s;
  }
  return s;
}

float FixItems::Item::setBaseValue(float v) {
  baseValue = doSnap(v);
  return baseValue;
}

// The base goes last because the other two are tested against it. A primary base is at distance 0
// from itself and so stays as it was, even off the new grid; a parameter's base is rounded.
void FixItems::Item::setSnapSteps(float s) {
  snapSteps = s;
  value = doSnap(value);
  defaultValue = doSnap(defaultValue);
  baseValue = doSnap(baseValue);
}

float FixItems::Item::getSnapped() const { return std::round(value * snapSteps); }

// The step count plays no part: with default 0.5, a value of 0.52 is unchanged and 0.55 is
// changed.
bool FixItems::Item::updated() const { return std::fabs(value - defaultValue) > snapTolerance; }

int FixItems::Item::displayValueInt() const {
  // Rounding comes before the cast, which would otherwise cut a float result such as -6.9999 to
  // -6.
  int n = static_cast<int>(std::round((value - baseValue) * snapSteps));
  if (isAngle) {
    // Single precision on purpose: 25 steps of 1.8 degrees must show 45,
    // and 33 steps 59 (59.4 truncated).
    float degrees = static_cast<float>(n) * (180.0f / snapSteps);
    n = static_cast<int>(degrees);
  }
  return n;
}

std::string FixItems::Item::displayValue() const {
  int n = displayValueInt();
  if (isAngle) return std::to_string(n) + "\xC2\xB0";
  return (n >= 0 ? "+" : "") + std::to_string(n);
}

std::string FixItems::Item::displayItemId() const {
  if (primary || !set) return id;
  return id + "_" + set->id;
}

// --- Container --------------------------------------------------------------

FixItems::Group* FixItems::newGrp(const std::string& id) {
  Group* g = new Group;
  g->id = id;
  g->name = _(id);
  groups.push_back(g);
  return g;
}

FixItems::Set* FixItems::newSet(Group* group, const std::string& id) {
  Set* s = new Set;
  s->group = group;
  s->id = id;
  s->name = _(id);
  group->sets.push_back(s);
  return s;
}

FixItems::Item* FixItems::newItm(Set* set, const std::string& id, float defaultValue,
                                 float snapSteps, bool primary) {
  Item* it = new Item;
  it->set = set;
  it->id = id;
  it->name = _(id);
  it->primary = primary;
  // The primary flag and the step count are set first because setDefaultValue() snaps with both.
  it->setSnapSteps(snapSteps);
  it->setDefaultValue(defaultValue);
  it->value = it->doSnap(defaultValue);
  set->items.push_back(it);
  items.push_back(it);
  return it;
}

void FixItems::updateSets() {
  sets.clear();
  for (Group* g : groups) sets.insert(sets.end(), g->sets.begin(), g->sets.end());
}

// A changed item listed by two sets reports both of them.
std::vector<FixItems::Set*> FixItems::getUpdatedSets() {
  eng::log("getUpdatedSets start");
  std::vector<Set*> changed;
  for (Set* s : sets) {
    for (Item* it : s->items) {
      if (it->primary && it->updated()) {
        changed.push_back(s);
        break;
      }
    }
  }
  return changed;
}

namespace {

// The parameter items whose values the pass of a changed primary item reads,
// so the save report shows the whole setting. "" matches any parent set.
struct Companions {
  const char* itemId;
  // Tells apart the two idDetails items: one goes with idRemoveNoise, the other with idRadius.
  const char* parentSetId;
  const char* first;
  const char* second;
};

const Companions kCompanions[] = {
    {"idRemoveBlur", "", "idRemoveNoise", nullptr},
    {"idDetails", "idRemoveBlur", "idRemoveNoise", nullptr},
    {"idFocus", "", "idRemoveNoise", nullptr},
    {"idRemoveMotionBlur", "", "idAngle", "idLength"},
    {"idSharpen", "", "idRadius", nullptr},
    {"idAddBlur", "", "idRadius", nullptr},
    {"idAddMotionBlur", "", "idAngle", "idLength"},
    {"idRemoveNoise", "", "idRadius", nullptr},
    {"idRemoveColorNoise", "", "idRadius", nullptr},
    {"idDetails", "idRemoveNoise", "idRadius", nullptr},
};

// A null id appends nothing, so the caller can pass an unused second companion as it is; an id the
// set lacks is skipped too.
void appendById(const FixItems::Set* set, const char* id, std::vector<FixItems::Item*>& out) {
  if (!set || !id) return;
  for (FixItems::Item* it : set->items) {
    if (it->id == id) {
      out.push_back(it);
      return;
    }
  }
}

}  // namespace

// Companions are added whether or not they moved, once per changed item: when idRemoveBlur and
// idFocus both changed, their shared idRemoveNoise appears after each.
std::vector<FixItems::Item*> FixItems::getUpdatedItems(bool expand) {
  eng::log("getUpdatedItems start");
  std::vector<Item*> changed;
  for (Item* it : items) {
    if (!it->primary || !it->updated()) continue;
    changed.push_back(it);
    eng::log("getUpdatedItems: %s:%s", it->id.c_str(), it->displayValue().c_str());
    if (!expand) continue;
    const std::string parentId = it->set ? it->set->id : std::string();
    for (const Companions& c : kCompanions) {
      if (it->id != c.itemId) continue;
      if (*c.parentSetId && parentId != c.parentSetId) continue;
      appendById(it->set, c.first, changed);
      appendById(it->set, c.second, changed);
      break;
    }
  }
  return changed;
}

// Counts over the flat item list, so an item listed by two sets counts once.
std::string FixItems::getUpdatedCount() {
  int count = 0;
  for (const Item* it : items)
    if (it->primary && it->updated()) ++count;
  eng::log("getUpdatedCount:%d", count);
  return std::to_string(count);
}

void FixItems::gaiEventSaveUpdatedItems(const std::string& action) {
  for (Item* it : getUpdatedItems(true)) {
    // The event carries the bare number, in degrees for an angle; the sign and the degree mark go
    // only to the log.
    gai_event("", action, it->displayItemId(), it->displayValueInt());
    eng::log("%s: %s %s", action.c_str(), it->displayItemId().c_str(), it->displayValue().c_str());
  }
}

void FixItems::clear() {
  // Sets are owned through their groups and items through the flat list, so
  // an item listed by two sets is deleted once.
  for (Item* it : items) delete it;
  for (Group* g : groups) {
    for (Set* s : g->sets) delete s;
    delete g;
  }
  // Emptied after the deletes, so that a second clear() finds nothing to delete again.
  items.clear();
  sets.clear();
  groups.clear();
}
