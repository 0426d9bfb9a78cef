// The session kept for the next process: what a later store finds after
// this one wrote, and what it refuses (values of another photo, a damaged
// file, items that changed).
#include "photo/session_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/files.h"
#include "tests/support/gl_test.h"

namespace {

// Two sets of two items, as the catalogue builds them.
struct Model {
  FixItems items;
  FixItems::Set *lights, *colours;
  Model() {
    FixItems::Group* g = items.newGrp("grp");
    lights = items.newSet(g, "setLights");
    items.newItm(lights, "idExposure", 0.5f, 100, true);
    items.newItm(lights, "idShadows", 0.0f, 100, true);
    colours = items.newSet(g, "setColours");
    items.newItm(colours, "idHue", 0.5f, 100, true);
    items.newItm(colours, "idRadius", 0.3f, 10, false);
    items.updateSets();
  }
  // The model's destructor frees only its lists.
  ~Model() { items.clear(); }
};

std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

class SessionStoreTest : public ::testing::Test {
 protected:
  std::string dir = eng::test::freshDir("session-store");
};

TEST_F(SessionStoreTest, ALaterStoreFindsThePhotoAndTheLastValues) {
  Model m;
  std::vector<uint8_t> photo = bytes(5000, 3);
  {
    photo::SessionStore store(dir);
    ASSERT_TRUE(store.keepPhoto(photo, m.items, m.lights));
    // Values that do not round-trip through a short decimal.
    m.items.items[0]->value = 0.35f;
    m.items.items[3]->value = 1.0f / 3;
    ASSERT_TRUE(store.keepValues(m.items, m.colours));
  }
  Model fresh;
  photo::SessionStore later(dir);
  photo::KeptSession kept;
  ASSERT_TRUE(later.load(kept));
  EXPECT_TRUE(later.active());
  EXPECT_EQ(kept.photo, photo);
  EXPECT_EQ(photo::SessionStore::applyValues(kept, fresh.items), fresh.colours);
  for (size_t i = 0; i < m.items.items.size(); ++i)
    EXPECT_EQ(fresh.items.items[i]->value, m.items.items[i]->value) << i;  // bit for bit
}

TEST_F(SessionStoreTest, NothingIsKeptWithoutAPhotoOrAfterClear) {
  Model m;
  photo::SessionStore store(dir);
  EXPECT_FALSE(store.keepValues(m.items, m.lights));  // no photo: nothing written
  EXPECT_FALSE(eng::files::exists(store.valuesPath()));
  ASSERT_TRUE(store.keepPhoto(bytes(100, 1), m.items, m.lights));
  EXPECT_TRUE(store.kept());
  store.clear();  // a failed open
  EXPECT_FALSE(store.kept());
  EXPECT_FALSE(eng::files::exists(store.photoPath()));
  EXPECT_FALSE(store.keepValues(m.items, m.lights));  // later changes are not kept either
  photo::KeptSession kept;
  EXPECT_FALSE(photo::SessionStore(dir).load(kept));
  // The placeholder has no bytes: keeping it forgets the session.
  ASSERT_TRUE(store.keepPhoto(bytes(100, 1), m.items, m.lights));
  EXPECT_FALSE(store.keepPhoto({}, m.items, m.lights));
  EXPECT_FALSE(store.kept());
}

// A save keeps nothing to restore, but the next change keeps the same photo
// again without its bytes being given once more.
TEST_F(SessionStoreTest, ASavedSessionComesBackWithTheNextChange) {
  Model m;
  std::vector<uint8_t> photo = bytes(3000, 9);
  photo::SessionStore store(dir);
  ASSERT_TRUE(store.keepPhoto(photo, m.items, m.lights));
  store.markSaved();
  EXPECT_TRUE(store.saved());
  EXPECT_FALSE(store.active());
  EXPECT_FALSE(store.kept());
  photo::KeptSession kept;
  EXPECT_FALSE(photo::SessionStore(dir).load(kept)) << "a saved photo is restored";
  EXPECT_FALSE(store.keepValues(m.items, m.lights)) << "values kept without a change after the save";
  m.items.items[1]->value = 0.8f;
  ASSERT_TRUE(store.resume(m.items, m.colours));
  EXPECT_FALSE(store.saved());
  photo::SessionStore later(dir);
  ASSERT_TRUE(later.load(kept));
  EXPECT_EQ(kept.photo, photo);
  Model fresh;
  EXPECT_EQ(photo::SessionStore::applyValues(kept, fresh.items), fresh.colours);
  EXPECT_EQ(fresh.items.items[1]->value, 0.8f);
  // Once resumed, values follow as before; a second resume has nothing to do.
  EXPECT_FALSE(store.resume(m.items, m.lights));
  EXPECT_TRUE(store.keepValues(m.items, m.lights));
  // The bytes gone meanwhile: nothing is kept rather than values alone.
  store.markSaved();
  ::unlink(store.photoPath().c_str());
  EXPECT_FALSE(store.resume(m.items, m.lights));
  EXPECT_FALSE(store.kept());
  EXPECT_FALSE(eng::files::exists(store.valuesPath()));
  // Without a kept photo a save leaves nothing to resume.
  photo::SessionStore empty(eng::test::freshDir("session-store-empty"));
  empty.markSaved();
  EXPECT_FALSE(empty.saved());
  EXPECT_FALSE(empty.resume(m.items, m.lights));
}

// A kill between writing a new photo and its values, a damaged or foreign
// values file: nothing is restored rather than values on the wrong photo.
TEST_F(SessionStoreTest, ValuesOfAnotherPhotoOrADamagedFileRestoreNothing) {
  struct Row {
    const char* name;
    void (*damage)(const photo::SessionStore&);
  };
  const Row rows[] = {
      {"photo replaced, values not yet",
       [](const photo::SessionStore& s) {
         std::vector<uint8_t> other = bytes(5000, 9);  // same size, other bytes
         ASSERT_TRUE(eng::files::writeAtomic(s.photoPath(), other.data(), other.size()));
       }},
      {"photo cut short",
       [](const photo::SessionStore& s) {
         std::vector<uint8_t> part = bytes(4000, 3);
         ASSERT_TRUE(eng::files::writeAtomic(s.photoPath(), part.data(), part.size()));
       }},
      {"values not a session", [](const photo::SessionStore& s) { eng::files::writeAtomic(s.valuesPath(), "{}\n"); }},
      {"values empty", [](const photo::SessionStore& s) { eng::files::writeAtomic(s.valuesPath(), ""); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string d = eng::test::freshDir("session-store-damaged");
    Model m;
    photo::SessionStore store(d);
    ASSERT_TRUE(store.keepPhoto(bytes(5000, 3), m.items, m.lights));
    row.damage(store);
    photo::SessionStore later(d);
    photo::KeptSession kept;
    EXPECT_FALSE(later.load(kept));
    EXPECT_FALSE(later.active());
    EXPECT_TRUE(kept.photo.empty());
  }
}

// Values written by another build whose catalogue differs: only items that
// still match by place and id take their value, clamped into 0..1.
TEST_F(SessionStoreTest, OnlyMatchingItemsTakeTheirValues) {
  Model m;
  photo::SessionStore store(dir);
  ASSERT_TRUE(store.keepPhoto(bytes(64, 5), m.items, nullptr));
  // The header and the photo's line as written, then the values of the
  // other build.
  std::string written = eng::files::readText(store.valuesPath());
  std::string head = written.substr(0, written.find('\n', written.find('\n') + 1) + 1);
  eng::files::writeAtomic(store.valuesPath(), head +
                                                  "set setGone\n"
                                                  "item 0 idExposure 0.75\n"
                                                  "item 1 idOther 0.9\n"   // another item at this place
                                                  "item 2 idHue 7\n"       // out of range
                                                  "item 9 idRadius 0.1\n"  // no such place
                                                  "item 3 idRadius nan\n");
  Model fresh;
  photo::KeptSession kept;
  ASSERT_TRUE(photo::SessionStore(dir).load(kept));
  EXPECT_EQ(photo::SessionStore::applyValues(kept, fresh.items), nullptr);  // the set is gone
  EXPECT_FLOAT_EQ(fresh.items.items[0]->value, 0.75f);
  EXPECT_FLOAT_EQ(fresh.items.items[1]->value, 0.0f);
  EXPECT_FLOAT_EQ(fresh.items.items[2]->value, 1.0f);
  EXPECT_FLOAT_EQ(fresh.items.items[3]->value, 0.3f);
}

}  // namespace
