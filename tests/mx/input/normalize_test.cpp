/*
 * Checks how a raw list entry becomes a canonical address, from the lowest layer up: Punycode, the
 * hand-written scanners, the cutting out of a candidate, host conversion and finally
 * NormalizeEmail as a whole. The scanners are compared with RE2 patterns over every short text of
 * a small alphabet, and the host conversion with a table of WHATWG results plus a list of intended
 * departures. Failure is an empty optional in the lower layers but an empty string from
 * toASCIIDomain and NormalizeEmail. Most tests are tables, so a new case is usually just one more
 * row.
 */
#include "mx/input/normalize.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <fstream>
#include <string>
#include <vector>

#include "mx/input/host.h"
#include "mx/input/punycode.h"
#include "mx/text/json.h"
#include "mx/text/utf8.h"

namespace mx {
namespace {

// Lets the tables below give labels as code point numbers, the form in which the RFC lists them.
std::string utf8(std::initializer_list<char32_t> cps) {
  std::string out;
  for (const char32_t cp : cps) appendRune(out, cp);
  return out;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// ---- Punycode ----

TEST(PunycodeEncode, MatchesTheRfc3492SampleStrings) {
  // RFC 3492 section 7.1. Sample (I) is published with one digit in upper case as a mixed-case
  // annotation; digits are written in lower case here, basic code points keep their case.
  struct Case {
    const char* name;
    std::string label;
    std::string_view want;
  };
  // The expected texts are bare Punycode: the "xn--" prefix is not punycodeEncode's work. Basic
  // code points come first, then a hyphen, then the encoded rest. Without basic code points there
  // is no hyphen (sample A), and with nothing else the hyphen still closes the text (sample S).
  const Case cases[] = {
      {"A Arabic",
       utf8({0x0644, 0x064A, 0x0647, 0x0645, 0x0627, 0x0628, 0x062A, 0x0643, 0x0644, 0x0645, 0x0648, 0x0634, 0x0639,
             0x0631, 0x0628, 0x064A, 0x061F}),
       "egbpdaj6bu4bxfgehfvwxn"},
      {"B Chinese (simplified)", utf8({0x4ED6, 0x4EEC, 0x4E3A, 0x4EC0, 0x4E48, 0x4E0D, 0x8BF4, 0x4E2D, 0x6587}),
       "ihqwcrb4cv8a8dqg056pqjye"},
      {"C Chinese (traditional)", utf8({0x4ED6, 0x5011, 0x7232, 0x4EC0, 0x9EBD, 0x4E0D, 0x8AAA, 0x4E2D, 0x6587}),
       "ihqwctvzc91f659drss3x8bo0yb"},
      {"D Czech", utf8({0x0050, 0x0072, 0x006F, 0x010D, 0x0070, 0x0072, 0x006F, 0x0073, 0x0074, 0x011B, 0x006E,
                        0x0065, 0x006D, 0x006C, 0x0075, 0x0076, 0x00ED, 0x010D, 0x0065, 0x0073, 0x006B, 0x0079}),
       "Proprostnemluvesky-uyb24dma41a"},
      {"E Hebrew", utf8({0x05DC, 0x05DE, 0x05D4, 0x05D4, 0x05DD, 0x05E4, 0x05E9, 0x05D5, 0x05D8, 0x05DC, 0x05D0,
                         0x05DE, 0x05D3, 0x05D1, 0x05E8, 0x05D9, 0x05DD, 0x05E2, 0x05D1, 0x05E8, 0x05D9, 0x05EA}),
       "4dbcagdahymbxekheh6e0a7fei0b"},
      {"F Hindi", utf8({0x092F, 0x0939, 0x0932, 0x094B, 0x0917, 0x0939, 0x093F, 0x0928, 0x094D, 0x0926,
                        0x0940, 0x0915, 0x094D, 0x092F, 0x094B, 0x0902, 0x0928, 0x0939, 0x0940, 0x0902,
                        0x092C, 0x094B, 0x0932, 0x0938, 0x0915, 0x0924, 0x0947, 0x0939, 0x0948, 0x0902}),
       "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
      {"G Japanese",
       utf8({0x306A, 0x305C, 0x307F, 0x3093, 0x306A, 0x65E5, 0x672C, 0x8A9E, 0x3092, 0x8A71, 0x3057, 0x3066, 0x304F,
             0x308C, 0x306A, 0x3044, 0x306E, 0x304B}),
       "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
      {"H Korean",
       utf8({0xC138, 0xACC4, 0xC758, 0xBAA8, 0xB4E0, 0xC0AC, 0xB78C, 0xB4E4, 0xC774, 0xD55C, 0xAD6D, 0xC5B4,
             0xB97C, 0xC774, 0xD574, 0xD55C, 0xB2E4, 0xBA74, 0xC5BC, 0xB9C8, 0xB098, 0xC88B, 0xC744, 0xAE4C}),
       "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
      {"I Russian", utf8({0x043F, 0x043E, 0x0447, 0x0435, 0x043C, 0x0443, 0x0436, 0x0435, 0x043E, 0x043D,
                          0x0438, 0x043D, 0x0435, 0x0433, 0x043E, 0x0432, 0x043E, 0x0440, 0x044F, 0x0442,
                          0x043F, 0x043E, 0x0440, 0x0443, 0x0441, 0x0441, 0x043A, 0x0438}),
       "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
      {"J Spanish", utf8({0x0050, 0x006F, 0x0072, 0x0071, 0x0075, 0x00E9, 0x006E, 0x006F, 0x0070, 0x0075,
                          0x0065, 0x0064, 0x0065, 0x006E, 0x0073, 0x0069, 0x006D, 0x0070, 0x006C, 0x0065,
                          0x006D, 0x0065, 0x006E, 0x0074, 0x0065, 0x0068, 0x0061, 0x0062, 0x006C, 0x0061,
                          0x0072, 0x0065, 0x006E, 0x0045, 0x0073, 0x0070, 0x0061, 0x00F1, 0x006F, 0x006C}),
       "PorqunopuedensimplementehablarenEspaol-fmd56a"},
      {"K Vietnamese", utf8({0x0054, 0x1EA1, 0x0069, 0x0073, 0x0061, 0x006F, 0x0068, 0x1ECD, 0x006B, 0x0068, 0x00F4,
                             0x006E, 0x0067, 0x0074, 0x0068, 0x1EC3, 0x0063, 0x0068, 0x1EC9, 0x006E, 0x00F3, 0x0069,
                             0x0074, 0x0069, 0x1EBF, 0x006E, 0x0067, 0x0056, 0x0069, 0x1EC7, 0x0074}),
       "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
      {"L 3nen B gumi", utf8({0x0033, 0x5E74, 0x0042, 0x7D44, 0x91D1, 0x516B, 0x5148, 0x751F}),
       "3B-ww4c5e180e575a65lsy2b"},
      {"M -with-SUPER-MONKEYS",
       utf8({0x5B89, 0x5BA4, 0x5948, 0x7F8E, 0x6075, 0x002D, 0x0077, 0x0069, 0x0074, 0x0068, 0x002D, 0x0053,
             0x0055, 0x0050, 0x0045, 0x0052, 0x002D, 0x004D, 0x004F, 0x004E, 0x004B, 0x0045, 0x0059, 0x0053}),
       "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
      {"N Hello-Another-Way-",
       utf8({0x0048, 0x0065, 0x006C, 0x006C, 0x006F, 0x002D, 0x0041, 0x006E, 0x006F, 0x0074, 0x0068, 0x0065, 0x0072,
             0x002D, 0x0057, 0x0061, 0x0079, 0x002D, 0x305D, 0x308C, 0x305E, 0x308C, 0x306E, 0x5834, 0x6240}),
       "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
      {"O hitotsu yane no shita 2", utf8({0x3072, 0x3068, 0x3064, 0x5C4B, 0x6839, 0x306E, 0x4E0B, 0x0032}),
       "2-u9tlzr9756bt3uc0v"},
      {"P Maji de Koi suru 5 byou mae",
       utf8({0x004D, 0x0061, 0x006A, 0x0069, 0x3067, 0x004B, 0x006F, 0x0069, 0x3059, 0x308B, 0x0035, 0x79D2, 0x524D}),
       "MajiKoi5-783gue6qz075azm5e"},
      {"Q pafii de runba", utf8({0x30D1, 0x30D5, 0x30A3, 0x30FC, 0x0064, 0x0065, 0x30EB, 0x30F3, 0x30D0}),
       "de-jg4avhby1noc0d"},
      {"R sono supiido de", utf8({0x305D, 0x306E, 0x30B9, 0x30D4, 0x30FC, 0x30C9, 0x3067}), "d9juau41awczczp"},
      {"S -> $1.00 <-", "-> $1.00 <-", "-> $1.00 <--"},
  };
  for (const auto& c : cases) {
    const auto got = punycodeEncode(c.label);
    // The result is dereferenced next, so a failed encoding has to stop the test here.
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(PunycodeEncode, FailsWhenADeltaWouldPassTheLimit) {
  // The first delta is (0x10FFFF - 128) * (basic + 1): about 1.1e9 with 1000 basic code points, past
  // 2^31 - 1 with 2000.
  const std::string top = utf8({0x10FFFF});
  // In numbers: 1,113,983 * 1001 = 1,115,096,983 stays below 2,147,483,647, while 1,113,983 * 2001
  // = 2,229,079,983 passes it and has to be refused instead of wrapping around.
  EXPECT_TRUE(punycodeEncode(repeat("a", 1000) + top).has_value());
  EXPECT_FALSE(punycodeEncode(repeat("a", 2000) + top).has_value());
}

TEST(PunycodeEncode, ReadsEachInvalidByteAsOneReplacementCharacter) {
  EXPECT_EQ(punycodeEncode("\xFF"), "zn7c");
  // The second U+FFFD follows the first with a delta of 0, which is written as the digit "a";
  // hence "zn7c" grows to "zn7ca".
  EXPECT_EQ(punycodeEncode("\xFF\xFE"), "zn7ca");
  EXPECT_EQ(punycodeEncode("\xE3\x80"), "zn7ca");  // a cut sequence: two bytes, two U+FFFD
  // Nothing to encode is a success with an empty text, not a failure.
  EXPECT_EQ(punycodeEncode(""), "");
}

// ---- The fixed patterns ----

// The white-space set of the address rules, as an RE2 class body.
constexpr std::string_view kSpaceClass =
    "\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";

// Every text of up to maxLen characters over the alphabet.
std::vector<std::string> allTexts(const std::vector<std::string>& alphabet, size_t maxLen) {
  // Starts with the empty text, so the scanners are tried on that as well.
  std::vector<std::string> out{""};
  size_t begin = 0;
  for (size_t len = 1; len <= maxLen; ++len) {
    // The texts from begin to end are those of the previous length, and each is extended by every
    // character. The bound is fixed before the loop, as out grows inside it, and elements are
    // reached by index because growth may move them.
    const size_t end = out.size();
    for (size_t i = begin; i < end; ++i) {
      for (const auto& a : alphabet) out.push_back(out[i] + a);
    }
    begin = end;
  }
  return out;
}

// RE2 serves as the reference for the hand-written scanners. If an address rule changes, the
// pattern here and the scanner must change together.
TEST(AddressPatterns, ScannersAcceptExactlyWhatThePatternsAccept) {
  // A run of characters that are neither brackets, "@" nor white space; the angle pattern needs
  // one on each side of its "@".
  const std::string cls = "[^<>@" + std::string(kSpaceClass) + "]+";
  const RE2 angle("<(" + cls + "@" + cls + ")>");
  const RE2 local("[a-z0-9.!#$%&'*+/=?^_`{|}~-]+");
  // Starts and ends with a letter or digit, with hyphens only in between; the optional group lets
  // a single character pass. The pattern sets no length limit, so the limit of 63 has to be
  // checked elsewhere.
  const RE2 label("[a-z0-9](?:[a-z0-9-]*[a-z0-9])?");
  ASSERT_TRUE(angle.ok() && local.ok() && label.ok());

  // One of each kind that matters: the delimiters, a letter, ASCII and three-byte white space, and
  // a two-byte letter. With 8 characters and lengths up to 6 this makes 299,593 texts.
  const std::vector<std::string> angleAlphabet = {"<", ">", "@", "a", " ", "\xE3\x80\x80", "\xC3\xBC", "\t"};
  for (const auto& s : allTexts(angleAlphabet, 6)) {
    std::string want;
    // A partial match finds the leftmost occurrence that fits the entire pattern, and the scanner
    // has to pick the same one.
    const bool found = RE2::PartialMatch(s, angle, &want);
    const auto got = findAngleAddress(s);
    // ASSERT stops at the first difference; otherwise one mistake in the scanner could print
    // thousands of failures.
    ASSERT_EQ(got.has_value(), found) << s;
    if (found) {
      ASSERT_EQ(*got, want) << s;
    }
  }

  // Holds the ends of the letter and digit ranges, an upper-case letter, which both patterns
  // refuse, and characters allowed in a local part but not in a label. Up to length 4 this gives
  // 22,621 texts.
  const std::vector<std::string> nameAlphabet = {"a", "z", "0", "9", "-", ".", "_", "A", "`", "~", "@", "\xC3\xBC"};
  for (const auto& s : allTexts(nameAlphabet, 4)) {
    ASSERT_EQ(matchesLocalPart(s), RE2::FullMatch(s, local)) << s;
    ASSERT_EQ(matchesDomainLabel(s), RE2::FullMatch(s, label)) << s;
  }
  // Covers the punctuation that the alphabet above leaves out: the first text has the allowed
  // marks, the others each have one that is refused.
  for (const char* s : {"!#$%&'*+/=?^_`{|}~-.", "a b", "a\"b", "a(b)", "a,b", "a;b", "a:b", "a[b]", "a\\b"}) {
    EXPECT_EQ(matchesLocalPart(s), RE2::FullMatch(s, local)) << s;
  }
}

TEST(AddressPatterns, AngleRunsTakeInvalidBytesAsCharacters) {
  // Checked by hand, since the alphabets above form valid UTF-8 only.
  EXPECT_EQ(findAngleAddress("x <\xFF@\xFE> y"), "\xFF@\xFE");
  // The white space spoils the first pair of brackets, so the search must go on to the second. The
  // literal is split because the "b" would otherwise count as a further hex digit of the escape.
  EXPECT_EQ(findAngleAddress("<a\xE3\x80\x80"
                             "b@c> <d@e>"),
            "d@e");  // U+3000 is white space
}

// ---- Candidate extraction ----

TEST(ExtractEmailCandidate, CutsTheAddressOutOfTheRawText) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> want;
  };
  // The rows follow the steps in order: trim, drop "mailto:" in any case, take the first bracketed
  // address, strip one pair of equal quotes, trim again. An unclosed bracket or unequal quotes
  // leave the text as it is. Letter case is kept and validity is not judged here, so "mailto"
  // passes as a candidate.
  const Case cases[] = {
      {"  a@b.com \t", "a@b.com"},
      {"\xE3\x80\x80\xEF\xBB\xBF"
       "a@b.com\xC2\xA0",
       "a@b.com"},
      {"mailto:a@b.com", "a@b.com"},
      {"MailTo:  A@B.com ", "A@B.com"},
      {"mailto:", std::nullopt},
      {"mailto", "mailto"},
      {"John Doe <john@example.com>", "john@example.com"},
      {"<a@b.com>, <c@d.com>", "a@b.com"},
      {"x <a b@c.com> <d@e.com>", "d@e.com"},  // the leftmost occurrence of the pattern, not of "<"
      {"<a@b.com", "<a@b.com"},
      {"<@b.com>", "<@b.com>"},
      {"mailto:Ann <ann@x.org>", "ann@x.org"},
      {"\"a@b.com\"", "a@b.com"},
      {"'a@b.com'", "a@b.com"},
      {"\" a@b.com \"", "a@b.com"},
      {"\"\"a@b.com\"\"", "\"a@b.com\""},  // one pair only
      {"\"a@b.com'", "\"a@b.com'"},
      {"<\"a@b.com\">", "a@b.com"},  // brackets first, then quotes
      {"'", std::nullopt},
      {"\"", std::nullopt},
      {"''", std::nullopt},
      {"\" \"", std::nullopt},
      {"", std::nullopt},
      {" \xE2\x80\xA8 ", std::nullopt},
  };
  // Compares optionals, so an empty candidate in place of no candidate would count as a mismatch.
  for (const auto& c : cases) EXPECT_EQ(ExtractEmailCandidate(c.in), c.want) << c.in;
}

// ---- Host conversion ----

std::string fixturePath(const char* name) {
  // TARNWICK_FIXTURES is not defined here and has to name the directory of the fixtures.
  return std::string(TARNWICK_FIXTURES) + "/" + name;
}

TEST(ToASCIIDomain, AgreesWithTheWhatwgHostParser) {
  // Binary mode hands the bytes over as stored, with no conversion of line ends.
  std::ifstream in(fixturePath("whatwg_hosts.tsv"), std::ios::binary);
  ASSERT_TRUE(in) << "missing fixture";
  size_t cases = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank lines and lines that start with "#" are not cases.
    if (line.empty() || line[0] == '#') continue;
    // Two columns with a tab between them. Both hosts are JSON strings, so tabs and control
    // characters inside a host are escaped and can't be taken for the separator.
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const auto host = parseJSON(std::string_view(line).substr(0, tab));
    ASSERT_TRUE(host && host->is_string()) << line;
    const std::string_view column = std::string_view(line).substr(tab + 1);
    // Stays empty for FAIL, as toASCIIDomain reports a rejected host with an empty string.
    std::string want;
    if (column != "FAIL") {
      const auto hostname = parseJSON(column);
      ASSERT_TRUE(hostname && hostname->is_string()) << line;
      want = hostname->get<std::string>();
    }
    EXPECT_EQ(toASCIIDomain(host->get<std::string>()), want) << line;
    ++cases;
  }
  // A fixture with nothing but comments would otherwise pass without a single check.
  EXPECT_GT(cases, 0u);
}

TEST(ToASCIIDomain, DepartsFromTheUrlParserWhereOurRulesSaySo) {
  struct Case {
    const char* why;
    std::string in;
    std::string_view want;
  };
  // Rows where the result differs from the URL parser's or where a rule needs stating. Rejecting
  // is the usual outcome where the URL parser would repair the input, since a repaired host could
  // be another domain. Full-width letters and a separate combining mark are encoded as they stand,
  // so they don't give the same domain as their plain or composed forms. A hex number too large
  // for 64 bits is treated as an ordinary name.
  const Case cases[] = {
      {"xn-- labels are kept as written", "XN--A.com", "xn--a.com"},
      {"a bracketed IPv6 literal is rejected", "[::1]", ""},
      {"also with a port", "[::1]:25", ""},
      {"a hex number past 64 bits is no number", "a.0x1ffffffffffffffff", "a.0x1ffffffffffffffff"},
      {"tab is rejected, not removed", "a\tb.com", ""},
      {"line feed too", "a\nb.com", ""},
      {"no trimming", " a.com", ""},
      {"@ is a forbidden code point, not the end of credentials", "user@a.com", ""},
      {"slashes end the host", "//a.com", ""},
      {"no width mapping", "\xEF\xBD\x85\xEF\xBD\x98\xEF\xBD\x81\xEF\xBD\x8D\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x85.com",
       "xn--mi7chab1aes7c.com"},
      {"no composition",
       "bu\xCC\x88"
       "cher.de",
       "xn--bucher-xyd.de"},
      // Text lost in decoding is no domain: Punycode of U+FFFD would name another one.
      {"an invalid byte decoded from a percent escape", "a%FF.com", ""},
      {"raw invalid bytes", "\xFF\xFE.com", ""},
      {"a replacement character as written", "m\xEF\xBF\xBDller.de", ""},
      {"U+0130 lower-cases to i and a combining dot", "\xC4\xB0.com", "xn--i-9bb.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(toASCIIDomain(c.in), c.want) << c.why;
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  struct Case {
    std::string_view in, want;
  };
  // Decoding is a single pass: "%2541" gives "%41" and is not decoded again. A percent sign
  // without two hex digits stays as written, and the scan goes on right after it, so "%%41" gives
  // "%A". The row with "%00" states its length because a plain literal would end at the zero byte.
  const Case cases[] = {
      {"%41%4a%4A", "AJJ"},   {"%", "%"},     {"%4", "%4"},         {"a%4", "a%4"},
      {"%zz", "%zz"},         {"%%41", "%A"}, {"%2541", "%41"},     {"%FF", "\xFF"},
      {"%c3%bc", "\xC3\xBC"}, {"", ""},       {"%g1%1g", "%g1%1g"}, {"%00", std::string_view("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.in), c.want) << c.in;
}

TEST(IPv4Numbers, ReadTheThreeRadixesWithin64Bits) {
  struct Case {
    std::string_view in;
    std::optional<uint64_t> want;
  };
  // A "0x" prefix means hex, another leading zero octal, anything else decimal, so "010" is 8 and
  // "08" is no number. A bare "0x" counts as 0. For each radix the table has the largest 64-bit
  // value, which passes, and the next one, which is refused instead of wrapping around.
  const Case cases[] = {
      {"0", 0},
      {"0x", 0},
      {"0X1F", 31},
      {"010", 8},
      {"00", 0},
      {"08", std::nullopt},
      {"0x1g", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1 ", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"0xffffffffffffffff", UINT64_MAX},
      {"0x10000000000000000", std::nullopt},
      {"01777777777777777777777", UINT64_MAX},
      {"02000000000000000000000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIPv4Number(c.in), c.want) << c.in;

  struct EndCase {
    std::string_view in;
    bool want;
  };
  // Only the last label counts, after at most one trailing dot. Digits alone are enough, even if
  // their value is invalid or too large ("a.09", twenty nines), whereas a hex label has to be a
  // number within 64 bits. A host for which this is true can only be an IPv4 address, which is why
  // "example.123" is later rejected as a domain.
  const EndCase ends[] = {
      {"", false},
      {".", false},
      {"a.1", true},
      {"a.1.", true},
      {"a.1..", false},
      {"a.0x", true},
      {"a.0x1g", false},
      {"1.a", false},
      {"a.09", true},
      {"a.0x1ffffffffffffffff", false},
      {"1e1", false},
      {"0x.", true},
      {"a.99999999999999999999", true},
  };
  for (const auto& c : ends) EXPECT_EQ(endsInNumber(c.in), c.want) << c.in;

  // The last part fills all the bytes that are left: in "0x7f.1" the 1 stands for the lower three,
  // giving 127.0.0.1. One trailing dot is allowed, but no more than four parts.
  EXPECT_EQ(parseWhatwgIPv4("0x7f.1"), "127.0.0.1");
  EXPECT_EQ(parseWhatwgIPv4("1.2.3.4."), "1.2.3.4");
  EXPECT_EQ(parseWhatwgIPv4("1.2.3.4.5"), std::nullopt);
  EXPECT_EQ(parseWhatwgIPv4(""), std::nullopt);
  EXPECT_EQ(parseWhatwgIPv4("1.0x1ffffffffffffffff"), std::nullopt);
}

// ---- The whole normalisation ----

TEST(NormalizeEmail, AcceptsAndCanonicalisesOrRejects) {
  struct Case {
    std::string in;
    std::string_view want;
  };
  // An empty want means the entry is rejected. Some outcomes come from an earlier step than one
  // might expect: a query after the domain is dropped, yet a space or a second "@" inside it
  // rejects the entry first. Port, path and fragment go as well, but a port must be a number up to
  // 65535. 2130706433 is 127 * 2^24 + 1 and so becomes 127.0.0.1. Literals are split where a
  // letter after a hex escape would be read as part of it, and the last row gives its length to
  // keep the zero byte.
  const Case cases[] = {
      // white space, mailto:, display names, quotes
      {"  John.Doe@Example.COM  ", "john.doe@example.com"},
      {"\xE3\x80\x80\xEF\xBB\xBF"
       "a@b.com\xC2\xA0",
       "a@b.com"},
      {"a @b.com", ""},
      {"a@b .com", ""},
      {"a@b\xC2\xA0"
       "c.com",
       ""},
      {"a@b\xE2\x80\x83.com", ""},
      {"MAILTO:a@b.com", "a@b.com"},
      {"mailto:a@b.com?subject=Hi&body=x", "a@b.com"},
      {"mailto:a@b.com?subject=Hello World", ""},
      {"mailto:a@b.com?cc=c@d.com", ""},
      {"John Doe <John@Example.com>", "john@example.com"},
      {"<a@b.com>, <c@d.com>", "a@b.com"},
      {"\"a@b.com\"", "a@b.com"},
      {"'A@B.com'", "a@b.com"},
      {"'", ""},
      {"\"a@b\"@c.com", ""},
      {"\"\"a@b.com\"\"", ""},
      // local part
      {"User+Tag@b.com", "user+tag@b.com"},
      {".a..b.@c.com", ".a..b.@c.com"},
      {"!#$%&'*+/=?^_`{|}~-@b.com", "!#$%&'*+/=?^_`{|}~-@b.com"},
      {"\xC3\x84"
       "bc@b.com",
       ""},
      {"\xC4\xB0@b.com", ""},
      {"\xE2\x84\xAA"
       "ate@b.com",
       "kate@b.com"},  // the Kelvin sign lower-cases to an ASCII "k"
      {"\xFF"
       "a@b.com",
       ""},
      {"a(b)@c.com", ""},
      {"@b.com", ""},
      {"a@", ""},
      {"@", ""},
      {"a@@b.com", ""},
      {"", ""},
      // domain part
      {"a@b.com.", "a@b.com"},
      {"a@b.com...", "a@b.com"},
      {"a@com", ""},
      {"a@b..com", ""},
      {"a@.b.com", ""},
      {"a@...", ""},
      {"a@b\xE3\x80\x82"
       "com",
       "a@b.com"},
      {"a@b\xEF\xBC\x8E"
       "com",
       "a@b.com"},
      {"a@b\xEF\xBD\xA1"
       "com",
       "a@b.com"},
      // A trailing alternative full stop goes like a trailing ".", also mixed with them.
      {"a@b.com\xEF\xBD\xA1", "a@b.com"},
      {"a@b.com\xE3\x80\x82.\xEF\xBC\x8E", "a@b.com"},
      {"a@\xE3\x80\x82", ""},
      {"a@b\xC3\xBC"
       "cher.de",
       "a@xn--bcher-kva.de"},
      {"A@B\xC3\x9C"
       "CHER.DE",
       "a@xn--bcher-kva.de"},
      {"a@b.com:25", "a@b.com"},
      {"a@b.com:", "a@b.com"},
      {"a@b.com:65535", "a@b.com"},
      {"a@b.com:65536", ""},
      {"a@b.com:2a", ""},
      {"a@%62.com", "a@b.com"},
      {"a@%42.COM", "a@b.com"},
      {"a@b%20c.com", ""},
      {"a@b%25c.com", ""},
      {"a@b%40c.com", ""},
      {"a@0x7f.1", "a@127.0.0.1"},
      {"a@127.0.0.1", "a@127.0.0.1"},
      {"a@2130706433", "a@127.0.0.1"},
      {"a@1.2.3.256", ""},
      {"a@example.123", ""},
      {"a@example.0x1", ""},
      {"a@[127.0.0.1]", ""},
      {"a@[::1]", ""},
      {"a@-b.com", ""},
      {"a@b-.com", ""},
      {"a@b_c.com", ""},
      {"a@b-c.com", "a@b-c.com"},
      {"a@b.com/path", "a@b.com"},
      {"a@b.com#x", "a@b.com"},
      {"a@b.com\\x", "a@b.com"},
      {"a@xn--bcher-kva.de", "a@xn--bcher-kva.de"},
      {"a@\xFF.com", ""},
      {"a@m\xEF\xBF\xBDller-bau.de", ""},  // a German list read as UTF-8
      {std::string("a@b\0.com", 8), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeEmail(c.in), c.want) << c.in;
}

TEST(NormalizeEmail, EnforcesTheLengthLimits) {
  // The longest label allowed, and a shorter one that brings the address below to exactly 254.
  const std::string l63 = repeat("a", 63), l61 = repeat("c", 61);
  // Local part: 64 units, not 65.
  EXPECT_EQ(NormalizeEmail(repeat("x", 64) + "@b.com"), repeat("x", 64) + "@b.com");
  EXPECT_EQ(NormalizeEmail(repeat("x", 65) + "@b.com"), "");
  // Whole address: 254 units, not 255.
  const std::string at254 = repeat("x", 64) + "@" + l63 + "." + l63 + "." + l61;
  // 64 + 1 + 63 + 1 + 63 + 1 + 61 = 254; the checks below rest on this sum.
  ASSERT_EQ(at254.size(), 254u);
  EXPECT_EQ(NormalizeEmail(at254), at254);
  // The last label grows to 62 and the domain to 190, both within their own limits, so only the
  // limit on the whole address can reject this.
  EXPECT_EQ(NormalizeEmail(at254 + "c"), "");
  // Trailing dots count before they are dropped.
  EXPECT_EQ(NormalizeEmail(at254.substr(0, 253) + "."), at254.substr(0, 253));
  // 255 units as written, although dropping the dot would leave an address that fits.
  EXPECT_EQ(NormalizeEmail(at254 + "."), "");
  // Labels: 63 bytes, not 64.
  EXPECT_EQ(NormalizeEmail("a@" + l63 + ".com"), "a@" + l63 + ".com");
  EXPECT_EQ(NormalizeEmail("a@" + l63 + "a.com"), "");

  // The address is measured in UTF-16 units before conversion, and again once Punycode has lengthened
  // its domain, so that every result normalises to itself.
  const std::string u50 = repeat("\xC3\xBC", 50);
  const std::string wide = repeat("x", 58) + "@" + u50 + "." + l63 + "." + l63 + "." + repeat("c", 10);
  // 58 + 1 + 50 + 1 + 63 + 1 + 63 + 1 + 10 = 248 units; each "ü" is one unit though two bytes.
  ASSERT_EQ(utf16Length(wide), 248u);
  // Fifty times "ü" becomes 56 bytes: the first costs "tda" after the prefix, and each repeat adds
  // one "a". The address thus grows by 6, from 248 to 254.
  const std::string wideDomain = "xn--tda" + repeat("a", 49) + "." + l63 + "." + l63 + "." + repeat("c", 10);
  const std::string wideOut = repeat("x", 58) + "@" + wideDomain;
  ASSERT_EQ(wideOut.size(), 254u);
  EXPECT_EQ(NormalizeEmail(wide), wideOut);
  EXPECT_EQ(NormalizeEmail(wideOut), wideOut);
  // One more letter gives 249 units before conversion and 255 after it, so only the second
  // measurement can catch this.
  EXPECT_EQ(NormalizeEmail("x" + wide), "");
  // Converted, the domain has 31 * 8 + 5 = 253 bytes and just fits, but with "a@" the address
  // comes to 255.
  EXPECT_EQ(NormalizeEmail("a@" + repeat("\xC3\xBC.", 31) + "abcde"), "");
  // A character above U+FFFF: its Punycode form (8 bytes for this one) is what counts.
  const std::string astral = "\xF0\x9F\x98\x80";
  const std::string twoUnits = repeat("x", 58) + "@" + astral + "." + l63 + "." + l63 + "." + repeat("c", 58);
  // The emoji counts as two units here and as 8 bytes once converted, so this address also grows
  // by 6 to 254.
  ASSERT_EQ(utf16Length(twoUnits), 248u);
  EXPECT_EQ(NormalizeEmail(twoUnits).size(), 254u);
  EXPECT_EQ(NormalizeEmail("x" + twoUnits), "");

  // The converted domain: 253 bytes, not 254. Each "ü." grows to "xn--tda." (8 bytes).
  const std::string u31 = repeat("\xC3\xBC.", 31) + "de", u32 = repeat("\xC3\xBC.", 32) + "de";
  // 31 * 8 + 2 = 250 bytes after conversion, which passes; one more label makes 258, although the
  // input is still only 68 units long.
  EXPECT_EQ(NormalizeEmail("a@" + u31), "a@" + repeat("xn--tda.", 31) + "de");
  EXPECT_EQ(NormalizeEmail("a@" + u32), "");
}

TEST(NormalizeEmail, PlainAsciiAndUnicodePathsAgree) {
  // The Kelvin sign lower-cases to "k" and is one UTF-16 unit, so an entry that starts with it means the
  // same as one that starts with "k", but goes the Unicode way.
  const std::string kelvin = "\xE2\x84\xAA";
  // Each tail is put behind both spellings of "k". They cover accepted and rejected entries and
  // both sides of the length limits: with the first letter, 63 and 64 letters make local parts of
  // 64 and 65. The last two tails have to stay last, as the checks at the end find them by
  // position.
  const std::string tails[] = {
      "ate@b.com",
      "ATE@B.COM.",
      "ate@b.com:25",
      "ate@b.com:65536",
      "ate@0x7f.1",
      "ate@b..com",
      "ate @b.com",
      "ate@b.com x",
      "ate@b\tc.com",
      "ate@b%41.com",
      "ate@b_c.com",
      "ate@com",
      "ate@[::1]",
      "ate@b.com/x?y#z",
      "@b.com",
      "ate@",
      "ate@@b.com",
      "a(b)@c.com",
      "ate@" + repeat("a", 64) + ".com",
      repeat("x", 63) + "@b.com",
      repeat("x", 64) + "@b.com",
      "@" + repeat("a", 63) + "." + repeat("b", 63) + "." + repeat("c", 63) + "." + repeat("d", 60),
      "@" + repeat("a", 63) + "." + repeat("b", 63) + "." + repeat("c", 63) + "." + repeat("d", 61),
  };
  for (const auto& tail : tails) {
    EXPECT_EQ(NormalizeEmail(kelvin + tail), NormalizeEmail("k" + tail)) << tail;
  }
  // Agreement alone would also hold if both ways rejected everything, so a few results are fixed
  // here.
  EXPECT_EQ(NormalizeEmail(kelvin + "ATE@B.COM."), "kate@b.com");
  EXPECT_NE(NormalizeEmail(kelvin + tails[std::size(tails) - 2]), "");  // 254 units
  EXPECT_EQ(NormalizeEmail(kelvin + tails[std::size(tails) - 1]), "");  // 255 units
}

TEST(NormalizeEmail, GivesOneResultForTheSpellingsOfOneAddress) {
  // Each spelling takes a different route to the same result: letter case, "mailto:", a display
  // name, quotes, the ideographic and full-width full stops, a trailing dot, a port, a percent
  // escape and a query. An entry that missed its step would count as a second address.
  const char* spellings[] = {
      "Ann@Example.com",
      " mailto:ann@EXAMPLE.com ",
      "Ann Smith <ann@example.com>",
      "\"ann@example.com\"",
      "ann@example\xE3\x80\x82"
      "com",
      "ann@example.com.",
      "ann@example.com\xEF\xBC\x8E",
      "ann@example.com:25",
      "ann@ex%61mple.com",
      "ann@example.com?subject=x",
  };
  for (const char* s : spellings) EXPECT_EQ(NormalizeEmail(s), "ann@example.com") << s;
}

}  // namespace
}  // namespace mx
