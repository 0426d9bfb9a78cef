// The language store: every text the user reads is looked up through _().
//
// String tables are Android-style resource files under "str/":
//
//   str/values/strings.xml            English, the last fallback
//   str/values-<L>/strings.xml        the device's language
//   str/values-<L>-r<R>/strings.xml   the device's language and region
//   str/locale/strings.xml            index of the folders that exist
//
// A lookup tries, text by text: language and region, language, another
// region of the same language (picked through the index), English, and
// finally gives the identifier back, so a missing text stays visible.
//
// Process-wide state: the five tables below are plain static maps. They are
// filled by loadLanguages() on the GL thread when the editor scene is made
// and read by _() on the GL thread; they live until the process ends and
// take no locks. Nothing here may be called from another thread.
#pragma once
#include <map>
#include <string>

class KVTLanguageStore {
 public:
  using Table = std::map<std::string, std::string>;

  static Table langWithRegion;
  static Table lang;
  static Table langWithOtherRegion;
  static Table en;
  // Not searched: names the locale folders that exist.
  static Table localeObj;

  // (Re)loads every table for the language and region the host reports.
  static void loadLanguages();
  // Same, for given codes; loadLanguages() calls it with the host's codes.
  // A code that is not a plain letter/digit/underscore word (for example one
  // carrying "/" or "..") is treated as empty, so no file outside "str/" is
  // ever named.
  static void loadLanguages(const std::string& language, const std::string& region);

  // Empties `table`, then fills it from the strings.xml document `content`.
  // A document that does not parse, has no root or no children leaves it
  // empty.
  static void readStrings(const std::string& content, Table& table);
  // The stored text of `id` by the lookup order, or `id` itself.
  static std::string getString(const std::string& id);
  // `s` with every backslash removed (the character after it stays).
  static std::string handleEscapeChars(std::string s);
};

// The text shown for `id`: handleEscapeChars(getString(id)).
std::string _(const std::string& id);
