// The custom rule normaliser's steps: the editor's one-pattern-per-line text, a loose JSON pattern list,
// and the clean-up. The editor form reads back as the patterns it was written from, and cleaning twice
// changes nothing.

#include <string>
#include <vector>

#include "fuzz.h"
#include "mx/rules/custom.h"

namespace {

bool same(const std::vector<mx::Pattern>& a, const std::vector<mx::Pattern>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Pattern != b[i].Pattern || a[i].Match != b[i].Match) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::string_view kDefaults[] = {mx::kMatchEndsWith, mx::kMatchContains, mx::kMatchExact, mx::kMatchRegex};
  const std::string_view def = kDefaults[data[0] % 4];
  const std::string_view text = fuzz::text(data + 1, size - 1);

  const std::vector<mx::Pattern> typed = mx::cleanPatterns(mx::ParsePatterns(text, def), def);
  FUZZ_CHECK(same(mx::cleanPatterns(mx::ParsePatterns(mx::FormatPatterns(typed, def), def), def), typed));

  const std::vector<mx::Pattern> loose = mx::cleanPatterns(mx::loosePatterns(text), def);
  FUZZ_CHECK(same(mx::cleanPatterns(loose, def), loose));
  return 0;
}
