#include "mx/input/xmlstream.h"

#include <expat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace mx {

namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr size_t kAheadChunks = 4;

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// The local part of a NUL-terminated qualified name, found in one pass (names are short; this runs for
// every tag and attribute of a worksheet).
std::string_view localOf(const char* qname) {
  const char* local = qname;
  const char* p = qname;
  for (; *p; ++p) {
    if (*p == ':') local = p + 1;
  }
  return std::string_view(local, static_cast<size_t>(p - local));
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  static_cast<XMLHandler*>(user)->OnStart(localOf(name), XMLAttrs(attrs));
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
  static_cast<XMLHandler*>(user)->OnEnd(localOf(name));
}

void XMLCALL onText(void* user, const XML_Char* s, int len) {
  static_cast<XMLHandler*>(user)->OnText(std::string_view(s, static_cast<size_t>(len)));
}

// Reads the source on a second thread a few chunks ahead, so that decompression overlaps tokenizing.
// The source is only ever called from that thread while the prefetcher lives.
class Prefetcher {
 public:
  explicit Prefetcher(const ByteSource& source) : source_(source) {
    for (auto& c : chunks_) c.data.resize(kChunk);
    try {
      thread_ = std::thread([this] { fill(); });
    } catch (const std::system_error&) {
      inline_ = true;  // no thread to be had: read in step with the tokenizer instead
    }
  }
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;
  ~Prefetcher() {
    if (inline_) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // The next chunk's bytes (empty at the end), valid until the next call; or the source's error.
  Result<std::string_view> Next() {
    if (inline_) {
      Chunk& c = chunks_[0];
      Result<size_t> got = source_(c.data.data(), c.data.size());
      if (!got) return std::unexpected(got.error());
      return std::string_view(c.data.data(), *got);
    }
    std::unique_lock<std::mutex> lock(mu_);
    if (taken_) {  // hand the previous chunk back
      ++head_;
      taken_ = false;
      cv_.notify_all();
    }
    cv_.wait(lock, [this] { return tail_ > head_; });
    Chunk& c = chunks_[head_ % kAheadChunks];
    if (c.err) return std::unexpected(*c.err);
    taken_ = true;
    return std::string_view(c.data.data(), c.used);
  }

 private:
  struct Chunk {
    std::vector<char> data;
    size_t used = 0;
    std::optional<Error> err;
  };

  void fill() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stop_ || tail_ - head_ < kAheadChunks; });
        if (stop_) return;
      }
      Chunk& c = chunks_[tail_ % kAheadChunks];  // not seen by the reader until tail_ moves
      Result<size_t> got = source_(c.data.data(), c.data.size());
      c.used = got ? *got : 0;
      c.err = got ? std::nullopt : std::optional<Error>(got.error());
      const bool last = !got || *got == 0;
      {
        std::lock_guard<std::mutex> lock(mu_);
        ++tail_;
      }
      cv_.notify_all();
      if (last) return;
    }
  }

  const ByteSource& source_;
  Chunk chunks_[kAheadChunks];
  std::mutex mu_;
  std::condition_variable cv_;
  size_t head_ = 0, tail_ = 0;  // chunks consumed / produced; guarded by mu_
  bool taken_ = false, stop_ = false;
  bool inline_ = false;
  std::thread thread_;
};

}  // namespace

std::string_view xmlLocalName(std::string_view qname) {
  const size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::optional<std::string_view> XMLAttrs::Get(std::string_view local) const {
  std::optional<std::string_view> found;
  for (const char** a = pairs_; a && a[0]; a += 2) {
    if (localOf(a[0]) == local) found = std::string_view(a[1]);
  }
  return found;
}

std::optional<Error> streamXML(const ByteSource& source, XMLHandler& handler, std::string_view what) {
  // Namespace processing stays off: names are matched by local name whatever their prefix, and an
  // undeclared prefix is not worth refusing a workbook for.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) return Error{"xml: out of memory"};
  XML_Parser p = parser.get();
  XML_SetUserData(p, &handler);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  Prefetcher ahead(source);
  for (;;) {
    Result<std::string_view> chunk = ahead.Next();
    if (!chunk) return chunk.error();
    const bool last = chunk->empty();
    if (XML_Parse(p, chunk->data(), static_cast<int>(chunk->size()), last) != XML_STATUS_OK) {
      return Error{"xml: " + std::string(what) + ": " + XML_ErrorString(XML_GetErrorCode(p)) + " at line " +
                   std::to_string(XML_GetCurrentLineNumber(p))};
    }
    if (last) return std::nullopt;
  }
}

}  // namespace mx
