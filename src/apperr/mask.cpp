#include <re2/re2.h>

#include "apperr/apperr.h"

namespace apperr {

namespace {

struct MaskRule {
  RE2 re;
  const char* rewrite;
};

// Compiled once, on first use (safe from any thread); RE2 objects are safe to share between threads.
struct MaskRules {
  MaskRule keyShaped{RE2(R"(\b([A-Za-z0-9]{4})-([A-Za-z0-9]{4})-([A-Za-z0-9]{4})-([A-Za-z0-9]{4})\b)"),
                     R"(****-****-****-\4)"};
  MaskRule longHex{RE2(R"(\b[a-fA-F0-9]{32,}\b)"), "[hidden-hex]"};
  MaskRule secretPair{RE2(R"((?i)(secret|hmac|signature|token|password|passwd|pwd)(["']?\s*[:=]\s*["']?)[^\s"',}]+)"),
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
