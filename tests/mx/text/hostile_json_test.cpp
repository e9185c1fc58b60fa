// Every JSON reader of outside input against documents built to hurt: nesting far past any real file,
// and files far larger than any real one. Each gives its "damaged" outcome, never a crash.

#include <gtest/gtest.h>

#include <filesystem>

#include "mx/config/settings.h"
#include "mx/config/store.h"
#include "mx/dns/doh.h"
#include "mx/rules/custom.h"
#include "mx/text/json.h"
#include "platform/fs.h"
#include "support/test_files.h"

namespace mx {
namespace {

std::string nested(size_t depth, std::string_view open, std::string_view close) {
  std::string out;
  out.reserve(depth * (open.size() + close.size()));
  for (size_t i = 0; i < depth; ++i) out += open;
  for (size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(HostileJson, NestingPastTheLimitIsDamageInEveryReader) {
  for (const std::string& doc :
       {nested(200'000, "[", "]"), nested(200'000, "{\"a\":", "}"),
        "{\"customProviders\":" + nested(100'000, "[", "]") + "}",
        "{\"Status\":0,\"Answer\":" + nested(100'000, "[", "]") + "}",
        "{\"Status\":0,\"Answer\":[{\"type\":15,\"data\":" + nested(300'000, "[", "]") + "}]}"}) {
    EXPECT_FALSE(jsonDepthWithin(doc));
    EXPECT_FALSE(parseJSONBounded(doc));
    EXPECT_EQ(encodeSettings(DecodeSettings(doc)), encodeSettings(DefaultSettings()));
    EXPECT_FALSE(DecodeCache(doc).OK);
    const NormalizedProviders imported = NormalizeCustomProviders(doc);
    EXPECT_TRUE(imported.providers.empty());
    EXPECT_FALSE(decodeDoHJSON(doc));
  }
  // Just inside the limit still reads.
  EXPECT_TRUE(parseJSONBounded(nested(kMaxJSONDepth, "[", "]")));
}

TEST(HostileJson, FilesPastTheSizeLimitAreNotRead) {
  testing::ScratchDir tmp;
  for (const std::string name : {"settings.json", "providers_cache.json"}) {
    const std::string path = tmp.write(name, "{\"workers\": 3, \"v\": 1, \"providers\": [");
    std::filesystem::resize_file(testing::u8path(path), kMaxJSONFileBytes + 1);  // sparse: no disk used
    const auto read = platform::readWholeFile(path, kMaxJSONFileBytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read " + path + ": larger than " + std::to_string(kMaxJSONFileBytes) + " bytes");
  }
  EXPECT_EQ(LoadSettings(tmp.path()).Workers, DefaultSettings().Workers);
  EXPECT_FALSE(LoadCache(tmp.path()).OK);
}

}  // namespace
}  // namespace mx
