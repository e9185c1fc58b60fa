/*
 * Tests the provider store: the built-in list, the cache file with its age limit, the shared list
 * that readers use, and the handling of a delivered data set. A delivery is checked and saved
 * first, then queued work reloads the shared list, which picks the cache or the built-in list and
 * records which one it took. That shared list belongs to the whole process, so tests that look at
 * it begin with a reload from their own folder.
 */
#include "mx/config/store.h"
#include "mx/rules/builtin_providers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mx/error_codes.h"
#include "support/test_files.h"

namespace mx {
namespace {

using mx::testing::ScratchDir;

// Times in the cache are in milliseconds, so an hour is 3,600,000.
constexpr int64_t kHour = 60LL * 60 * 1000;
constexpr int64_t kNow = 1767000000000;  // a fixed "now" for the age rule

// The identifier 1.50 and the keys sources and notes stand for received text that goes beyond a
// plain provider record.
constexpr std::string_view kTwoProviders =
    R"([{"id":1.50,"name":"Cached One","category":"mailbox","domains":["one.test"],"sources":["x"],"notes":"n"},
        {"id":2,"name":"Cached Two","category":"isp","mxPatterns":["mx.two.test"]}])";

// Joins the provider text in unparsed, so the file holds it exactly as written above.
std::string cacheFile(int64_t cachedAt) {
  return R"({"v":1,"dataset":"d","cachedAt":)" + std::to_string(cachedAt) + R"(,"providers":)" +
         std::string(kTwoProviders) + "}";
}

TEST(Store, BaselineIsTheBuiltinDataset) {
  const auto baseline = BaselineProviders();
  ASSERT_FALSE(baseline.empty());
  EXPECT_EQ(ProvidersJSON(baseline), ProvidersJSON(BuiltinDataset()));
}

