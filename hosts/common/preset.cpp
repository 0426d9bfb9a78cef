/*
 * Converts adjustments between JSON text, slider labels and the item values behind them. Reading
 * runs from readPreset through parsePreset into a list and touches no item; applyAdjustments then
 * finds each item and moves it with setByLabel. Writing goes the other way, from the items through
 * presetText to a file. setByLabel and reachableLabels try out slider positions by writing the
 * live item's value, so nothing else may read that item while they run.
 */
#include "hosts/common/preset.h"

#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "engine/files.h"
#include "engine/json_depth.h"
#include "model/catalogue.h"

namespace {

// "+20", "-35", "45", "45°": an optional sign and at most seven digits.
bool parseLabel(std::string text, int& out) {
  const std::string degree = "\xC2\xB0";
  // The degree sign is two bytes in UTF-8, so "45°" is cut to "45". A lone sign is left as it is
  // and fails the digit test.
  if (text.size() > degree.size() && text.compare(text.size() - degree.size(), degree.size(), degree) == 0)
    text.resize(text.size() - degree.size());
  if (text.empty()) return false;
  size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  // k - i counts the digits before this one, so an eighth digit is refused. At most 9999999 gets
  // through, which fits an int, and std::stoi cannot throw.
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9' || k - i > 6) return false;
  out = std::stoi(text);
  return true;
}

// Angles carry no plus sign: 45 reads "45" on an angle item and "+45" on another. Zero reads "+0"
// on the latter.
std::string formatLabel(const FixItems::Item& item, int v) {
  return item.isAngle ? std::to_string(v) : (v >= 0 ? "+" : "") + std::to_string(v);
}

}  // namespace

// Null has two causes: no handle has this name, or the handle's item pointer is itself null.
FixItems::Item* itemNamed(const std::string& name) {
  for (const ItemHandle& h : kItemHandles)
    if (name == h.name) return *h.item;
  return nullptr;
}

std::string labelOf(const FixItems::Item& item) { return formatLabel(item, item.displayValueInt()); }

// Searches instead of inverting the label formula: each of the snapSteps + 1 positions is snapped
// and its label compared. With 100 steps, k = 20 tries doSnap(0.2). The first position showing the
// label wins when several share it.
bool setByLabel(FixItems::Item* item, const std::string& text) {
  int label = 0;
  if (!parseLabel(text, label)) return false;
  const float keep = item->value;
  for (int k = 0; k <= int(item->snapSteps); ++k) {
    // displayValueInt reads the item's own value, so a position has to be stored before its label
    // can be asked for.
    item->value = item->doSnap(float(k) / item->snapSteps);
    if (item->displayValueInt() == label) return true;
  }
  item->value = keep;
  return false;
}

std::string reachableLabels(FixItems::Item* item) {
  const float keep = item->value;
  // The set sorts the labels and drops repeats from positions that show the same number; the run
  // search below needs both.
  std::set<int> labels;
  for (int k = 0; k <= int(item->snapSteps); ++k) {
    item->value = item->doSnap(float(k) / item->snapSteps);
    labels.insert(item->displayValueInt());
  }
  item->value = keep;
  std::string out;
  // Each pass takes one run of consecutive labels: -2, -1, 0, 5 comes out as "-2..+0, +5" on an
  // item that is not an angle.
  for (auto it = labels.begin(); it != labels.end();) {
    int first = *it, last = first;
    auto next = std::next(it);
    while (next != labels.end() && *next == last + 1) last = *next++;
    if (!out.empty()) out += ", ";
    out += first == last ? formatLabel(*item, first) : formatLabel(*item, first) + ".." + formatLabel(*item, last);
    it = next;
  }
  return out;
}

// Stops at the first failure without undoing anything: adjustments before it stay applied.
bool applyAdjustments(const Adjustments& adjustments, std::string& error) {
  for (const auto& [name, value] : adjustments) {
    FixItems::Item* item = itemNamed(name);
    if (!item) {
      error = "unknown adjustment '" + name + "'";
      return false;
    }
    if (!setByLabel(item, value)) {
      error = name + " cannot be " + value + "; its slider shows " + reachableLabels(item);
      return false;
    }
  }
  return true;
}

