/*
 * Checks how string tables are parsed from XML, picked for a language and region, and searched for
 * a text. The tables are static members of KVTLanguageStore, so whatever one test loads or assigns
 * is still there for the next until it is cleared or loaded over. The parsing tests pass their own
 * Table and the lookup test fills the static ones by hand. The loading tests write folders under a
 * temporary search path, call loadLanguages and read the result through _(). The last tests use
 * the assets on the normal search path, so the fixture has to put that path back.
 */
#include "i18n/language_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "engine/files.h"
#include "engine/host_methods.h"
#include "engine/log.h"

namespace {

using Table = KVTLanguageStore::Table;

std::string doc(const std::string& body) { return "<resources>" + body + "</resources>"; }

// Empties the index (localeObj) along with the four text tables, so a test that ends with this
// leaves no entry that could answer a later lookup.
void clearTables() {
  KVTLanguageStore::langWithRegion.clear();
  KVTLanguageStore::lang.clear();
  KVTLanguageStore::langWithOtherRegion.clear();
  KVTLanguageStore::en.clear();
  KVTLanguageStore::localeObj.clear();
}

// --- Parsing -----------------------------------------------------------------

TEST(ReadStrings, DocumentsThatGiveAnEmptyTable) {
  // The explicit length 51 counts the whole document including its NUL byte. Without it the string
  // would end at that byte and the case would only be another unclosed document.
  const std::string broken[] = {
      "",
      "   ",
      "<resources>",                                       // not closed
      "<resources><string name=\"a\">x</resources>",      // mismatched
      "<resources/>",                                      // no children
      "<!-- only a comment -->",                           // no root
      "<a>x</a><b><string name=\"b\">y</string></b>",    // first root has no children
      std::string("<resources><string name=\"a\">x\0</string></resources>", 51),
      "\xFF\xFE<\0r\0",                                    // UTF-16, not UTF-8
  };
  // The table starts with a stale entry because readStrings must empty it even when parsing fails;
  // otherwise a broken file would leave the previous language's texts in place.
  for (const std::string& content : broken) {
    Table t = {{"stale", "entry"}};
    KVTLanguageStore::readStrings(content, t);
    EXPECT_TRUE(t.empty()) << content;
  }
}

// The root element is called "any" here because its name does not matter; only the string elements
// directly inside it count.
TEST(ReadStrings, TakesOnlyStringElementsWithANameAndText) {
  Table t = {{"stale", "entry"}};
  KVTLanguageStore::readStrings(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<any root=\"1\">"
      "<string name=\"a\"></string>"            // no text: adds nothing
      "<string name=\"a\">x</string>"           // then a real value
      "<string>nameless</string>"
      "<plural name=\"p\">other element</plural>"
      "<string name=\"nested\"><b>bold</b> tail</string>"
      "<string name=\"first\">head<b>bold</b>tail</string>"
      "<string name=\"b\" translatable=\"false\">one</string>"
      "<string name=\"b\">two</string>"         // the last one wins
      "<string name=\"amp\">Q &amp; A &lt;3&gt;</string>"
      "<string name=\"apos\">it&amp;#39;s &#39;fine&#39;</string>"
      "<string name=\"space\">  two  spaces  </string>"
      "<string name=\"utf\">Öffnen – Сохранить</string>"
      "<string name=\"cdata\"><![CDATA[<raw>]]></string>"
      "</any>",
      t);
  // "nested" has no entry because its element starts with a child, while "first" keeps just the
  // text before its child. "apos" shows a second decoding: the XML parser turns &amp;#39; into
  // &#39;, and readStrings then turns that into an apostrophe. Spaces are kept as written.
  Table expected = {
      {"a", "x"},         {"first", "head"},         {"b", "two"},
      {"amp", "Q & A <3>"}, {"apos", "it's 'fine'"}, {"space", "  two  spaces  "},
      {"utf", "Öffnen – Сохранить"}, {"cdata", "<raw>"},
  };
  EXPECT_EQ(t, expected);
}

// Backslashes are dropped, not interpreted, so a doubled one disappears entirely instead of
// leaving one behind.
TEST(HandleEscapeChars, RemovesEveryBackslash) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"don\\'t", "don't"},
      {"say \\\"hi\\\"", "say \"hi\""},
      {"\\n", "n"},   // not a line break
      {"a\\\\b", "ab"},
      {"\\", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(KVTLanguageStore::handleEscapeChars(c.in), c.out) << c.in;
}

// --- Lookup order ------------------------------------------------------------

