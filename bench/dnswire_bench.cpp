// The DNS codec's cost per query: building one, and parsing a typical MX answer.

#include <benchmark/benchmark.h>

#include "dns_packet_builder.h"
#include "mx/dns/dnswire.h"

namespace {

// Each benchmark hands its result to DoNotOptimize so that the call cannot be dropped as unused,
// and the answer message is encoded once before the timed loop, so building it adds nothing to the
// parsing time.
void BM_BuildQuery(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mx::buildQuery("mail.example-domain.test", mx::kTypeMX));
}
BENCHMARK(BM_BuildQuery);

void BM_ParseMXAnswer(benchmark::State& state) {
  mx::test::PacketBuilder b;
  b.header(0x4242, 0, 1, 5).question("example-domain.test", mx::kTypeMX);
  for (int i = 0; i < 5; ++i) b.mx("example-domain.test", static_cast<std::uint16_t>(i * 10), "aspmx.l.provider.test");
  auto msg = b.build();
  for (auto _ : state) benchmark::DoNotOptimize(mx::parseResponse(msg, 0x4242, mx::kTypeMX));
  // Iterations times message size, from which the library derives bytes per second.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(msg.size()));
}
BENCHMARK(BM_ParseMXAnswer);

}  // namespace
