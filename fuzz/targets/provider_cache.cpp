// providers_cache.json: any bytes give a cache or none, and the providers of a cache read back as
// themselves.

#include "fuzz.h"
#include "mx/config/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mx::CachedProviders cache = mx::DecodeCache(fuzz::text(data, size));
  if (!cache.OK) return 0;
  FUZZ_CHECK(!cache.Providers.empty());
  const std::string text = mx::ProvidersJSON(cache.Providers);
  const auto back = mx::ParseProviders(text);
  FUZZ_CHECK(back && mx::ProvidersJSON(*back) == text);
  return 0;
}
