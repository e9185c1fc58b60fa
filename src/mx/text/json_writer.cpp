/*
 * Builds JSON text by appending to one string while a stack of open containers tracks where
 * separators belong. Every key and value first goes through beforeValue, which writes the comma
 * and line break its position calls for, and then appends its own token. Container ends go through
 * close, which drops the stack entry again. A parsed document is walked recursively through the
 * same calls an outside caller makes, while raw takes finished JSON text and redoes only its
 * spacing.
 */
#include "mx/text/json_writer.h"

#include <cmath>

namespace mx {

void JSONWriter::newline(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * indent_, ' ');
}

// A value after a key gets no separator, because key already passed through here and took the
// comma and line break for the whole member. A member therefore counts once in its frame.
void JSONWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (f.count++ > 0) out_.push_back(',');
  if (!compact()) newline(stack_.size());
}

void JSONWriter::open(char c, bool object, Layout layout) {
  beforeValue();
  out_.push_back(c);
  // The depth is taken before the push: a one-line container opened at depth 2 records 2, and
  // compact() holds while the stack is deeper. One nested inside it must not overwrite the mark,
  // or closing it would end one-line mode too early.
  if (layout == Layout::OneLine && oneLineFrom_ == SIZE_MAX) oneLineFrom_ = stack_.size();
  stack_.push_back({object, 0});
}

void JSONWriter::close(char c) {
  if (stack_.empty()) return;
  const bool hadMembers = stack_.back().count > 0;
  // Decided before the pop. Afterwards compact() would answer for the parent, and a one-line list
  // in an indented object would get a line break before its bracket.
  const bool lineBreak = hadMembers && !compact();
  stack_.pop_back();
  if (oneLineFrom_ == stack_.size()) oneLineFrom_ = SIZE_MAX;
  if (lineBreak) newline(stack_.size());
  out_.push_back(c);
}

void JSONWriter::beginObject(Layout layout) {
  open('{', true, layout);
}
void JSONWriter::endObject() {
  close('}');
}
void JSONWriter::beginArray(Layout layout) {
  open('[', false, layout);
}
void JSONWriter::endArray() {
  close(']');
}

void JSONWriter::key(std::string_view k) {
  beforeValue();
  out_ += quoteJSON(k);
  out_ += compact() ? ":" : ": ";
  afterKey_ = true;
}

void JSONWriter::string(std::string_view s) {
  beforeValue();
  out_ += quoteJSON(s);
}

void JSONWriter::number(double v) {
  beforeValue();
  out_ += std::isfinite(v) ? formatFixed(v) : "null";
}

void JSONWriter::integer(int64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void JSONWriter::boolean(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
}

void JSONWriter::null() {
  beforeValue();
  out_ += "null";
}

void JSONWriter::raw(std::string_view json) {
  beforeValue();
  // Copy the literals byte for byte and only redo the white space between tokens.
  const bool indented = !compact();
  // Starting from the writer's own depth lines the text up with its surroundings: with indent 2
  // and one container open, the members of an embedded object get 4 spaces and its closing brace
  // 2.
  size_t depth = stack_.size();
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      case '"': {
        // Strings are copied whole so that blanks, commas and brackets inside them stay untouched.
        // A backslash skips two characters, so an escaped quote does not end the string.
        const size_t start = i++;
        while (i < json.size() && json[i] != '"') i += json[i] == '\\' ? size_t{2} : size_t{1};
        out_.append(json.substr(start, i + 1 - start));
        break;
      }
      case '{':
      case '[': {
        out_.push_back(c);
        // Looking past white space lets an empty container such as [ ] come out as [] without a
        // line break; depth stays as it was because both brackets are consumed here.
        size_t j = i + 1;
        while (j < json.size() && (json[j] == ' ' || json[j] == '\t' || json[j] == '\n' || json[j] == '\r')) ++j;
        if (j < json.size() && (json[j] == '}' || json[j] == ']')) {
          out_.push_back(json[j]);
          i = j;
        } else {
          ++depth;
          if (indented) newline(depth);
        }
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;
        if (indented) newline(depth);
        out_.push_back(c);
        break;
      case ',':
        out_.push_back(',');
        if (indented) newline(depth);
        break;
      case ':':
        out_ += indented ? ": " : ":";
        break;
      default:
        out_.push_back(c);
        break;
    }
  }
}

void JSONWriter::value(const JSON& v) {
  switch (v.type()) {
    case JSON::value_t::null:
      null();
      return;
    case JSON::value_t::boolean:
      boolean(v.get<bool>());
      return;
    case JSON::value_t::number_integer:
      integer(v.get<int64_t>());
      return;
    case JSON::value_t::number_unsigned:
      // Written directly, since values above the int64_t maximum, such as 18446744073709551615, do
      // not fit integer().
      beforeValue();
      out_ += std::to_string(v.get<uint64_t>());
      return;
    case JSON::value_t::number_float:
      number(v.get<double>());
      return;
    case JSON::value_t::string:
      string(v.get_ref<const std::string&>());
      return;
    case JSON::value_t::array:
      beginArray();
      for (const auto& e : v) value(e);
      endArray();
      return;
    case JSON::value_t::object:
      beginObject();
      for (const auto& [k, e] : v.items()) {
        key(k);
        value(e);
      }
      endObject();
      return;
    default:
      null();  // binary and discarded values do not occur in parsed documents
      return;
  }
}

std::string writeJSON(const JSON& v, int indent) {
  JSONWriter w(indent);
  w.value(v);
  return w.take();
}

}  // namespace mx
