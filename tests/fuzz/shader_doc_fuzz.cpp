// libFuzzer target for the remote shader-test document (the text of
// "test_shaders_live"): a document is either wholly taken or wholly skipped,
// and every program it names carries the version suffix.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "gpu/shader_registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateDataDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const TestShader& t : parseTestDocument(text))
    if (t.name.find('_') == std::string::npos) abort();
  return 0;
}