TEST(Store, CacheFilesThatAreNotUsable) {
  struct Case {
    const char* name;
    std::string content;  // empty: no file
    bool ok;
  };
  // Unlike the settings file, the cache accepts its keys in any letter case, and v and dataset may
  // be missing. A wrong type is stricter: one identifier of true, or a cachedAt of 5.5, makes the
  // whole cache unusable. Numbers too large for a double do not, even as an identifier, so that
  // list still has two providers.
  const Case cases[] = {
      {"complete", cacheFile(5), true},
      {"no v or dataset", R"({"cachedAt":5,"providers":)" + std::string(kTwoProviders) + "}", true},
      {"keys in other letter case", R"({"V":1,"CACHEDAT":5,"Providers":)" + std::string(kTwoProviders) + "}", true},
      {"no file", "", false},
      {"not JSON", "{\"v\":1,", false},
      {"an array", std::string(kTwoProviders), false},
      {"empty provider list", R"({"v":1,"cachedAt":5,"providers":[]})", false},
      {"providers null", R"({"v":1,"cachedAt":5,"providers":null})", false},
      {"no providers", R"({"v":1,"cachedAt":5})", false},
      {"numbers too large for a double",
       R"({"cachedAt":5,"size":-1e400,"providers":[{"id":1e400,"name":"x"},{"id":2,"name":"Cached Two"}]})", true},
      {"an id of true", R"({"cachedAt":5,"providers":[{"id":true,"name":"x"},{"id":2,"name":"y"}]})", false},
      {"cachedAt as text", R"({"cachedAt":"5","providers":[{"id":2,"name":"y"}]})", false},
      {"cachedAt with a fraction", R"({"cachedAt":5.5,"providers":[{"id":2,"name":"y"}]})", false},
      {"v as text", R"({"v":"1","cachedAt":5,"providers":[{"id":2,"name":"y"}]})", false},
      {"dataset as number", R"({"dataset":3,"cachedAt":5,"providers":[{"id":2,"name":"y"}]})", false},
      {"nested too deep",
       R"({"cachedAt":5,"providers":[{"id":2,"name":"y","domains":[{"pattern":)" + std::string(100000, '[') +
           std::string(100000, ']') + "}]}]}",
       false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // An empty content string means that no file is written, so an empty cache file is not among
    // these cases.
    if (!c.content.empty()) dir.write("providers_cache.json", c.content);
    const CachedProviders cache = LoadCache(dir.path());
    EXPECT_EQ(cache.OK, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(cache.CachedAt, 5) << c.name;
      ASSERT_EQ(cache.Providers.size(), 2u) << c.name;
      EXPECT_EQ(cache.Providers[1].Name, "Cached Two");
    }
    // With cachedAt 5 and a time of 6 the cache is 1 ms old, so age cannot be why it is turned
    // down; an unusable file gives the baseline source, not the expired one.
    const ActiveList active = ActiveProviders(dir.path(), 6);
    EXPECT_EQ(active.Source, c.ok ? kSourceServerCache : kSourceBaseline) << c.name;
  }
}

TEST(Store, CacheIsUsedForUnderSevenDays) {
  struct Case {
    int64_t age;
    std::string_view source;
  };
  // The limit itself is already too old: one millisecond less is used, the exact age is not. A
  // time stamp a day ahead gives a negative age and counts as fresh.
  const Case cases[] = {
      {6 * 24 * kHour + 23 * kHour, kSourceServerCache},
      {kCacheMaxAgeMs - 1, kSourceServerCache},
      {kCacheMaxAgeMs, kSourceCacheExpired},
      {30 * 24 * kHour, kSourceCacheExpired},
      {-24 * kHour, kSourceServerCache},  // saved "in the future"
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("providers_cache.json", cacheFile(kNow - c.age));
    const ActiveList active = ActiveProviders(dir.path(), kNow);
    EXPECT_EQ(active.Source, c.source) << c.age;
    if (c.source == kSourceServerCache) {
      ASSERT_EQ(active.Providers.size(), 2u);
      EXPECT_EQ(active.Providers[0].Name, "Cached One");
    } else {
      // An expired cache is replaced by the built-in list, not by an empty one.
      EXPECT_EQ(active.Providers.size(), BuiltinDataset().size());
      EXPECT_TRUE(dir.exists("providers_cache.json")) << "an expired cache stays in place";
    }
  }
  ScratchDir dir;
  // Subtracting this smallest value from the current time would overflow int64_t; the cache must
  // still come out as expired and not as one from the future.
  dir.write("providers_cache.json", cacheFile(std::numeric_limits<int64_t>::min()));
  EXPECT_EQ(ActiveProviders(dir.path(), kNow).Source, kSourceCacheExpired);
}

TEST(Store, SaveCacheKeepsTheReceivedText) {
  ScratchDir dir;
  const std::string data = dir.path("new/data");
  // Spaces between the JSON tokens go, but 1.50 keeps its digits, which reading it as a number and
  // printing it again would lose. The empty data set name is stored as mx-providers.
  ASSERT_TRUE(SaveCache(data, "  [ {\"id\": 1.50, \"name\":\"A\", \"sources\":[\"s\"]} ]\n", "", kNow));
  EXPECT_EQ(
      dir.read("new/data/providers_cache.json"),
      R"({"v":1,"dataset":"mx-providers","cachedAt":1767000000000,"providers":[{"id":1.50,"name":"A","sources":["s"]}]})");
  // A second save replaces the first; the time one millisecond later shows that the new file is
  // the one read back.
  ASSERT_TRUE(SaveCache(data, kTwoProviders, "mx-2026", kNow + 1));
  const CachedProviders back = LoadCache(data);
  EXPECT_TRUE(back.OK);
  EXPECT_EQ(back.CachedAt, kNow + 1);
  EXPECT_EQ(back.Providers.size(), 2u);
  EXPECT_EQ(dir.list("new/data"), std::vector<std::string>{"providers_cache.json"});
}

// A refused save must not touch the file on disk, whether the data is unusable or the file system
// stands in the way.
TEST(Store, RejectedOrFailedSavesLeaveThePreviousCache) {
  ScratchDir dir;
  dir.write("providers_cache.json", "previous");
  const std::string deep =
      R"([{"id":1,"name":"x","domains":[{"pattern":)" + std::string(100000, '[') + std::string(100000, ']') + "}]}]";
  // All seven inputs end in the same message, including text that is not JSON and nesting too deep
  // to parse, so callers cannot tell the reasons apart by it.
  for (const std::string& bad : {std::string("[]"), std::string("null"), std::string("{}"),
                                 std::string(R"([{"id":true}])"), std::string("not json"), std::string(), deep}) {
    const auto r = SaveCache(dir.path(), bad, "d", kNow);
    ASSERT_FALSE(r) << bad.substr(0, 40);
    EXPECT_EQ(r.error().message, "empty provider set") << bad.substr(0, 40);
  }
  EXPECT_EQ(dir.read("providers_cache.json"), "previous");

  dir.write("plain-file", "x");
  EXPECT_FALSE(SaveCache(dir.path("plain-file/data"), kTwoProviders, "d", kNow));

  ScratchDir occupied;
  // A folder holds the target name, so the finished file cannot take its place; the listing after
  // it shows that no temporary file stays behind.
  std::filesystem::create_directory(occupied.fs() / "providers_cache.json");
  EXPECT_FALSE(SaveCache(occupied.path(), kTwoProviders, "d", kNow));
  EXPECT_EQ(occupied.list(), std::vector<std::string>{"providers_cache.json"});
}

TEST(Store, ReloadReplacesTheSharedListWhole) {
  ScratchDir dir;
  reloadProviders(dir.path(), kNow);
  EXPECT_EQ(providerSource(), kSourceBaseline);
  EXPECT_EQ(providerCount(), BuiltinDataset().size());
  // Holds on to the list from before the reload. Replacing the shared list must leave this one
  // intact, as the size check after the next reload shows.
  const auto before = builtinProviders();

  dir.write("providers_cache.json", cacheFile(kNow - kHour));
  reloadProviders(dir.path(), kNow);
  EXPECT_EQ(providerSource(), kSourceServerCache);
  EXPECT_EQ(providerCount(), 2u);
  EXPECT_EQ(builtinProviders()->at(1).Name, "Cached Two");
  EXPECT_EQ(before->size(), BuiltinDataset().size()) << "a list handed out earlier is unchanged";

  // The cache was stamped one hour before kNow, so at this time it is seven days and one hour old
  // and expires without the file having changed.
  reloadProviders(dir.path(), kNow + kCacheMaxAgeMs);
  EXPECT_EQ(providerSource(), kSourceCacheExpired);
}

TEST(Store, ReadersKeepTheirListWhileReloadsReplaceIt) {
  ScratchDir fresh, empty;
  // The reloads in this test pass no time, so the stamp has to be close to the real clock for the
  // cache to count as fresh.
  fresh.write("providers_cache.json", cacheFile(nowMillis()));
  reloadProviders(empty.path());
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&stop] {
      while (!stop) {
        // Keeps the list alive for the whole loop even if a reload replaces it meanwhile. The sum
        // of name lengths reads every entry, so a list that was emptied or half filled would show.
        const auto list = builtinProviders();
        size_t names = 0;
        for (const Provider& p : *list) names += p.Name.size();
        EXPECT_GT(names, 0u);
        EXPECT_GT(providerCount(), 0u);
        EXPECT_FALSE(providerSource().empty());
      }
    });
  // Even rounds load the cache with two providers, odd rounds fall back to the built-in list, so
  // readers see the shared list change size again and again.
  for (int i = 0; i < 40; ++i) reloadProviders(i % 2 == 0 ? fresh.path() : empty.path());
  // The threads refer to the local flag, so they must be told to stop and be joined before it goes
  // out of scope.
  stop = true;
  for (auto& r : readers) r.join();
}

