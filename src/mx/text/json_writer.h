#pragma once
// A small JSON writer for documents whose key order and number forms are fixed by the file formats:
// compact, or indented the way the export and settings files are laid out ({\n  "a": 1\n}, empty
// containers as {} and []). Texts go through quoteJSON, numbers are written in shortest fixed-point form.
//
// Not thread-safe; one writer builds one document. REQUIRES: calls form one well-nested value (a key
// before every object member, one top-level value).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mx/text/json.h"

namespace mx {

class JSONWriter {
 public:
  // indent 0 writes compact JSON; otherwise every level is indented by that many spaces.
  explicit JSONWriter(int indent = 0) : indent_(indent < 0 ? 0 : static_cast<size_t>(indent)) {}

  // OneLine: the container and everything in it is written compactly on the current line, also inside an
  // indented document (a long list that would otherwise take a line, and its indentation, per element).
  enum class Layout { Indented, OneLine };

  void beginObject(Layout layout = Layout::Indented);
  void endObject();
  void beginArray(Layout layout = Layout::Indented);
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
  void value(const JSON& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    bool object;
    size_t count;
  };
  void beforeValue();
  void newline(size_t depth);
  void open(char c, bool object, Layout layout);
  void close(char c);
  // Whether what comes next is written without line breaks.
  bool compact() const { return indent_ == 0 || oneLineFrom_ < stack_.size(); }

  size_t indent_;
  std::string out_;
  std::vector<Frame> stack_;
  size_t oneLineFrom_ = SIZE_MAX;  // the depth of the outermost open one-line container
  bool afterKey_ = false;
};

// JSON text of a parsed value as JSONWriter::value writes it; indent as for the JSONWriter constructor.
std::string writeJSON(const JSON& v, int indent = 0);

}  // namespace mx
