/*
 * Expands one catalogue list twice: first into a null global pointer per item, then, inside
 * createMenu(), into the calls that build the menu and fill those pointers.
 */
#include "model/catalogue.h"

#define ORVELLA_CATALOGUE_NO_ROW(id)
#define ORVELLA_CATALOGUE_HANDLE(handle, id, defaultValue, steps, kind) FixItems::Item* handle = nullptr;
ORVELLA_CATALOGUE(ORVELLA_CATALOGUE_NO_ROW, ORVELLA_CATALOGUE_NO_ROW, ORVELLA_CATALOGUE_HANDLE)
#undef ORVELLA_CATALOGUE_HANDLE
#undef ORVELLA_CATALOGUE_NO_ROW

namespace {

FixItems::Item* newItem(FixItems& items, FixItems::Set* set, const char* id, float defaultValue, float steps,
                        ItemKind kind) {
  FixItems::Item* item = items.newItm(set, id, defaultValue, steps, kind == ItemKind::Primary);
  if (kind == ItemKind::Angle) item->isAngle = true;
  // A Count item gets base value 0 whatever defaultValue its row gives.
  if (kind == ItemKind::Count) item->setBaseValue(0);
  return item;
}

}  // namespace

void createMenu(FixItems& items) {
  items.clear();
  // These two carry the latest group and set from row to row, so the order of the list decides the
  // nesting: a set row ahead of every group row would pass null.
  FixItems::Group* group = nullptr;
  FixItems::Set* set = nullptr;
#define ORVELLA_CATALOGUE_GROUP(id) group = items.newGrp(id);
#define ORVELLA_CATALOGUE_SET(id) set = items.newSet(group, id);
#define ORVELLA_CATALOGUE_ITEM(handle, id, defaultValue, steps, kind) \
  handle = newItem(items, set, id, defaultValue, steps, ItemKind::kind);
  ORVELLA_CATALOGUE(ORVELLA_CATALOGUE_GROUP, ORVELLA_CATALOGUE_SET, ORVELLA_CATALOGUE_ITEM)
#undef ORVELLA_CATALOGUE_ITEM
#undef ORVELLA_CATALOGUE_SET
#undef ORVELLA_CATALOGUE_GROUP

  // Details stays a member of the blur-removal set, which is the one its
  // label and analytics name.
  for (FixItems::Group* g : items.groups)
    for (FixItems::Set* s : g->sets)
      if (s->id == kSetAlsoShowingDetails) s->items.push_back(idDetails);

  // Comes after the loop so that it sees the set that has just gained idDetails.
  items.updateSets();
}