TEST(GetString, RegionThenLanguageThenOtherRegionThenEnglish) {
  clearTables();
  // Each id is missing from one more table than the one before: r is in all four, l in three, o in
  // two and e in English alone. The text names its table, so a wrong order shows at once.
  KVTLanguageStore::langWithRegion = {{"r", "region"}};
  KVTLanguageStore::lang = {{"r", "lang"}, {"l", "lang"}};
  KVTLanguageStore::langWithOtherRegion = {{"r", "other"}, {"l", "other"}, {"o", "other"}};
  KVTLanguageStore::en = {{"r", "en"}, {"l", "en"}, {"o", "en"}, {"e", "en"},
                          {"q", "a \\\"word\\\""}};
  // The id is put in the index on purpose: a lookup that searched it would return this text
  // instead of falling back to the id itself.
  KVTLanguageStore::localeObj = {{"idNoSuchText", "index is not searched"}};
  struct Case {
    std::string id, text;
  } cases[] = {
      {"r", "region"}, {"l", "lang"}, {"o", "other"}, {"e", "en"}, {"idNoSuchText", "idNoSuchText"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KVTLanguageStore::getString(c.id), c.text) << c.id;
    EXPECT_EQ(_(c.id), c.text) << c.id;
  }
  // Escapes stay in the table and leave through _() only.
  EXPECT_EQ(KVTLanguageStore::getString("q"), "a \\\"word\\\"");
  EXPECT_EQ(_("q"), "a \"word\"");
  clearTables();
}

// --- Loading from files ------------------------------------------------------

// A private asset tree under /tmp, searched instead of the shipped one.
class LoadLanguages : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/orv_i18n_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    // Taken before the paths are replaced, since TearDown has nothing else to restore them from.
    saved = eng::files::searchPaths();
    eng::files::setSearchPaths({root});
    write("str/values", doc("<string name=\"idSave\">Save</string>"
                            "<string name=\"idOpen\">Open</string>"
                            "<string name=\"idOnlyEn\">English</string>"));
    write("str/values-pt", doc("<string name=\"idSave\">Guardar</string>"));
    write("str/values-pt-rBR", doc("<string name=\"idSave\">Salvar</string>"
                                   "<string name=\"idOpen\">Abrir</string>"));
    // This folder exists but the index below does not list it, so Portugal's other-region texts
    // come from Brazil: "Abrir", not "Abrir (AO)".
    write("str/values-pt-rAO", doc("<string name=\"idOpen\">Abrir (AO)</string>"));
    // The index lists values-es although no such folder is written, which makes Spanish a listed
    // language whose table cannot be read.
    write("str/locale", doc("<string name=\"values-es\">values-es</string>"
                            "<string name=\"values-pt\">values-pt</string>"
                            "<string name=\"values-pt-rBR\">values-pt-rBR</string>"));
  }
  void TearDown() override {
    eng::files::setSearchPaths(saved);
    clearTables();
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Writing to the same folder again replaces its file, which the tests use to break or change a
  // table midway. A failed assertion here leaves only this helper, not the test that called it.
  void write(const std::string& folder, const std::string& content) {
    std::string cmd = "mkdir -p '" + root + "/" + folder + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ofstream(root + "/" + folder + "/strings.xml") << content;
  }
  std::string root;
  std::vector<std::string> saved;
};

TEST_F(LoadLanguages, PicksTablesByLanguageAndRegion) {
  struct Case {
    std::string language, region, save, open, onlyEn;
  } cases[] = {
      // Portugal has no table of its own: the language table wins over the
      // Brazilian one, which still beats English.
      {"pt", "PT", "Guardar", "Abrir", "English"},
      {"pt", "BR", "Salvar", "Abrir", "English"},
      {"es", "ES", "Save", "Open", "English"},
      {"ja", "JP", "Save", "Open", "English"},
      // No language from the host: English only.
      {"", "BR", "Save", "Open", "English"},
  };
  // The cases run one after another without clearing, so each load also has to drop the tables of
  // the one before: Spanish after Brazil must give "Save", not "Salvar".
  for (const Case& c : cases) {
    eng::LogCapture log;
    KVTLanguageStore::loadLanguages(c.language, c.region);
    EXPECT_TRUE(log.contains("KVTLanguageStore::loadLanguages: " + c.language + " " + c.region));
    EXPECT_EQ(_("idSave"), c.save) << c.language << "-" << c.region;
    EXPECT_EQ(_("idOpen"), c.open) << c.language << "-" << c.region;
    EXPECT_EQ(_("idOnlyEn"), c.onlyEn);
    EXPECT_EQ(_("idNoSuchText"), "idNoSuchText");
  }
  KVTLanguageStore::loadLanguages("pt", "PT");
  // Brazil's "Salvar" is loaded for Portugal but stays hidden behind "Guardar" from the language
  // table.
  EXPECT_EQ(KVTLanguageStore::langWithOtherRegion.at("idSave"), "Salvar");
  EXPECT_TRUE(KVTLanguageStore::langWithRegion.empty());
  // Reloading for Brazil must not keep Portugal's other-region table.
  KVTLanguageStore::loadLanguages("pt", "BR");
  EXPECT_TRUE(KVTLanguageStore::langWithOtherRegion.empty());
}

TEST_F(LoadLanguages, BrokenTableFallsThrough) {
  // The closing resources tag is missing, so the whole table is lost, including its complete
  // idSave entry, and the Brazilian text answers instead.
  write("str/values-pt", "<resources><string name=\"idSave\">Guardar</string>");
  KVTLanguageStore::loadLanguages("pt", "PT");
  EXPECT_TRUE(KVTLanguageStore::lang.empty());
  EXPECT_EQ(_("idSave"), "Salvar");
  // With English empty too and no German table, the lookup runs out and returns the id.
  write("str/values", "");
  KVTLanguageStore::loadLanguages("de", "DE");
  EXPECT_EQ(_("idSave"), "idSave");
}

