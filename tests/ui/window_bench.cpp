// Not a test: the window's half of bench/window_sort_bench.py, which measures the window process while it
// sorts a generated list (disabled, so only the benchmark runs it). It opens the list named by
// TARNWICK_BENCH_LIST through the Open dialog, sorts it against the DNS server TARNWICK_BENCH_DNS
// (127.0.0.1:PORT) with TARNWICK_BENCH_WORKERS workers into TARNWICK_BENCH_OUT, prints the closing line
// and keeps the window open for three seconds so that its peak memory can be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "page_driver.h"
#include "sort_setup.h"

namespace uitest {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(WindowBench, DISABLED_SortsTheBenchmarkList) {
  const std::string list = env("TARNWICK_BENCH_LIST"), server = env("TARNWICK_BENCH_DNS");
  ASSERT_FALSE(list.empty() || server.empty()) << "run by bench/window_sort_bench.py";
  const int workers = std::atoi(env("TARNWICK_BENCH_WORKERS").c_str());
  std::string settings = sortSettings({server}, wide(env("TARNWICK_BENCH_OUT")), workers > 0 ? workers : 10, 2000);
  settings.replace(settings.find("\"retries\":0"), 11, "\"retries\":2");
  App app = App::launch(60s, settings);
  ASSERT_NE(app.window(), nullptr);
  ASSERT_TRUE(openThroughDialog(app, wide(list)));
  ASSERT_TRUE(waitUntil(
      [&] { return enabled(app, kStart) && fileLabel(app).find(L" addresses") != std::wstring::npos; }, 300s));
  std::printf("loaded: %s\n", narrow(fileLabel(app)).c_str());
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app, 3600s));
  std::printf("closing line: %s\n", narrow(statusText(app)).c_str());
  std::fflush(stdout);
  Sleep(3000);
  EXPECT_EQ(app.close(120s), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
