// Address normalisation: any text gives an address or nothing, and an address normalises to itself.

#include <string>

#include "fuzz.h"
#include "mx/input/normalize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string once = mx::NormalizeEmail(fuzz::text(data, size));
  if (once.empty()) return 0;
  FUZZ_CHECK(once.find('@') != std::string::npos);
  FUZZ_CHECK(mx::NormalizeEmail(once) == once);
  return 0;
}
