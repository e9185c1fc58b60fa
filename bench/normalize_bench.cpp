// NormalizeEmail over a generated list of 1,000,000 entries shaped like real mailing lists: mostly plain
// ASCII addresses in mixed case, some with display names or mailto:, some international domains and a
// few percent invalid. Reports entries/s on one core and heap allocations per entry beside the share of
// results too long for the small-string buffer (the one allocation the result itself needs).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "mx/input/normalize.h"

namespace {

// Times mx::NormalizeEmail over a list generated from a fixed seed and counts heap allocations by
// replacing the global operator new. generatedList builds the list on first use, and both
// benchmarks share it, one taking all entries and the other the plain addresses. run first makes
// an untimed pass to gather facts about the results, then reads the counter before and after the
// timed loop, so that allocations made while generating or counting stay out of the figures.
size_t gAllocations = 0;  // single-threaded benchmark: a plain counter is enough

}  // namespace

// Replacing the global allocation functions is how the allocations are counted; GCC cannot see that the
// pair matches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  // Counts requests, not bytes, and frees do not lower it. The default array form of new calls
  // this function, so arrays are counted too.
  ++gAllocations;
  // malloc(0) may return null, which would look like a failure here, while operator new has to
  // return a non-null pointer even for size zero.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
// The sized form can be chosen by the compiler in place of the one above, so both must release
// with free to match the malloc.
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

constexpr size_t kEntries = 1'000'000;

// A small deterministic generator, so every run measures the same list.
struct Rng {
  // Must not be zero: the shifts and XORs below would then return zero forever. From a non-zero
  // state they never reach zero.
  uint64_t state = 0x9E3779B97F4A7C15u;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // n must be above zero. The modulo's bias is negligible for the small ranges used here.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }
};

const char* const kFirst[] = {"john", "mary",   "peter", "anna",  "li",     "mohammed", "sofia",     "lukas",    "emma",
                              "noah", "olivia", "james", "chloe", "daniel", "mia",      "alexander", "isabella", "jan"};
const char* const kLast[] = {"smith",  "mueller", "garcia", "rossi",     "nguyen",  "kowalski", "johnson", "brown",
                             "dubois", "silva",   "tanaka", "andersson", "oconnor", "van-dijk", "williams"};
const char* const kDomains[] = {"gmail.com",     "yahoo.com",        "outlook.com",     "hotmail.co.uk",
                                "gmx.de",        "web.de",           "icloud.com",      "aol.com",
                                "acme-corp.com", "example.org",      "mail.company.io", "university.edu",
                                "orange.fr",     "libero.it",        "protonmail.com",  "sales.bigshop.net",
                                "t-online.de",   "consulting.co.jp", "startup.ai",      "city.gov.au"};
const char* const kIntlDomains[] = {"bücher.de", "münchen.de", "例え.jp", "пример.рф", "café.fr", "straße.de"};
const char* const kInvalid[] = {
    "john.smith.gmail.com", "mary@@gmail.com", "peter smith@web.de", "anna@localhost",    "n/a", "li@-bad-.com",
    "@gmail.com",           "noah@",           "sofia@exa mple.com", "\xC3\xA9mile@x.fr", "",    "unknown"};

// Mixed case as lists have it: Capitalised, ALL CAPS or lower case.
std::string withCase(std::string s, Rng& rng) {
  const size_t style = rng.below(10);
  for (size_t i = 0; i < s.size(); ++i) {
    char& c = s[i];
    // The bytes of non-ASCII letters in UTF-8 fall outside a to z whether char is signed or not,
    // so international domains keep them unchanged.
    if (c < 'a' || c > 'z') continue;
    const bool wordStart = i == 0 || s[i - 1] == '.' || s[i - 1] == '@' || s[i - 1] == '_';
    if (style == 0 || (style < 5 && wordStart)) c = static_cast<char>(c - ('a' - 'A'));
  }
  return s;
}

std::string plainAddress(Rng& rng, const char* domain) {
  const std::string first = rng.pick(kFirst), last = rng.pick(kLast);
  std::string local;
  // For john and smith the five shapes are john.smith, jsmith, john_smith42, john+news and
  // john1987, with numbers from 0 to 99 and years from 1950 to 2009.
  switch (rng.below(5)) {
    case 0:
      local = first + "." + last;
      break;
    case 1:
      local = first.substr(0, 1) + last;
      break;
    case 2:
      local = first + "_" + last + std::to_string(rng.below(100));
      break;
    case 3:
      local = first + "+news";
      break;
    default:
      local = first + std::to_string(1950 + rng.below(60));
      break;
  }
  return withCase(local + "@" + domain, rng);
}

struct List {
  std::vector<std::string> all, plain;
};

const List& generatedList() {
  static const List list = [] {
    List l;
    Rng rng;
    l.all.reserve(kEntries);
    for (size_t i = 0; i < kEntries; ++i) {
      // Out of a hundred, 84 are plain, 5 have a display name, 3 a mailto: prefix, 4 an
      // international domain and 4 are invalid.
      const size_t kind = rng.below(100);
      if (kind < 84) {
        l.all.push_back(plainAddress(rng, rng.pick(kDomains)));
        l.plain.push_back(l.all.back());
      } else if (kind < 89) {
        l.all.push_back(withCase(std::string(rng.pick(kFirst)) + " " + rng.pick(kLast), rng) + " <" +
                        plainAddress(rng, rng.pick(kDomains)) + ">");
      } else if (kind < 92) {
        l.all.push_back("mailto:" + plainAddress(rng, rng.pick(kDomains)));
      } else if (kind < 96) {
        l.all.push_back(plainAddress(rng, rng.pick(kIntlDomains)));
      } else {
        l.all.push_back(rng.pick(kInvalid));
      }
    }
    return l;
  }();
  return list;
}

void run(benchmark::State& state, const std::vector<std::string>& entries) {
  size_t accepted = 0, longResults = 0;
  for (const auto& e : entries) {
    const std::string r = mx::NormalizeEmail(e);
    accepted += !r.empty();
    // The capacity of an empty string is the size of its built-in buffer, so a longer result needs
    // the heap.
    longResults += r.size() > std::string().capacity();
  }
  // Read after the pass above, whose allocations would otherwise be charged to the timed loop.
  const size_t before = gAllocations;
  for (auto _ : state) {
    for (const auto& e : entries) {
      std::string r = mx::NormalizeEmail(e);
      benchmark::DoNotOptimize(r);
    }
  }
  const double passes = static_cast<double>(state.iterations()) * static_cast<double>(entries.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * static_cast<int64_t>(entries.size())));
  state.counters["entries"] = static_cast<double>(entries.size());
  state.counters["accepted%"] = 100.0 * static_cast<double>(accepted) / static_cast<double>(entries.size());
  state.counters["allocs/entry"] = static_cast<double>(gAllocations - before) / passes;
  // The part of allocs/entry that the results themselves need. If that is 1.2 and this is 0.9, the
  // other 0.3 comes from temporary work.
  state.counters["resultAllocs/entry"] = static_cast<double>(longResults) / static_cast<double>(entries.size());
}

void BM_NormalizeEmail_List(benchmark::State& state) {
  run(state, generatedList().all);
}
BENCHMARK(BM_NormalizeEmail_List)->Unit(benchmark::kMillisecond);

void BM_NormalizeEmail_PlainASCII(benchmark::State& state) {
  run(state, generatedList().plain);
}
BENCHMARK(BM_NormalizeEmail_PlainASCII)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
