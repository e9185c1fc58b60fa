// Cost of classifying one domain's rules: domain matching and the best MX match over the built-in rules
// plus a set of custom rules, as a run's workers do it once per domain.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mx/rules/builtin_providers.h"
#include "mx/rules/classify.h"

namespace {

// Compiles rule sets and times lookups against them. The matching benchmarks compile their
// signatures before the loop, so only the lookup counts, while BM_Compile calls customRules inside
// it and so also pays for building the provider list. Each generated provider has one domain rule
// and two MX rules, and the Arg values set the number of providers.
mx::Signatures customRules(int n) {
  std::vector<mx::Provider> list;
  for (int i = 0; i < n; ++i) {
    const std::string d = "corp" + std::to_string(i) + ".example";
    list.push_back(mx::Provider{mx::textID("c-" + std::to_string(i)),
                                d,
                                "self-hosted",
                                "#d6ff4a",
                                true,
                                {{d, "exact"}},
                                {{".mx." + d, "ends-with"}, {"^relay\\d+\\." + d, "regex"}},
                                ""});
  }
  return mx::CompileSignatures(list, {}, "custom");
}

void BM_BuiltinDomainMiss(benchmark::State& state) {
  const mx::Signatures s = mx::CompileSignatures(mx::BuiltinDataset(), {}, "");
  for (auto _ : state) benchmark::DoNotOptimize(mx::matchDomain("Shop.Example.COM", s.Domain));
}
BENCHMARK(BM_BuiltinDomainMiss);

void BM_BuiltinMXBest(benchmark::State& state) {
  const mx::Signatures s = mx::CompileSignatures(mx::BuiltinDataset(), {}, "");
  const std::vector<std::string> hosts{"mx00.ionos.de.", "mx01.ionos.de."};
  for (auto _ : state) benchmark::DoNotOptimize(mx::matchMX(hosts, s.MX, false));
}
BENCHMARK(BM_BuiltinMXBest);

void BM_CustomMXFirstMiss(benchmark::State& state) {
  const mx::Signatures s = customRules(static_cast<int>(state.range(0)));
  // Neither host lies under a corpN.example name, so no rule matches and the search cannot stop
  // early.
  const std::vector<std::string> hosts{"aspmx.l.example.net", "alt1.aspmx.l.example.net"};
  for (auto _ : state) benchmark::DoNotOptimize(mx::matchMX(hosts, s.MX, true));
  // Two MX rules per provider: Arg(100) counts 200 items per iteration, however many hosts are in
  // the list.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);  // rules tried
}
BENCHMARK(BM_CustomMXFirstMiss)->Arg(10)->Arg(100);

void BM_Compile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(customRules(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Compile)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
