// An imported custom-providers file: any bytes give accepted entries and messages, never a failure;
// the accepted list, exported and imported again, is the same list without a message.

#include "fuzz.h"
#include "mx/rules/custom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mx::NormalizedProviders in = mx::NormalizeCustomProviders(fuzz::text(data, size));
  FUZZ_CHECK(in.ok == in.messages.empty());
  const std::string listed = mx::ProvidersJSON(in.providers, {.nullEmptyLists = true});
  const auto payload = mx::ExportPayload(in.providers);
  FUZZ_CHECK(payload.has_value());
  const mx::NormalizedProviders again = mx::NormalizeCustomProviders(*payload);
  FUZZ_CHECK(again.ok);
  FUZZ_CHECK(mx::ProvidersJSON(again.providers, {.nullEmptyLists = true}) == listed);
  return 0;
}
