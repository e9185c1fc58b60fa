// The text, CSV, TSV and paste readers and the byte decoding in front of them. The first byte picks the
// separator (or detection); the rest is the file. Every entry comes out trimmed and non-empty, a walk of
// the table's records with the preview's layout finds the same entries, and decoding gives valid UTF-8
// that decodes to itself.

#include "fuzz.h"
#include "mx/input/parse.h"
#include "mx/text/jsstr.h"
#include "mx/text/utf8.h"

namespace {

void checkEntries(const mx::Preview& p) {
  FUZZ_CHECK(p.Total == p.Emails.size());
  for (const std::string& e : p.Emails) FUZZ_CHECK(!e.empty() && mx::jsTrim(e) == e);
}

// As an annotated copy walks the table again: the data records' entries, in order, are the preview's.
void checkWalk(const mx::Preview& p, std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  mx::CSVRecords records(text, p.Separator);
  size_t at = 0;
  std::string_view record;
  for (size_t row = 0; records.Next(record); ++row) {
    if (row < p.FirstDataRow || p.HeaderRow == row) continue;
    for (const std::string& e : mx::CSVRowEntries(p, record)) FUZZ_CHECK(at < p.Emails.size() && p.Emails[at++] == e);
  }
  FUZZ_CHECK(at == p.Emails.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr char kSeps[] = {0, ',', '\t', ';', '|'};
  const char sep = kSeps[data[0] % sizeof kSeps];
  const std::string text = mx::decodeText(std::string(fuzz::text(data + 1, size - 1)));
  FUZZ_CHECK(mx::validUTF8(text));
  FUZZ_CHECK(mx::decodeText(text) == text);

  // Guessed, one named column, and several columns by name, letter and number with all address columns.
  const mx::ListChoice choices[] = {{}, {{"email"}, false, ""}, {{"B", "email", "3", "A"}, true, ""}};
  for (const mx::ListChoice& choice : choices) {
    const mx::Preview table = mx::ParseCSV(text, sep, choice);
    checkEntries(table);
    checkWalk(table, text);
  }
  checkEntries(mx::EmailsFromPaste(text));
  for (const std::string& line : mx::ParseTxt(text)) FUZZ_CHECK(!line.empty() && mx::jsTrim(line) == line);
  for (const std::string_view record : mx::csvRecords(text, sep == 0 ? ',' : sep)) {
    FUZZ_CHECK(record.data() >= text.data() && record.data() + record.size() <= text.data() + text.size());
  }
  return 0;
}