// Members are gathered in a local list and appended to out only at the end, so a refused preset
// leaves out as it was.
bool parsePreset(const std::string& text, Adjustments& out, std::string& error) {
  if (text.size() > kPresetMaxBytes) {
    error = "larger than a preset may be (" + std::to_string(kPresetMaxBytes) + " bytes)";
    return false;
  }
  // A preset is one flat object: anything nested is refused before a
  // parser builds it.
  if (int depth = eng::json::nestingDepth(text); depth > 1) {
    error = "nested " + std::to_string(depth) + " deep; a preset is one flat object, such as {\"idExposure\": \"+20\"}";
    return false;
  }
  rapidjson::Document doc;
  // The iterative parser keeps its state on the heap instead of recursing on the call stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError()) {
    error = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at byte " +
            std::to_string(doc.GetErrorOffset());
    return false;
  }
  // An array such as [] is only one level deep and a bare number is valid JSON, so both get as far
  // as this test.
  if (!doc.IsObject()) {
    error = "a preset is one JSON object, such as {\"idExposure\": \"+20\"}";
    return false;
  }
  std::set<std::string> seen;
  Adjustments read;
  for (const auto& m : doc.GetObject()) {
    const std::string name(m.name.GetString(), m.name.GetStringLength());
    bool known = false;
    // Compares names only and leaves h.item alone, so a preset can be read before the items exist.
    for (const ItemHandle& h : kItemHandles) known = known || name == h.name;
    if (!known) {
      error = "unknown adjustment '" + name + "' (orvella fix --help lists them)";
      return false;
    }
    // RapidJSON keeps repeated members of an object, so a duplicate has to be noticed here.
    if (!seen.insert(name).second) {
      error = name + " is given twice";
      return false;
    }
    if (m.value.IsString()) {
      read.emplace_back(name, std::string(m.value.GetString(), m.value.GetStringLength()));
    } else if (m.value.IsInt()) {
      // 20 becomes "20", which parseLabel reads the same as "+20". 20.5 or a number too large for
      // an int falls through to the refusal.
      read.emplace_back(name, std::to_string(m.value.GetInt()));
    } else {
      error = name + " wants a slider label such as \"+20\"";
      return false;
    }
  }
  out.insert(out.end(), read.begin(), read.end());
  return true;
}

bool readPreset(const std::string& path, Adjustments& out, std::string& error) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is accepted. Folders, pipes and
  // devices are turned away before an open or read could block on them.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a file that can be read";
    return false;
  }
  if (size_t(st.st_size) > kPresetMaxBytes) {
    error = path + ": larger than a preset may be (" + std::to_string(kPresetMaxBytes) + " bytes)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text;
  // Read one byte past the limit, so a file that grew since stat() is caught.
  text.resize(kPresetMaxBytes + 1);
  in.read(&text[0], std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  // A file shorter than the buffer sets eofbit and failbit on a normal read, so only badbit counts
  // as an error.
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  std::string why;
  if (!parsePreset(text, out, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

std::string presetText() {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  writer.StartObject();
  for (const ItemHandle& h : kItemHandles) {
    const FixItems::Item* item = *h.item;
    // Compared with the snapped default, because a default lying between two steps would otherwise
    // look like a change. With nothing changed the text is an empty object.
    if (!item || item->value == item->doSnap(item->defaultValue)) continue;
    writer.Key(h.name);
    writer.String(labelOf(*item).c_str());
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

bool writePreset(const std::string& path, std::string& error) {
  if (!eng::files::writeAtomic(path, presetText())) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

std::string writePresetInDir(const std::string& dir, std::string& error) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[64];
  strftime(stamp, sizeof stamp, "preset-%Y%m%d_%H%M%S", &local);
  std::string path = dir + stamp + ".json";
  struct stat st;
  // lstat does not follow links, so a dangling link also counts as a taken name. The search ends
  // at the first name it cannot find.
  for (int n = 1; ::lstat(path.c_str(), &st) == 0; ++n) path = dir + stamp + "-" + std::to_string(n) + ".json";
  return writePreset(path, error) ? path : "";
}
