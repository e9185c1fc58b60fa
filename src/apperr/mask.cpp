#include <re2/re2.h>

#include "apperr/apperr.h"

namespace apperr {

namespace {

struct MaskRule {
  RE2 re;
  const char* rewrite;
};

RE2::Options latin1() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

// Compiled once, on first use (safe from any thread); RE2 objects are safe to share between threads.
struct MaskRules {
  MaskRule keyShaped{RE2(R"(\b([A-Za-z0-9]{4})-([A-Za-z0-9]{4})-([A-Za-z0-9]{4})-([A-Za-z0-9]{4})\b)"),
                     R"(****-****-****-\4)"};
  MaskRule longHex{RE2(R"(\b[a-fA-F0-9]{32,}\b)"), "[hidden-hex]"};
  // Matched on bytes (Latin-1), so that a value holding invalid UTF-8 is hidden whole: in UTF-8 mode no
  // character class matches an invalid byte and the rest of the value would stay visible. The two
  // non-ASCII letters that fold onto these names (LONG S onto s, KELVIN SIGN onto k) are spelled out.
  MaskRule secretPair{
      RE2(R"((?i)()"
          R"((?:s|(?-i:\xC5\xBF))ecret|hmac|(?:s|(?-i:\xC5\xBF))ignature|to(?:k|(?-i:\xE2\x84\xAA))en|)"
          R"(pa(?:s|(?-i:\xC5\xBF))(?:s|(?-i:\xC5\xBF))word|pa(?:s|(?-i:\xC5\xBF))(?:s|(?-i:\xC5\xBF))wd|pwd)"
          R"()(["']?\s*[:=]\s*["']?)[^\s"',}]+)",
          latin1()),
      R"(\1\2[hidden])"};
};

const MaskRules& rules() {
  static const MaskRules r;
  return r;
}

}  // namespace

std::string Mask(std::string_view text) {
  std::string out(text);
  const MaskRules& r = rules();
  for (const MaskRule* rule : {&r.keyShaped, &r.longHex, &r.secretPair})
    RE2::GlobalReplace(&out, rule->re, rule->rewrite);
  return out;
}

}  // namespace apperr
