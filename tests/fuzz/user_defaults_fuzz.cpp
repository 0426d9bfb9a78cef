// libFuzzer target for the user defaults: the input is the settings file as
// a previous run (or a damaged disk) left it. The next launch must read it
// or set it aside, and whatever it then writes must read back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/user_defaults.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateDataDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eng::UserDefaults& defaults = eng::UserDefaults::instance();
  const std::string path = fuzz::privateDataDir() + "user_defaults.json";
  unlink((path + ".broken").c_str());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  defaults.reload();
  int count = defaults.getInt("saved_images_count");
  std::string id = defaults.getString("install_uuid");
  defaults.has("installation_day");
  int next = count == 2147483647 ? 0 : count + 1;
  defaults.setInt("saved_images_count", next);
  defaults.setString("install_uuid", id + "x");
  defaults.reload();
  if (defaults.getInt("saved_images_count") != next || defaults.getString("install_uuid") != id + "x") abort();
  return 0;
}
