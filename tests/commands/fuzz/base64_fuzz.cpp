// libFuzzer entry: any failed property is a crash, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "tests/commands/base64_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = kestrova::check_base64({data, size})) {
    std::fprintf(stderr, "base64 property broken: %s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
