#include "i18n/language_store.h"

#include <tinyxml2.h>

#include <algorithm>

#include "engine/files.h"
#include "engine/log.h"
#include "util/text.h"

KVTLanguageStore::Table KVTLanguageStore::langWithRegion;
KVTLanguageStore::Table KVTLanguageStore::lang;
KVTLanguageStore::Table KVTLanguageStore::langWithOtherRegion;
KVTLanguageStore::Table KVTLanguageStore::en;
KVTLanguageStore::Table KVTLanguageStore::localeObj;

namespace {

// Codes and folder names end up inside asset paths. Anything that is not a
// plain word ("pt", "BR", "values-pt-rBR") could climb out of "str/" or name
// an absolute file, so it is refused.
bool isPlainWord(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

std::string plainOrEmpty(const std::string& code) { return isPlainWord(code) ? code : std::string(); }

void readTable(const std::string& asset, KVTLanguageStore::Table& table) {
  KVTLanguageStore::readStrings(eng::files::readText(asset), table);
}

}  // namespace

void KVTLanguageStore::loadLanguages(const std::string& language, const std::string& region) {
  en.clear();
  lang.clear();
  langWithRegion.clear();
  langWithOtherRegion.clear();

  const std::string L = plainOrEmpty(language);
  const std::string R = plainOrEmpty(region);
  eng::log("KVTLanguageStore::loadLanguages: %s %s\n", L.c_str(), R.c_str());

  readTable("str/values/strings.xml", en);
  readTable("str/values-" + L + "-r" + R + "/strings.xml", langWithRegion);
  readTable("str/values-" + L + "/strings.xml", lang);
  readTable("str/locale/strings.xml", localeObj);

  // Another region of the same language, when the index lists one: a
  // Portuguese device in Portugal still prefers Brazilian texts to English.
  const std::string anyRegion = "values-" + L + "-r";
  const std::string ownRegion = anyRegion + R;
  for (const auto& entry : localeObj) {
    const std::string& name = entry.first;
    if (name.find(anyRegion) == std::string::npos) continue;
    if (name.find(ownRegion) != std::string::npos) continue;
    if (!isPlainWord(entry.second)) {
      eng::log("KVTLanguageStore: skipped locale folder %s", name.c_str());
      continue;
    }
    readTable("str/" + entry.second + "/strings.xml", langWithOtherRegion);
    break;
  }
}

void KVTLanguageStore::readStrings(const std::string& content, Table& table) {
  table.clear();
  if (content.empty()) return;

  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  // A document that is not well-formed may still have a partial tree;
  // taking half a table would hide which texts went missing.
  if (doc.Parse(content.data(), content.size()) != tinyxml2::XML_SUCCESS) return;
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (!root) return;

  for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (std::string(e->Name()) != "string") continue;
    const char* name = e->Attribute("name");
    if (!name) continue;
    const tinyxml2::XMLNode* first = e->FirstChild();
    const tinyxml2::XMLText* text = first ? first->ToText() : nullptr;
    if (!text || !text->Value() || !*text->Value()) continue;
    std::string value = text->Value();
    // An apostrophe written as "&amp;#39;" survives the parser as "&#39;".
    replace(value, "&#39;", "'");
    table[name] = value;
  }
}

std::string KVTLanguageStore::getString(const std::string& id) {
  for (const Table* table : {&langWithRegion, &lang, &langWithOtherRegion, &en}) {
    auto found = table->find(id);
    if (found != table->end()) return found->second;
  }
  return id;
}

std::string KVTLanguageStore::handleEscapeChars(std::string s) {
  // Every backslash goes and the character after it stays: don\'t -> don't,
  // \n -> n, \\ -> (nothing).
  s.erase(std::remove(s.begin(), s.end(), '\\'), s.end());
  return s;
}

std::string _(const std::string& id) {
  return KVTLanguageStore::handleEscapeChars(KVTLanguageStore::getString(id));
}
