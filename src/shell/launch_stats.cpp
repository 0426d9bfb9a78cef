#include "shell/launch_stats.h"

#include <climits>
#include <ctime>
#include <random>
#include <sstream>

#include "engine/clock.h"
#include "engine/user_defaults.h"

const char* const kInstallUuidAlphabet = "abcdefghijklmnaoqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

int getDaysSinceEpoch() {
  int64_t nanos = eng::clock::wallNanos();
  // Whole hours first, then whole days: the day turns at midnight UTC.
  int hours = int(nanos / 3600000000000LL);
  return hours / 24;
}

int getSetDaysSinceInstallation() {
  auto& store = eng::UserDefaults::instance();
  int installed = store.getInt("installation_day", 0);
  int today = getDaysSinceEpoch();
  if (installed == 0) {
    store.setInt("installation_day", today);
    installed = today;
  }
  // A clock set back gives a negative count; it is reported as it is. The
  // stored day comes from a file and may be any int: the difference is held
  // at the int limits rather than wrapping.
  long long days = (long long)today - installed;
  if (days > INT_MAX) return INT_MAX;
  if (days < INT_MIN) return INT_MIN;
  return int(days);
}

int getSavedCounter(const std::string& key) { return eng::UserDefaults::instance().getInt(key, 0); }

void setSavedCounter(const std::string& key, int n) { eng::UserDefaults::instance().setInt(key, n); }

std::string getSetInstallUuid() {
  auto& store = eng::UserDefaults::instance();
  std::string uuid = store.getString("install_uuid", "");
  if (uuid.empty()) {
    uuid = random_string(20, kInstallUuidAlphabet);
    store.setString("install_uuid", uuid);
  }
  return uuid;
}

std::string random_string(unsigned length, const std::string& alphabet) {
  std::string out;
  // Nothing to draw from: an empty text rather than a distribution over an
  // empty range.
  if (alphabet.empty()) return out;
  std::random_device device("default");
  std::mt19937_64 generator(device());
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  out.reserve(length);
  for (unsigned i = 0; i < length; ++i) out += alphabet[pick(generator)];
  return out;
}

std::string to_string(WallTimePoint t) {
  int64_t nanos = t.time_since_epoch().count();
  std::time_t seconds = std::time_t(nanos / 1000000000LL);
  long millis = long((nanos % 1000000000LL) / 1000000LL);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[23];
  std::strftime(buffer, sizeof buffer, "%Y.%m.%d-%H.%M.%S", &local);
  return std::string(buffer) + "." + std::to_string(millis);
}

std::string to_string(int value) {
  std::ostringstream out;
  out << value;
  return out.str();
}
