// libFuzzer target for the string tables: the input is a strings.xml
// document. It is read into a table, every text goes through the escape
// removal and the lookup, and a second read of the same document must give
// the same table.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "i18n/language_store.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateDataDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  KVTLanguageStore::Table table;
  KVTLanguageStore::readStrings(content, table);
  KVTLanguageStore::Table again = {{"stale", "entry"}};
  KVTLanguageStore::readStrings(content, again);
  if (again != table) abort();

  KVTLanguageStore::langWithRegion.clear();
  KVTLanguageStore::lang.clear();
  KVTLanguageStore::langWithOtherRegion.clear();
  KVTLanguageStore::en = table;
  for (const auto& [id, text] : table) {
    std::string shown = _(id);
    if (shown.find('\\') != std::string::npos) abort();
    if (KVTLanguageStore::getString(id) != text) abort();
  }
  // The same document as the index of locale folders, with language and
  // region codes taken from its first two texts: no code may name a file
  // outside the tables.
  if (table.size() >= 2) {
    auto it = table.begin();
    std::string language = it->second, region = (++it)->second;
    KVTLanguageStore::loadLanguages(language.substr(0, 64), region.substr(0, 64));
  }
  return 0;
}
