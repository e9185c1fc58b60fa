#pragma once
// A streaming XML tokenizer over a byte source: elements and attributes by local name (any namespace
// prefix dropped), character data in pieces. Nothing of the document is kept beyond a few chunks.
// The source is read on a helper thread a few chunks ahead of the tokenizer; the handler runs on the
// calling thread. No state between calls.

#include <functional>
#include <optional>
#include <string_view>

#include "mx/error.h"

namespace mx {

// The attributes of one start tag. Valid only during the OnStart call.
class XMLAttrs {
 public:
  explicit XMLAttrs(const char** pairs) : pairs_(pairs) {}
  // The value of the last attribute with this local name.
  std::optional<std::string_view> Get(std::string_view local) const;
  // Calls fn(qualifiedName, value) for every attribute in document order.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (const char** a = pairs_; a && a[0]; a += 2) fn(a[0], a[1]);
  }

 private:
  const char** pairs_;
};

class XMLHandler {
 public:
  virtual ~XMLHandler() = default;
  virtual void OnStart(std::string_view local, const XMLAttrs& attrs) = 0;
  virtual void OnEnd(std::string_view local) = 0;
  virtual void OnText(std::string_view text) = 0;
};

// Reads up to cap bytes into buf; 0 at the end. Called from the helper thread only, one call at a time.
using ByteSource = std::function<Result<size_t>(char* buf, size_t cap)>;

// Feeds the whole source through the tokenizer. Returns the read or syntax error that stopped it, if any
// (an unfinished document at the end of the source is an error); what the handler saw before stays seen.
// what names the document in error texts.
std::optional<Error> streamXML(const ByteSource& source, XMLHandler& handler, std::string_view what);

// The part of a qualified name after its prefix.
std::string_view xmlLocalName(std::string_view qname);

}  // namespace mx
