#pragma once
// A small JSON writer for documents whose key order and number forms are fixed by the file formats:
// compact, or indented the way the export and settings files are laid out ({\n  "a": 1\n}, empty
// containers as {} and []). Texts go through quoteJson, numbers are written in shortest fixed-point form.
//
// Not thread-safe; one writer builds one document. REQUIRES: calls form one well-nested value (a key
// before every object member, one top-level value).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mx/text/json.h"

namespace mx {

class JsonWriter {
 public:
  // indent 0 writes compact JSON; otherwise every level is indented by that many spaces.
  explicit JsonWriter(int indent = 0) : indent_(indent < 0 ? 0 : static_cast<size_t>(indent)) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);

  void string(std::string_view s);
  // Shortest fixed-point form (1e21 gives a 1 and 21 zeros). Non-finite values cannot be JSON and are
  // written as null.
  void number(double v);
  void integer(int64_t v);
  void boolean(bool v);
  void null();
  // A value that is already JSON text, embedded with its literals unchanged (re-indented when indenting).
  // REQUIRES: json is one valid JSON value.
  void raw(std::string_view json);
  // A parsed value; object keys in stored order, integers exact, other numbers as number().
  void value(const Json& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    bool object;
    size_t count;
  };
  void beforeValue();
  void newline(size_t depth);
  void open(char c, bool object);
  void close(char c);

  size_t indent_;
  std::string out_;
  std::vector<Frame> stack_;
  bool afterKey_ = false;
};

// JSON text of a parsed value as JsonWriter::value writes it; indent as for the JsonWriter constructor.
std::string writeJson(const Json& v, int indent = 0);

}  // namespace mx