// Records what the store hands to the frame; queued work runs when the test says so.
struct Frame {
  std::vector<std::string> startup, appLog, errors;
  std::vector<std::function<void()>> queued;
  int refreshes = 0;
  // The hooks capture this, so the Frame has to outlive them and any work still in the queue.
  DatasetHooks hooks() {
    return DatasetHooks{[this](const std::string& l) { startup.push_back(l); },
                        [this](std::function<void()> f) { queued.push_back(std::move(f)); },
                        [this](const std::string& l) { appLog.push_back(l); }, [this] { ++refreshes; },
                        [this](std::string_view code, std::string_view detail, std::string_view context) {
                          // The context is put before the detail although it arrives last, which
                          // gives lines such as "TW-E405 save provider cache: empty provider set".
                          errors.push_back(std::string(code) + " " + std::string(context) + ": " + std::string(detail));
                        }};
  }
};

TEST(Store, DeliveriesWithoutUsableData) {
  struct Case {
    DatasetReply reply;
    std::string logLine;
  };
  // A network error wins over the body, as the second case shows with usable data. A reply without
  // an error whose providers are missing, null or an object logs ok, while a body that cannot be
  // parsed, is not an object or has a dataset of the wrong type logs TW-E303.
  const Case cases[] = {
      {{kNetworkTimeout, std::nullopt}, "provider data not refreshed: TW-E301"},
      {{kNetworkFailed, R"({"dataset":"d","providers":[{"id":1,"name":"x"}]})"},
       "provider data not refreshed: TW-E302"},
      {{"", std::nullopt}, "provider data not refreshed: ok"},
      {{"", R"({"dataset":"d"})"}, "provider data not refreshed: ok"},
      {{"", R"({"dataset":"d","providers":{"a":1}})"}, "provider data not refreshed: ok"},
      {{"", R"({"dataset":"d","providers":null})"}, "provider data not refreshed: ok"},
      {{"", "<html>busy</html>"}, "provider data not refreshed: TW-E303"},
      {{"", R"([{"id":1,"name":"x"}])"}, "provider data not refreshed: TW-E303"},
      {{"", R"({"dataset":7,"providers":[{"id":1,"name":"x"}]})"}, "provider data not refreshed: TW-E303"},
      {{"",
        R"({"dataset":"d","providers":[{"id":1,"name":)" + std::string(100000, '[') + std::string(100000, ']') + "}]}"},
       "provider data not refreshed: TW-E303"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Frame frame;
    EXPECT_EQ(ReceiveDataset(dir.path(), c.reply, frame.hooks()), DatasetOutcome::NotRefreshed);
    EXPECT_EQ(frame.startup, std::vector<std::string>{c.logLine});
    // Nothing may be queued or saved, so the list in use and any cache stay as they were.
    EXPECT_TRUE(frame.queued.empty());
    EXPECT_FALSE(dir.exists("providers_cache.json"));
  }
}

TEST(Store, AnEmptyDeliveredSetIsReportedAndNotSaved) {
  ScratchDir dir;
  reloadProviders(dir.path(), kNow);
  Frame frame;
  // An empty array is a list, so it passes the checks that stop null or an object and is refused
  // only at the save. That is why the outcome is SaveFailed and the message goes to the error hook
  // instead of the startup log.
  EXPECT_EQ(ReceiveDataset(dir.path(), {"", R"({"dataset":"d","providers":[]})"}, frame.hooks()),
            DatasetOutcome::SaveFailed);
  EXPECT_TRUE(frame.startup.empty());
  EXPECT_TRUE(frame.queued.empty());
  EXPECT_FALSE(dir.exists("providers_cache.json"));
  EXPECT_EQ(frame.errors, std::vector<std::string>{"TW-E405 save provider cache: empty provider set"});
  EXPECT_EQ(providerSource(), kSourceBaseline);
}

TEST(Store, ADeliveredSetIsSavedThenReloadedOnTheUIThread) {
  ScratchDir dir;
  reloadProviders(dir.path(), kNow);
  Frame frame;
  // The empty name has to be replaced by mx-providers in the cache, and the unknown key extra must
  // not make the reply unusable.
  const std::string body = R"({"dataset":"","providers":)" + std::string(kTwoProviders) + R"(,"extra":true})";
  EXPECT_EQ(ReceiveDataset(dir.path(), {"", body}, frame.hooks()), DatasetOutcome::Queued);
  EXPECT_NE(dir.read("providers_cache.json").find(R"("dataset":"mx-providers")"), std::string::npos);
  EXPECT_EQ(providerSource(), kSourceBaseline) << "nothing changes before the user-interface thread runs the work";
  ASSERT_EQ(frame.queued.size(), 1u);
  // Runs the queued work as the user-interface thread would: it reloads from the file saved above,
  // logs the new count of 2 and asks for one refresh.
  frame.queued[0]();
  EXPECT_EQ(providerSource(), kSourceServerCache);
  EXPECT_EQ(providerCount(), 2u);
  EXPECT_EQ(frame.appLog, std::vector<std::string>{"Provider rules updated: 2."});
  EXPECT_EQ(frame.refreshes, 1);
  EXPECT_TRUE(frame.startup.empty());
  EXPECT_TRUE(frame.errors.empty());
}

}  // namespace
}  // namespace mx
