// Persistent user defaults: int and string values by key, kept in
// "user_defaults.json" in the data directory. Every set writes the whole file
// atomically (temporary file + rename), so a crash mid-write loses nothing.
// A file that is not a flat JSON object within 1 MiB and 32 levels of nesting
// (or not a regular file) is moved to "user_defaults.json.broken" with a log
// line, and the values start from the defaults. GL thread only.
#pragma once
#include <string>

namespace eng {

class UserDefaults {
 public:
  static UserDefaults& instance();

  int getInt(const std::string& key, int fallback = 0);
  std::string getString(const std::string& key, const std::string& fallback = "");
  void setInt(const std::string& key, int value);
  void setString(const std::string& key, const std::string& value);
  bool has(const std::string& key);

  // Forgets the in-memory copy; the next read loads the file again (tests use
  // this to simulate a restart).
  void reload();
  std::string filePath() const;
};

}  // namespace eng
