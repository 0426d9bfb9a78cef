// libFuzzer target for the remote-configuration documents: the input is
// stored once as the fetched document (what the last run left) and once as
// the server's document, then activated, read, and fetched with a short and
// a long cache time.
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "services/remote_config.h"

namespace rc = services::remote_config;

namespace {

void store(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateDataDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rc::resetForTests();
  store(rc::fetchedPath(), data, size);
  store(rc::serverPath(), data, size);
  if (!rc::initialize()) return 0;
  rc::setDefaults({{"cache_expiration_in_seconds", "3600"}, {"test_shaders_live", "{}"}});
  rc::activateFetched();
  rc::getLong("cache_expiration_in_seconds");
  rc::getString("test_shaders_live");
  rc::fetch(0);
  rc::waitForFetch();
  rc::activateFetched();
  rc::getLong("cache_expiration_in_seconds");
  rc::fetch(rc::getLong("cache_expiration_in_seconds"));
  rc::fetch(9223372036854775807LL);
  rc::waitForFetch();
  return 0;
}
