// Text lookups and substitution, against what one would write instead.
//
// _() walks up to four ordered maps on every call and caches nothing. The
// alternative is a flattened hash map built once after loading, holding the
// winning text of every identifier with the backslashes already removed.
// Portugal is the worst ordinary case: no region table, so a hit in English
// costs four searches. The ratio reported is _() time / flattened time.
//
// replace() searches again from the start after every substitution; a
// single forward pass is what one would write otherwise. Measured on a
// shader-sized template with the substitutions the shader assembly makes.
//
// Run: scripts/bench, or build-*/bench/bench_text_lookup.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "i18n/language_store.h"
#include "model/catalogue.h"
#include "util/text.h"

namespace {

std::vector<std::string> catalogueIds() {
  FixItems items;
  createMenu(items);
  std::vector<std::string> ids = {"idSave", "idOpen", "idEffects", "idCompare", "idHistory",
                                  "idOK", "idShare", "idCancel", "idNoSuchText"};
  for (auto* g : items.groups) ids.push_back(g->id);
  for (auto* s : items.sets) ids.push_back(s->id);
  for (auto* i : items.items) ids.push_back(i->id);
  items.clear();
  return ids;
}

void BM_LookupStore(benchmark::State& state) {
  KVTLanguageStore::loadLanguages("pt", "PT");
  const std::vector<std::string> ids = catalogueIds();
  for (auto _unused : state) {
    for (const std::string& id : ids) benchmark::DoNotOptimize(_(id));
  }
  state.SetItemsProcessed(state.iterations() * ids.size());
}
BENCHMARK(BM_LookupStore);

void BM_LookupFlattened(benchmark::State& state) {
  KVTLanguageStore::loadLanguages("pt", "PT");
  const std::vector<std::string> ids = catalogueIds();
  std::unordered_map<std::string, std::string> flat;
  for (const auto* t : {&KVTLanguageStore::en, &KVTLanguageStore::langWithOtherRegion,
                        &KVTLanguageStore::lang, &KVTLanguageStore::langWithRegion})
    for (const auto& e : *t) flat[e.first] = KVTLanguageStore::handleEscapeChars(e.second);
  for (auto _unused : state) {
    for (const std::string& id : ids) {
      auto found = flat.find(id);
      benchmark::DoNotOptimize(found == flat.end() ? id : found->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * ids.size());
}
BENCHMARK(BM_LookupFlattened);

void BM_LoadLanguages(benchmark::State& state) {
  for (auto _unused : state) KVTLanguageStore::loadLanguages("pt", "PT");
}
BENCHMARK(BM_LoadLanguages)->Unit(benchmark::kMicrosecond);

std::string shaderTemplate() {
  std::string line = "  sum += texture2D(u_texture, v_texCoord + OFFSET * STEP) * WEIGHT;\n";
  std::string s;
  for (int i = 0; i < 200; ++i) s += line;
  return s;
}

void BM_ReplaceRestarting(benchmark::State& state) {
  const std::string src = shaderTemplate();
  for (auto _unused : state) {
    std::string s = src;
    replace(s, "OFFSET", "vec2(1.0, 0.0)");
    replace(s, "STEP", "u_step");
    replace(s, "WEIGHT", "0.125");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ReplaceRestarting)->Unit(benchmark::kMicrosecond);

std::string replaceOnePass(const std::string& s, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size())
    out.append(s, at, hit - at).append(to);
  return out.append(s, at, std::string::npos);
}

void BM_ReplaceOnePass(benchmark::State& state) {
  const std::string src = shaderTemplate();
  for (auto _unused : state) {
    std::string s = replaceOnePass(src, "OFFSET", "vec2(1.0, 0.0)");
    s = replaceOnePass(s, "STEP", "u_step");
    s = replaceOnePass(s, "WEIGHT", "0.125");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ReplaceOnePass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
