// The JSON DNS-over-HTTPS answer: decoding, the outcome, MX data texts and their order. Sorting is
// stable under a second pass.

#include "fuzz.h"
#include "mx/dns/doh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto doc = mx::decodeDoHJSON(fuzz::text(data, size));
  if (!doc) return 0;
  const mx::DoHOutcome out = mx::dohOnce(*doc);
  std::vector<mx::MXPair> pairs;
  for (const mx::dohAnswer& a : out.answers) pairs.push_back(mx::parseDoHMX(a.Data));
  const std::vector<mx::MXPair> sorted = mx::sortMX(pairs);
  FUZZ_CHECK(sorted.size() <= pairs.size());
  FUZZ_CHECK(mx::sortMX(sorted) == sorted);
  return 0;
}
