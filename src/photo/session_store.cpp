#include "photo/session_store.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <sstream>

#include "engine/files.h"
#include "engine/log.h"

namespace photo {

namespace {

constexpr const char* kHeader = "orvella-session 1";

// FNV-1a: enough to tell one photo from another, not a guard against
// anyone forging a file in the user's own data directory.
uint64_t hashOf(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

std::string photoLine(size_t size, uint64_t hash) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "photo %zu %016" PRIx64, size, hash);
  return buf;
}

}  // namespace

SessionStore::SessionStore(std::string dir) : dir_(std::move(dir)) {}

bool SessionStore::keepPhoto(const std::vector<uint8_t>& bytes, const FixItems& model,
                             const FixItems::Set* selected) {
  active_ = false;
  saved_ = false;
  if (bytes.empty()) {
    clear();
    return false;
  }
  uint64_t hash = hashOf(bytes);
  // A restored photo is kept already: the bytes on disk are these.
  bool same = photoSize_ == bytes.size() && photoHash_ == hash && eng::files::exists(photoPath());
  if (!same && !eng::files::writeAtomic(photoPath(), bytes.data(), bytes.size())) {
    eng::log("SessionStore: could not write %s", photoPath().c_str());
    return false;
  }
  photoSize_ = bytes.size();
  photoHash_ = hash;
  active_ = true;
  return keepValues(model, selected);
}

bool SessionStore::keepValues(const FixItems& model, const FixItems::Set* selected) {
  if (!active_) return false;
  std::string text = std::string(kHeader) + "\n" + photoLine(photoSize_, photoHash_) + "\n";
  text += "set " + (selected && !selected->id.empty() ? selected->id : std::string("-")) + "\n";
  char value[32];
  for (size_t i = 0; i < model.items.size(); ++i) {
    // Nine significant digits give the same float back.
    std::snprintf(value, sizeof value, "%.9g", double(model.items[i]->value));
    text += "item " + std::to_string(i) + " " + model.items[i]->id + " " + value + "\n";
  }
  if (eng::files::writeAtomic(valuesPath(), text)) return true;
  eng::log("SessionStore: could not write %s", valuesPath().c_str());
  return false;
}

void SessionStore::markSaved() {
  if (!active_ && !saved_) return;
  active_ = false;
  saved_ = photoSize_ > 0;
  // The values first: without them the photo on disk restores nothing.
  ::unlink(valuesPath().c_str());
}

bool SessionStore::resume(const FixItems& model, const FixItems::Set* selected) {
  if (!saved_) return false;
  saved_ = false;
  if (!eng::files::exists(photoPath())) {
    eng::log("SessionStore: the saved photo %s is gone; the session is not kept", photoPath().c_str());
    clear();
    return false;
  }
  active_ = true;
  return keepValues(model, selected);
}

void SessionStore::clear() {
  active_ = false;
  saved_ = false;
  photoSize_ = 0;
  photoHash_ = 0;
  ::unlink(valuesPath().c_str());
  ::unlink(photoPath().c_str());
}

bool SessionStore::kept() const {
  return eng::files::exists(valuesPath()) && eng::files::exists(photoPath());
}

bool SessionStore::load(KeptSession& out) {
  out = KeptSession();
  if (!kept()) return false;
  std::istringstream in(eng::files::readText(valuesPath()));
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    eng::log("SessionStore: %s is not a kept session", valuesPath().c_str());
    return false;
  }
  std::string photoRecord;
  std::getline(in, photoRecord);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "set") {
      fields >> out.selectedSet;
      if (out.selectedSet == "-") out.selectedSet.clear();
    } else if (kind == "item") {
      KeptSession::Value v{0, "", 0};
      if (fields >> v.index >> v.id >> v.value) out.values.push_back(v);
    }
  }
  out.photo = eng::files::readBytes(photoPath());
  uint64_t hash = hashOf(out.photo);
  if (out.photo.empty() || photoRecord != photoLine(out.photo.size(), hash)) {
    // The values belong to another photo (a kill between the two writes).
    eng::log("SessionStore: the kept values do not belong to the kept photo");
    out = KeptSession();
    return false;
  }
  photoSize_ = out.photo.size();
  photoHash_ = hash;
  active_ = true;
  saved_ = false;
  return true;
}

FixItems::Set* SessionStore::applyValues(const KeptSession& kept, FixItems& model) {
  for (const KeptSession::Value& v : kept.values) {
    if (v.index >= model.items.size() || model.items[v.index]->id != v.id) continue;
    // NaN fails both comparisons of clamp: it is replaced, not kept.
    float value = v.value == v.value ? std::clamp(v.value, 0.0f, 1.0f) : model.items[v.index]->defaultValue;
    model.items[v.index]->value = value;
  }
  for (FixItems::Set* set : model.sets)
    if (!kept.selectedSet.empty() && set->id == kept.selectedSet) return set;
  return nullptr;
}

SessionStore& sessionStore() {
  // The data directory is a setting: a new engine session (a test, a host
  // with another --data-dir) may name another one.
  static std::unique_ptr<SessionStore> store;
  std::string dir = eng::files::dataDir();
  if (!store || store->photoPath() != SessionStore(dir).photoPath()) store = std::make_unique<SessionStore>(dir);
  return *store;
}

}  // namespace photo
