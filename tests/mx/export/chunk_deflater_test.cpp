#include "mx/export/chunk_deflater.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mx {
namespace {

// The raw Deflate stream inflated in one go; empty with a failure when it is not one valid stream.
std::string inflateRaw(const std::string& packed, size_t expectedSize) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  std::string out(expectedSize + 1, '\0');  // one spare byte shows a stream that goes on too long
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

// Text that repeats at a distance (so the dictionary matters) mixed with stretches that do not compress.
std::string sample(size_t size) {
  std::string s;
  uint32_t x = 12345;
  while (s.size() < size) {
    s += "<row r=\"" + std::to_string(s.size()) + "\"><c t=\"inlineStr\"><is><t>user@example.org</t></is></c></row>";
    if (s.size() % 7 == 0) {
      for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>(x >> 24);
      }
    }
  }
  s.resize(size);
  return s;
}

struct packed {
  std::string bytes;
  DeflateSum sum;
};

// Compresses text cut at the given chunk sizes (the rest is the last chunk).
packed compress(const std::string& text, const std::vector<size_t>& cuts, unsigned threads) {
  packed out;
  ChunkDeflater d(Z_BEST_SPEED, threads, [&](std::string_view b) -> Result<void> {
    out.bytes.append(b);
    return {};
  });
  size_t at = 0;
  for (size_t n : cuts) {
    std::string chunk = text.substr(at, n);
    at += chunk.size();
    d.push(chunk);
    EXPECT_TRUE(chunk.empty());
  }
  std::string last = text.substr(at);
  auto sum = d.finish(last);
  EXPECT_TRUE(sum) << (sum ? "" : sum.error().message);
  if (sum) out.sum = *sum;
  return out;
}

TEST(ChunkDeflater, ChunksJoinIntoOneStreamWhateverTheThreads) {
  const std::string text = sample(5 * 1024 * 1024 + 77);
  const std::vector<size_t> large(5, 1024 * 1024);
  struct plan {
    const char* what;
    std::string text;
    std::vector<size_t> cuts;
  };
  const plan plans[] = {
      {"empty stream", "", {}},
      {"one chunk", text.substr(0, 100000), {}},
      {"an empty chunk in between and an empty last one", text.substr(0, 300000), {100000, 0, 200000}},
      {"chunks shorter than the window", text.substr(0, 200000), {10, 5000, 20000, 1, 30000, 40000}},
      {"many large chunks", text, large},
  };
  for (const plan& p : plans) {
    SCOPED_TRACE(p.what);
    const packed one = compress(p.text, p.cuts, 1);
    const packed many = compress(p.text, p.cuts, 4);
    EXPECT_EQ(one.bytes, many.bytes);
    EXPECT_EQ(many.sum.size, p.text.size());
    EXPECT_EQ(many.sum.crc, crc32_z(0, reinterpret_cast<const Bytef*>(p.text.data()), p.text.size()));
    EXPECT_TRUE(inflateRaw(many.bytes, p.text.size()) == p.text);
  }
}

TEST(ChunkDeflater, AFailedWriteIsReportedAndTheRestDropped) {
  const std::string text = sample(3 * 1024 * 1024);
  int writes = 0;
  ChunkDeflater d(Z_BEST_SPEED, 4, [&](std::string_view) -> Result<void> {
    if (++writes == 2) return fail("disk full");
    return {};
  });
  for (size_t at = 0; at < text.size(); at += 256 * 1024) {
    std::string chunk = text.substr(at, 256 * 1024);
    d.push(chunk);
  }
  std::string last;
  auto sum = d.finish(last);
  ASSERT_FALSE(sum);
  EXPECT_EQ(sum.error().message, "disk full");
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(d.zlibError(), 0);
  EXPECT_EQ(writes, 2);
}

TEST(ChunkDeflater, AnAbandonedStreamStopsItsWorkers) {
  const std::string text = sample(4 * 1024 * 1024);
  ChunkDeflater d(Z_BEST_SPEED, 3, [](std::string_view) -> Result<void> { return {}; });
  for (size_t at = 0; at < text.size(); at += 512 * 1024) {
    std::string chunk = text.substr(at, 512 * 1024);
    d.push(chunk);
  }
  // No finish: the destructor must join the workers with chunks still queued.
}

}  // namespace
}  // namespace mx