TEST_F(LoadLanguages, CodesWithPathCharactersNeverLeaveStr) {
  // A table outside str/, and the folders that would let a crafted code
  // reach it if it were pasted into the path as it is.
  write("evil", doc("<string name=\"idSave\">EVIL</string>"));
  // The system resolves ".." only through folders that exist. Pasted in unchanged, "../../../evil"
  // would give str/values-../../../evil, which goes through "values-.." up to str, then to the
  // root, and into evil. The two pt folders do the same for the region codes.
  for (const char* dir : {"str/values-..", "str/values-pt-r", "str/values-pt-r.."}) {
    std::string cmd = "mkdir -p '" + root + "/" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // The logged text shows what is left of the codes: a bad one becomes empty and the other is
  // kept, so a bad region still leaves "pt". The length 4 keeps the NUL and the slash after it;
  // without it the code would be a plain "pt".
  struct Case {
    std::string language, region, logged;
  } cases[] = {
      {"../../../evil", "PT", " PT"},
      {"pt", "/../../evil", "pt "},
      {"pt", "../../../evil", "pt "},
      {"a/b", "", " "},
      {"..", "", " "},
      {std::string("pt\0/", 4), "BR", " BR"},
  };
  for (const Case& c : cases) {
    eng::LogCapture log;
    KVTLanguageStore::loadLanguages(c.language, c.region);
    EXPECT_TRUE(log.contains("KVTLanguageStore::loadLanguages: " + c.logged)) << c.language << " " << c.region;
    EXPECT_NE(_("idSave"), "EVIL") << c.language << " " << c.region;
  }

  // The index names folders too: one that climbs out is passed over and the
  // next candidate is taken.
  write("str/locale", doc("<string name=\"values-pt-rAA\">../evil</string>"
                          "<string name=\"values-pt-rAO\">values-pt-rAO</string>"));
  // Without idSave or idOpen here, the language table cannot hide the outcome. The Angolan table
  // supplies idOpen, and idSave, which it lacks, comes from English.
  write("str/values-pt", doc("<string name=\"idOther\">x</string>"));
  KVTLanguageStore::loadLanguages("pt", "PT");
  EXPECT_EQ(_("idSave"), "Save");
  EXPECT_EQ(_("idOpen"), "Abrir (AO)");
}

TEST(ShippedTables, ResolveForEveryOfferedLanguage) {
  // The real assets: region tables, a language without its region's table,
  // and English for a language that is not offered.
  struct Case {
    std::string language, region, save, share;
  } cases[] = {
      {"en", "US", "Save", "Share"},     {"de", "AT", "Speichern", "Teilen"},
      {"pt", "PT", "Guardar", "Partilhar"}, {"pt", "BR", "Salvar", "Compartilhar"},
      {"fr", "CA", "Enregistrer", "Partager"}, {"ja", "JP", "Save", "Share"},
  };
  for (const Case& c : cases) {
    // No fixture here, so this reads the assets on the search path as the process set it up.
    KVTLanguageStore::loadLanguages(c.language, c.region);
    EXPECT_EQ(_("idSave"), c.save) << c.language;
    EXPECT_EQ(_("idShare"), c.share) << c.language;
  }
  KVTLanguageStore::loadLanguages("fr", "FR");
  EXPECT_EQ(_("idFillLight"), "Lumière d'appoint");
  clearTables();
}

}  // namespace

namespace {

// The device's codes come from the host's static methods.
TEST(HostCodes, LoadLanguagesAsksTheHost) {
  // The host object is shared by the whole process, so methods added here stay registered until
  // they are removed below.
  auto& host = eng::HostMethods::instance();
  const char* cls = "com/kivent/orvella/core/osSupport";
  const char* sig = "()Ljava/lang/String;";
  host.add(cls, "getLanguageCode", sig, [](const std::vector<eng::HostValue>&) {
    return eng::HostValue(std::string("pt"));
  });
  host.add(cls, "getRegionCode", sig, [](const std::vector<eng::HostValue>&) {
    return eng::HostValue(std::string("BR"));
  });
  {
    eng::LogCapture log;
    // The overload without arguments gets both codes from the host; the log line shows they
    // arrived as "pt" and "BR".
    KVTLanguageStore::loadLanguages();
    EXPECT_TRUE(log.contains("KVTLanguageStore::loadLanguages: pt BR"));
    EXPECT_EQ(_("idShare"), "Compartilhar");
  }
  // A host without the methods: English only.
  host.remove(cls, "getLanguageCode");
  host.remove(cls, "getRegionCode");
  // Brazil's tables are still loaded at this point, so "Share" also proves that a load without
  // codes discards them.
  KVTLanguageStore::loadLanguages();
  EXPECT_EQ(_("idShare"), "Share");
  clearTables();
}

}  // namespace
