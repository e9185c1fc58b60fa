// settings.json: any bytes give a record, and a record as saved reads back as the same record.

#include "mx/config/settings.h"
#include "fuzz.h"
#include "mx/rules/custom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mx::Settings saved = mx::DecodeSettings(fuzz::text(data, size));
  // What SaveSettings writes for the record.
  mx::Clamp(saved);
  saved.CustomProviders = mx::NormalizeList(saved.CustomProviders);
  const std::string text = mx::encodeSettings(saved);
  FUZZ_CHECK(mx::encodeSettings(mx::DecodeSettings(text)) == text);
  return 0;
}
