// Every file call of a settings save and of a provider-cache save made to fail in turn: the save reports
// it, and the file is the old one or the new one, whole, with no temporary file left beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "mx/config/settings.h"
#include "mx/config/store.h"
#include "support/faults.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::FaultAt;
using testing::readFile;
using testing::ScratchDir;

// One kind of save under test: path names the file it must produce, and save writes content that
// differs by generation, so old and new bytes can be told apart.
struct SavedFile {
  const char* what;
  std::function<std::string(std::string_view dir)> path;
  std::function<Result<void>(std::string_view dir, int generation)> save;
};

Settings generation(int g) {
  Settings s = DefaultSettings();
  // Generation 1 therefore has 4 workers, the value the last check of the test looks for.
  s.Workers = 3 + g;
  s.DNSServers = {"192.0.2." + std::to_string(g)};
  s.CustomProviders = {Provider{textID("c-" + std::to_string(g)),
                                "Mine " + std::to_string(g),
                                "self-hosted",
                                "#123456",
                                std::nullopt,
                                {{"mine.example", "exact"}},
                                {},
                                std::string(5000, 'n')}};
  return s;
}

std::string providersOf(int g) {
  return R"([{"id":)" + std::to_string(g) +
         R"(,"name":"P","category":"business","domains":[],"mxPatterns":[{"pattern":"mx)" + std::string(3000, 'x') +
         R"(.example","match":"ends-with"}]}])";
}

// The list includes the saved file itself, so a size of 1 means that nothing was left beside it.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(testing::u8path(dir)))
    names.push_back(testing::utf8(e.path().filename()));
  return names;
}

TEST(SaveFaults, EveryFailingCallLeavesTheOldFileOrTheNewOne) {
  const SavedFile files[] = {
      {"settings", [](std::string_view dir) { return settingsPath(dir); },
       [](std::string_view dir, int g) -> Result<void> {
         // SaveSettings returns the stored record; dropping it gives both saves the same
         // Result<void> shape.
         auto r = SaveSettings(dir, generation(g));
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"provider cache", [](std::string_view dir) { return cachePath(dir); },
       [](std::string_view dir, int g) { return SaveCache(dir, providersOf(g), "mx-providers", 1000 + g); }},
  };
  for (const SavedFile& f : files) {
    ScratchDir tmp;
    const std::string dir = tmp.path();
    ASSERT_TRUE(f.save(dir, 1)) << f.what;
    const std::string oldBytes = readFile(f.path(dir));
    size_t calls;
    {
      // With 0 no call fails: this run just counts the file calls of one whole save, which sets
      // the bound of the loop below.
      FaultAt counting(0);
      ASSERT_TRUE(f.save(dir, 2)) << f.what;
      calls = counting.calls();
    }
    const std::string newBytes = readFile(f.path(dir));
    ASSERT_NE(oldBytes, newBytes);
    // If the counter saw no calls, the loop below would run zero times and the test would pass
    // without checking a failure.
    ASSERT_GE(calls, 5u) << f.what;
    for (size_t n = 1; n <= calls; ++n) {
      // Puts generation 1 back before the fault is armed, so each round starts from the same old
      // file.
      ASSERT_TRUE(f.save(dir, 1));
      FaultAt fault(n);
      const auto r = f.save(dir, 2);
      // Ends the fault before the checks below do their own reading of files. The path of the
      // failed call stays available, and the error message has to name it.
      fault.release();
      ASSERT_FALSE(r) << f.what << ", call " << n;
      EXPECT_NE(r.error().message.find(fault.path()), std::string::npos) << r.error().message;
      EXPECT_EQ(readFile(f.path(dir)), oldBytes) << f.what << ", call " << n;
      EXPECT_EQ(leftovers(dir).size(), 1u) << f.what << ", call " << n;
    }
  }
  // What a failed save left reads back as the settings saved before it.
  ScratchDir tmp;
  ASSERT_TRUE(SaveSettings(tmp.path(), generation(1)));
  {
    FaultAt fault(2);  // the write of the new file
    EXPECT_FALSE(SaveSettings(tmp.path(), generation(2)));
  }
  // 3 + 1 = 4 is generation 1; generation 2 would give 5.
  EXPECT_EQ(LoadSettings(tmp.path()).Workers, 4);
}

}  // namespace
}  // namespace mx
