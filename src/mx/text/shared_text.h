#pragma once
// An immutable text that many records hold at once: copying one copies a pointer, not the characters.
//
// A run keeps a classification record per domain, and most of its texts (the provider's name, category
// and colour, the rule that matched, the label) are the same for thousands of domains: held as shared
// texts they are stored once per rule instead of once per domain. Reads see a plain std::string.
// Thread-safety: like std::shared_ptr; the text itself never changes.

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace mx {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string_view s) : text_(s.empty() ? nullptr : std::make_shared<const std::string>(s)) {}
  SharedText(const std::string& s) : SharedText(std::string_view(s)) {}
  SharedText(const char* s) : SharedText(std::string_view(s)) {}

  const std::string& str() const { return text_ ? *text_ : none(); }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }

  bool empty() const { return !text_; }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_ || a.str() == b.str(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend std::string operator+(const std::string& a, const SharedText& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const SharedText& b) { return a + b.str(); }
  friend std::string operator+(const SharedText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const SharedText& a, const char* b) { return a.str() + b; }
  friend std::ostream& operator<<(std::ostream& os, const SharedText& t) { return os << t.str(); }

 private:
  static const std::string& none() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;  // null for the empty text
};

}  // namespace mx
