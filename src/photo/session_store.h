// The user's work kept across the process: the photo being edited, as the
// encoded bytes it was opened from, and its adjustment values, in the data
// directory. After a crash, a kill or a phone host ending the process, the
// next launch finds them and sets the same photo up with the same values.
//
// Two files, each written whole to a temporary and renamed over the old one:
//
// | file                 | written                      | content                      |
// |----------------------|------------------------------|------------------------------|
// | "session_photo"      | once per photo (keepPhoto)   | the bytes as opened          |
// | "session_values.txt" | at each execution, and right | a header naming the photo by |
// |                      | after keepPhoto or resume;   | size and hash, the selected  |
// |                      | removed by a save            | set, one line per item       |
//
// The values file is the record that commits the pair: a kill between the
// two writes leaves values that name another photo, and nothing is restored
// rather than the wrong values on the right photo (or the reverse). clear()
// removes the values first for the same reason.
//
// GL thread only (the editor's flows). One store per data directory; the
// editor uses sessionStore(), in the engine's data directory.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/fix_items.h"

namespace photo {

// What a kept session holds.
struct KeptSession {
  std::vector<uint8_t> photo;  // encoded bytes as opened
  std::string selectedSet;     // id of the set the sliders showed; may be empty
  // Item values in the model's order: index into FixItems::items, its id, value.
  struct Value {
    size_t index;
    std::string id;
    float value;
  };
  std::vector<Value> values;
};

class SessionStore {
 public:
  // `dir` ends with "/" and exists.
  explicit SessionStore(std::string dir);

  // Keeps `bytes` as the session's photo and `model`'s values with it; the
  // session is active from now on. False (after a log line) when a file
  // could not be written; the session is then not active.
  bool keepPhoto(const std::vector<uint8_t>& bytes, const FixItems& model, const FixItems::Set* selected);
  // Writes the values of the active session's photo; does nothing when no
  // photo is kept (the onboarding picture, the placeholder, after a save).
  bool keepValues(const FixItems& model, const FixItems::Set* selected);
  // Forgets the session: nothing is restored at the next launch.
  void clear();
  // The photo was saved: nothing is restored at the next launch (the values
  // file goes), but its bytes stay on disk, so that the next change to it
  // can keep the session again with resume(). A later process that finds the
  // bytes without values clears them.
  void markSaved();
  // Whether the session waits for resume() after a save.
  bool saved() const { return saved_; }
  // Keeps the saved photo again, with `model`'s values; false (after a log
  // line) when there is no saved photo or a file could not be written.
  bool resume(const FixItems& model, const FixItems::Set* selected);
  bool active() const { return active_; }
  // Whether an earlier process (or this one) left a session on disk.
  bool kept() const;

  // The session kept by an earlier process, if its two files agree. Takes
  // it up as this process's active session.
  bool load(KeptSession& out);
  // Puts kept values into `model`: items matched by index and id, the rest
  // left as they are, values clamped to 0..1. Returns the kept selected set
  // (null when it is gone).
  static FixItems::Set* applyValues(const KeptSession& kept, FixItems& model);

  std::string photoPath() const { return dir_ + "session_photo"; }
  std::string valuesPath() const { return dir_ + "session_values.txt"; }

 private:
  std::string dir_;
  bool active_ = false;
  bool saved_ = false;
  // The kept photo, named in the values file.
  size_t photoSize_ = 0;
  uint64_t photoHash_ = 0;
};

// The editor's store, in the engine's data directory (made on first use).
SessionStore& sessionStore();

}  // namespace photo
