// Importing custom providers as the Providers page and `tarnwick-cli providers import` do: the file read
// and normalised, merged into the current list, and the settings file's bytes for the result. The time per
// provider stays the same from 10,000 to 100,000 providers when the import is linear.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mx/config/settings.h"
#include "mx/rules/custom.h"

namespace {

// An import file of n providers, one domain and one MX rule each, identifiers from first on.
std::string importFile(int first, int n) {
  std::string out = "[";
  for (int i = first; i < first + n; ++i) {
    const std::string id = std::to_string(i);
    if (i > first) out += ",";
    out += R"({"id":"c-)" + id + R"(","name":"Corp )" + id + R"(","category":"self-hosted","domains":["corp)" + id +
           R"(.example"],"mxPatterns":[{"pattern":".mx.corp)" + id + R"(.example","match":"ends-with"}]})";
  }
  return out + "]";
}

// n providers into an empty list.
void BM_ImportIntoEmptyList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string file = importFile(0, n);
  for (auto _ : state) benchmark::DoNotOptimize(mx::ImportCustom({}, file, false));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImportIntoEmptyList)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// n providers into a list of n, half of them replacing providers already there.
void BM_ImportIntoAFullList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<mx::Provider> current = mx::NormalizeCustomProviders(importFile(0, n)).providers;
  const std::string file = importFile(n / 2, n);
  for (auto _ : state) benchmark::DoNotOptimize(mx::ImportCustom(current, file, false));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImportIntoAFullList)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The settings file's bytes for a record of n custom providers, as every save writes them.
void BM_EncodeSettings(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  mx::Settings s = mx::DefaultSettings();
  s.CustomProviders = mx::NormalizeCustomProviders(importFile(0, n)).providers;
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = mx::encodeSettings(s);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["import_MiB"] = static_cast<double>(importFile(0, n).size()) / (1 << 20);
}
BENCHMARK(BM_EncodeSettings)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
