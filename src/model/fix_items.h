// The adjustment model: items (one slider value in 0..1 each), gathered in
// sets (one menu entry, the sliders shown together) and sets in groups (the
// top-level menu).
//
// FixItems owns every group, set and item it creates; the lists hold plain
// pointers. clear() deletes them all. The destructor releases only the
// lists, so call clear() first when the content is to be freed. Pointers
// handed out stay valid until the next clear().
//
// Value rules of an item:
//
//   doSnap(x)        primary and |base - x| <= 0.03  ->  base exactly
//                    otherwise                       ->  round(x*steps)/steps
//   updated()        |value - default| > 0.03
//   displayValue()   round((value - base) * steps), signed ("+0", "-7");
//                    angle items: * 180/steps, truncated, with a degree sign
//
// GL thread only; nothing is locked.
#pragma once
#include <string>
#include <vector>

class FixItems {
 public:
  struct Group;
  struct Set;

  struct Item {
    float snapTolerance = 0.03f;
    float baseValue = 0;
    float defaultValue = 0;
    float value = 0;
    float snapSteps = 100;
    Set* set = nullptr;
    std::string id;
    std::string name;
    bool primary = false;
    bool isAngle = false;

    float doSnap(float x) const;
    // Snaps `v`; when that differs from the current default, the default,
    // the base and the value all become it. Setting the same default again
    // leaves a moved value alone. Returns the snapped default.
    float setDefaultValue(float v);
    // Snaps `v` (testing against the old base) and makes it the base.
    float setBaseValue(float v);
    // New step count; value, default and base are re-snapped in that order.
    void setSnapSteps(float s);
    // round(value * steps).
    float getSnapped() const;
    bool updated() const;
    int displayValueInt() const;
    std::string displayValue() const;
    // The id for primary items; "<id>_<set id>" for parameter items, whose
    // ids repeat across sets.
    std::string displayItemId() const;
  };

  struct Set {
    Group* group = nullptr;
    std::string id;
    std::string name;
    // Sliders of the set; may list an item created by another set.
    std::vector<Item*> items;
  };

  struct Group {
    std::string id;
    std::string name;
    std::vector<Set*> sets;
  };

  std::vector<Group*> groups;
  // All sets of all groups, group by group; rebuilt by updateSets().
  std::vector<Set*> sets;
  // All items in creation order, each once.
  std::vector<Item*> items;

  Group* newGrp(const std::string& id);
  Set* newSet(Group* group, const std::string& id);
  Item* newItm(Set* set, const std::string& id, float defaultValue, float snapSteps,
               bool primary);

  void updateSets();
  // Sets listing at least one changed primary item, each once, in order.
  std::vector<Set*> getUpdatedSets();
  // Changed primary items in creation order; with `expand`, each one is
  // followed by the parameter items of its set that drive its pass.
  std::vector<Item*> getUpdatedItems(bool expand);
  // Number of changed primary items, as decimal text.
  std::string getUpdatedCount();
  // One analytics event per getUpdatedItems(true) entry.
  void gaiEventSaveUpdatedItems(const std::string& action);
  void clear();
};
