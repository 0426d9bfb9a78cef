// Every text the code asks for must exist in every shipped table: a missing
// one would show its identifier on screen in that language.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <cctype>
#include <set>
#include <sstream>

#include "i18n/language_store.h"
#include "model/catalogue.h"

namespace {

const std::string kAssets = ORVELLA_ASSETS_DIR;
const std::string kSources = kAssets + "/../src";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void listSources(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    if (e->d_type == DT_DIR) {
      listSources(path, out);
    } else {
      std::string ext = name.substr(name.find_last_of('.') + 1);
      if (ext == "cpp" || ext == "h") out.push_back(path);
    }
  }
  closedir(d);
}

// Identifiers the code looks up: every _("...") in the sources, every id of
// the catalogue, and the texts of the editor's dialogs and toasts.
std::set<std::string> requiredIds() {
  std::set<std::string> ids = {"idSave",   "idOpen",        "idEffects",        "idCompare",
                               "idHistory", "idImageLoadFailed", "idOK",         "idPhotoSaved",
                               "idShare",  "idCancel",      "idOriginal",       "idAfter",
                               "idPhotoSaveFailed"};
  std::vector<std::string> files;
  listSources(kSources, files);
  EXPECT_FALSE(files.empty()) << kSources;
  for (const std::string& f : files) {
    const std::string text = slurp(f);
    // _("id") not preceded by a name character (so not gai_("...")).
    for (size_t at = text.find("_(\""); at != std::string::npos; at = text.find("_(\"", at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
        continue;
      size_t begin = at + 3, end = text.find('"', begin);
      if (end != std::string::npos && text.compare(end, 2, "\")") == 0)
        ids.insert(text.substr(begin, end - begin));
    }
  }
  FixItems items;
  createMenu(items);
  for (auto* g : items.groups) ids.insert(g->id);
  for (auto* s : items.sets) ids.insert(s->id);
  for (auto* i : items.items) ids.insert(i->id);
  items.clear();
  return ids;
}

TEST(StringTables, EveryTableHasEveryIdentifier) {
  const std::set<std::string> ids = requiredIds();
  EXPECT_GE(ids.size(), 46u);

  KVTLanguageStore::Table index;
  KVTLanguageStore::readStrings(slurp(kAssets + "/str/locale/strings.xml"), index);
  ASSERT_GE(index.size(), 7u);

  // The index and the folders agree, both ways.
  std::set<std::string> folders;
  DIR* d = opendir((kAssets + "/str").c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind("values", 0) == 0) folders.insert(name);
  }
  closedir(d);
  std::set<std::string> listed;
  for (const auto& entry : index) {
    EXPECT_EQ(entry.first, entry.second);
    listed.insert(entry.second);
  }
  EXPECT_EQ(listed, folders);

  for (const std::string& folder : folders) {
    KVTLanguageStore::Table table;
    KVTLanguageStore::readStrings(slurp(kAssets + "/str/" + folder + "/strings.xml"), table);
    for (const std::string& id : ids) {
      auto found = table.find(id);
      if (found == table.end()) {
        ADD_FAILURE() << folder << " lacks " << id;
        continue;
      }
      std::string shown = KVTLanguageStore::handleEscapeChars(found->second);
      EXPECT_FALSE(shown.empty()) << folder << " " << id;
      // Leftover markup or an unescaped quote pair would show up on screen.
      EXPECT_EQ(shown.find_first_of("<>&"), std::string::npos) << folder << " " << id;
    }
    // No stale entries that nothing asks for.
    for (const auto& entry : table) EXPECT_TRUE(ids.count(entry.first)) << folder << " " << entry.first;
  }
}

}  // namespace
