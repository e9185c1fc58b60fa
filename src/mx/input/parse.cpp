#include "mx/input/parse.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "mx/input/table_layout.h"
#include "mx/text/jsstr.h"
#include "mx/text/utf8.h"

namespace mx {

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

// Address column names, most preferred first.
constexpr std::string_view kEmailColumns[] = {"email", "emails", "person_email", "email_address",
                                              "mail",  "e-mail", "e_mail"};

std::string_view dropBOM(std::string_view text) {
  if (text.size() >= kBOM.size() && text.substr(0, kBOM.size()) == kBOM) text.remove_prefix(kBOM.size());
  return text;
}

// Where the line that starts at from ends: at a line feed, at a carriage return and line feed, or at a
// carriage return that no line feed follows (as Excel for Mac ends its lines). Gives the end and sets
// next to the start of the next line (text.size() + 1 when this line is the last). nextLF caches the
// next line feed (SIZE_MAX: not looked for yet), so that a text of carriage returns alone is not scanned
// to its end for every line; from never decreases between calls with one cache.
size_t lineEnd(std::string_view text, size_t from, size_t& nextLF, size_t& next) {
  if (nextLF == SIZE_MAX || nextLF < from) {
    const void* hit = std::memchr(text.data() + from, '\n', text.size() - from);
    nextLF = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
  }
  const void* cr = std::memchr(text.data() + from, '\r', nextLF - from);
  if (cr) {
    const auto at = static_cast<size_t>(static_cast<const char*>(cr) - text.data());
    next = at + 1 == nextLF && nextLF < text.size() ? nextLF + 1 : at + 1;  // CR LF is one break
    return at;
  }
  next = nextLF + 1;
  return nextLF;
}

// Calls fn for every line, cut as lineEnd cuts them.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  size_t nextLF = SIZE_MAX, next = 0;
  for (size_t start = 0; start <= text.size(); start = next)
    fn(text.substr(start, lineEnd(text, start, nextLF, next) - start));
}

std::string_view firstNonEmptyLine(std::string_view text) {
  size_t nextLF = SIZE_MAX, next = 0;
  for (size_t start = 0; start < text.size(); start = next) {
    const size_t end = lineEnd(text, start, nextLF, next);
    if (end > start) return text.substr(start, end - start);
  }
  return {};
}

std::string_view firstLine(std::string_view text) {
  size_t nextLF = SIZE_MAX, next = 0;
  return text.substr(0, lineEnd(text, 0, nextLF, next));
}

// The one walk over a CSV record: a quote at the start of a field opens a quoted stretch, which may hold
// the separator and line breaks and in which "" is one quote; a quote anywhere else is an ordinary
// character (RFC 4180, as spreadsheets and Python's csv read it), so "Tom 5\" tall" stays one field and
// swallows nothing. After a quoted stretch closes, the rest of the field is copied as it stands. onChar
// gets each character of a field's text; onSep is called at each unquoted separator and ends the walk by
// returning false.
template <typename OnChar, typename OnSep>
void scanCSVLine(std::string_view line, char sep, OnChar&& onChar, OnSep&& onSep) {
  bool quoted = false, fieldStart = true;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        onChar(c);
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        onChar('"');
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == sep) {
      if (!onSep()) return;
      fieldStart = true;
    } else if (c == '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
    } else {
      onChar(c);
      fieldStart = false;
    }
  }
}

// Field number pos of a line, split exactly as parseCSVLine splits it. Lines without quotes, the common
// case, are cut in place; others go through the full split and the field lands in scratch.
bool csvFieldAt(std::string_view line, char sep, size_t pos, std::string& scratch, std::string_view& out) {
  // Up to the end of the wanted field, a line without quotes splits at every separator.
  const size_t firstQuote = line.find('"');
  size_t start = 0;
  bool cut = true;
  for (size_t i = 0; i < pos && cut; ++i) {
    const size_t at = line.find(sep, start);
    if (at == std::string_view::npos && firstQuote == std::string_view::npos) return false;
    cut = at < firstQuote;
    start = at + 1;
  }
  if (cut) {
    const size_t end = std::min(line.find(sep, start), line.size());
    if (end <= firstQuote || firstQuote == std::string_view::npos) {
      out = line.substr(start, end - start);
      return true;
    }
  }
  // The same walk as parseCSVLine, keeping only the wanted field.
  scratch.clear();
  size_t field = 0;
  scanCSVLine(
      line, sep,
      [&](char c) {
        if (field == pos) scratch.push_back(c);
      },
      [&] { return ++field <= pos; });
  if (field < pos) return false;
  out = scratch;
  return true;
}

void takeTrimmed(std::vector<std::string>& out, std::string_view field) {
  const std::string_view v = jsTrim(field);
  if (!v.empty()) out.emplace_back(v);
}

bool isPasteBreak(char c) {
  return c == '\r' || c == '\n' || c == ',' || c == ';';
}

// The length of a list separator at i: "," and ";" as mail programs write them, ":::" as contact exports
// join a contact's addresses; 0 for none.
size_t separatorAt(std::string_view text, size_t i) {
  if (text[i] == ',' || text[i] == ';') return 1;
  return text.substr(i, 3) == ":::" ? 3 : 0;
}

bool hasSeparator(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' || c == ';' || (c == ':' && separatorAt(text, i) > 0)) return true;
  }
  return false;
}

// Calls fn(start, end, next) for each piece of the text between list separators, next being where the
// following piece starts (text.size() + 1 after the last). Separators inside double quotes belong to the
// quoted text ("Ng, Bob" <b@y.com>, "odd,name"@x.com), a quote that no other follows being an ordinary
// character; once a piece's address has a query ("?" after its "@", as in a mailto: link), separators up
// to the next blank belong to the query.
template <typename Fn>
void forEachPiece(std::string_view text, Fn&& fn) {
  size_t start = 0;
  bool at = false, query = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (query) {
      query = c != ' ' && c != '\t';
      ++i;
      continue;
    }
    if (c == '"') {
      const size_t close = text.find('"', i + 1);
      i = close == std::string_view::npos ? i + 1 : close + 1;
      continue;
    }
    if (const size_t len = separatorAt(text, i)) {
      fn(start, i, i + len);
      start = i + len;
      i = start;
      at = false;
      continue;
    }
    query = at && c == '?';
    at = at || c == '@';
    ++i;
  }
  fn(start, text.size(), text.size() + 1);
}

// Takes every piece of the text between list separators, trimmed, when not empty.
void takePieces(std::vector<std::string>& out, std::string_view text) {
  forEachPiece(text, [&](size_t start, size_t end, size_t) { takeTrimmed(out, text.substr(start, end - start)); });
}

}  // namespace

Preview singleColumn(std::string kind, std::vector<std::string> emails) {
  Preview p;
  p.Kind = std::move(kind);
  p.Columns = {"email"};
  p.Guessed = "email";
  p.Emails = std::move(emails);
  p.Total = p.Emails.size();
  return p;
}

void AppendCellEntries(std::vector<std::string>& out, std::string_view text) {
  if (text.find('@') == std::string_view::npos || !hasSeparator(text)) {
    takeTrimmed(out, text);
    return;
  }
  size_t pending = 0;  // start of the pieces not taken yet
  forEachPiece(text, [&](size_t start, size_t end, size_t next) {
    const std::string_view piece = text.substr(start, end - start);
    const size_t at = piece.find('@');
    if (at == std::string_view::npos) return;
    if (piece.substr(0, at).find('<') != std::string_view::npos) {
      takeTrimmed(out, text.substr(pending, end - pending));  // with its display name
    } else {
      takePieces(out, text.substr(pending, start - pending));
      takeTrimmed(out, piece);
    }
    pending = next;
  });
  if (pending < text.size()) takePieces(out, text.substr(pending));
}

std::string SniffExt(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    const char c = path[i];
    if (c == '/' || c == '\\') break;
    if (c == '.') return unicodeLower(path.substr(i));
  }
  return ".txt";
}

namespace {

// validUTF8 with a word-at-a-time skip over ASCII stretches, the bulk of any list.
bool validUTF8Fast(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedRune r = decodeRune(s, i);
    if (!r.valid) return false;
    i += r.len;
  }
  return true;
}

// Whether text that is not valid UTF-8 is UTF-8 with a few damaged bytes rather than another encoding:
// it holds more valid multi-byte sequences than runs of invalid bytes. A Windows-1252 text holds next to
// none (an accented letter is one byte above 0x7F between ASCII ones), a damaged UTF-8 text many.
bool mostlyUTF8(std::string_view s) {
  size_t multiByte = 0, badRuns = 0;
  bool inBadRun = false;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      inBadRun = false;
      ++i;
      continue;
    }
    const DecodedRune r = decodeRune(s, i);
    if (r.valid) {
      ++multiByte;
    } else if (!inBadRun) {
      ++badRuns;
    }
    inBadRun = !r.valid;
    i += r.len;
  }
  return multiByte > badRuns;
}

}  // namespace

std::string decodeText(std::string bytes) {
  // Spreadsheets save "Unicode text" as UTF-16 behind a byte-order mark, which no UTF-8 text begins with.
  const std::string_view head = std::string_view(bytes).substr(0, 2);
  if (head == "\xFF\xFE" || head == "\xFE\xFF") return utf16ToUTF8(bytes, head == "\xFE\xFF");
  if (validUTF8Fast(bytes)) return bytes;
  // Excel on Western systems writes CSV files in Windows-1252; read as UTF-8, every accented letter would
  // be lost, and an address's domain would become another one.
  if (!mostlyUTF8(bytes)) return windows1252ToUTF8(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  bool inBadRun = false;
  for (size_t i = 0; i < bytes.size();) {
    const DecodedRune r = decodeRune(bytes, i);
    if (r.valid) {
      out.append(bytes, i, r.len);
      inBadRun = false;
    } else if (!inBadRun) {
      appendRune(out, kReplacementChar);
      inBadRun = true;
    }
    i += r.len;
  }
  return out;
}

std::vector<std::string> ParseTxt(std::string_view text) {
  std::vector<std::string> lines;
  forEachLine(text, [&](std::string_view line) { AppendCellEntries(lines, line); });
  return lines;
}

// As RFC 4180 reads one, a line break inside a quoted field belongs to the field (contact exports write
// notes with line breaks that way). A quoted field still open at the end of the text is a stray quote, not
// a field: that record is then its first line alone, as the line reader would cut it, so one stray quote
// never swallows the rest of the list. After such a scan to the end, every run of quotes that follows the
// stray one has an even length (an odd one would have closed it), so every later quoted field closes
// within its own run of quotes: the scan to the end happens at most once, and every byte is scanned at
// most twice.
CSVRecords::CSVRecords(std::string_view text, char sep) : text_(text), sep_(sep) {}

// Only the quotes matter: the scan goes from one to the next. A quote outside a quoted field opens one
// when it starts a field (the character before it is the separator, or it starts the record).
void CSVRecords::scan(size_t from, size_t to, ScanState& st) const {
  for (size_t i = from; i < to;) {
    const void* hit = std::memchr(text_.data() + i, '"', to - i);
    if (!hit) return;
    const auto at = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
    if (st.quoted) {
      const bool doubled = at + 1 < to && text_[at + 1] == '"';
      st.quoted = doubled;
      i = at + (doubled ? 2 : 1);
    } else {
      st.quoted = at == i ? st.fieldStart : text_[at - 1] == sep_;
      i = at + 1;
    }
    st.fieldStart = false;
  }
}

bool CSVRecords::Next(std::string_view& record) {
  if (start_ > text_.size()) return false;
  size_t next = 0;
  size_t end = lineEnd(text_, start_, nextLF_, next);
  const size_t firstEnd = end, firstNext = next;
  ScanState st;
  scan(start_, end, st);
  while (st.quoted && next <= text_.size()) {
    const size_t from = next;
    end = lineEnd(text_, from, nextLF_, next);
    scan(from, end, st);
  }
  if (st.quoted) {
    end = firstEnd, next = firstNext;
    nextLF_ = SIZE_MAX;  // it was looked for past the line the record ends at
  }
  record = text_.substr(start_, end - start_);
  start_ = next;
  return true;
}

std::vector<std::string_view> csvRecords(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  CSVRecords records(text, sep);
  for (std::string_view r; records.Next(r);) out.push_back(r);
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool looksTabSeparated(std::string_view text) {
  constexpr size_t kLines = 100;
  std::unordered_map<size_t, size_t> linesWith;  // tab count -> lines
  size_t lines = 0, nextLF = SIZE_MAX, next = 0;
  for (size_t start = 0; start < text.size() && lines < kLines; start = next) {
    const std::string_view line = text.substr(start, lineEnd(text, start, nextLF, next) - start);
    if (jsTrim(line).empty()) continue;
    ++lines;
    ++linesWith[static_cast<size_t>(std::count(line.begin(), line.end(), '\t'))];
  }
  return std::any_of(linesWith.begin(), linesWith.end(),
                     [&](const auto& tabs) { return tabs.first > 0 && tabs.second * 2 > lines; });
}

char detectSep(std::string_view line) {
  constexpr char kCandidates[] = {',', '\t', ';', '|'};
  size_t counts[4] = {};
  for (const char c : line) {
    for (size_t i = 0; i < 4; ++i) counts[i] += c == kCandidates[i];
  }
  char best = ',';
  size_t bestCount = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (counts[i] > bestCount) best = kCandidates[i], bestCount = counts[i];
  }
  return best;
}

std::vector<std::string> parseCSVLine(std::string_view line, char sep, size_t maxFields) {
  std::vector<std::string> fields;
  if (maxFields == 0) return fields;
  std::string field;
  bool cut = false;
  scanCSVLine(
      line, sep, [&](char c) { field.push_back(c); },
      [&] {
        fields.push_back(std::move(field));
        field.clear();
        cut = fields.size() == maxFields;
        return !cut;
      });
  if (!cut) fields.push_back(std::move(field));
  return fields;
}

bool looksLikeEmail(std::string_view cell) {
  if (cell.find('@') == std::string_view::npos) return false;
  const std::string_view t = jsTrim(cell);
  for (size_t i = 0; i < t.size();) {
    const DecodedRune r = decodeRune(t, i);
    if (r.valid && isJSSpace(r.cp)) return false;
    i += r.len;
  }
  return true;
}

std::optional<std::string> recognisedColumn(const std::vector<std::string>& headers) {
  std::unordered_map<std::string, const std::string*> byKey;
  for (const std::string& h : headers) byKey[jsLower(jsTrim(h))] = &h;
  for (const std::string_view name : kEmailColumns) {
    const auto it = byKey.find(std::string(name));
    if (it != byKey.end() && !it->second->empty()) return *it->second;
  }
  return std::nullopt;
}

std::string GuessColumn(const std::vector<std::string>& headers) {
  if (std::optional<std::string> named = recognisedColumn(headers)) return std::move(*named);
  return headers.empty() ? std::string() : headers.front();
}

namespace {

// Whether a record holds text beyond separators, quotes and blanks (",,," is a row of empty cells).
bool recordHasText(std::string_view record, char sep) {
  return std::any_of(record.begin(), record.end(),
                     [sep](char c) { return c != sep && c != '"' && c != ' ' && c != '\t' && c != '\r' && c != '\n'; });
}

// The entries of a data record into out (CSVRowEntries without a vector of its own per record).
void appendRecordEntries(std::vector<std::string>& out, const Preview& p, std::string_view record,
                         std::string& scratch) {
  // A table without a header read from its first column takes the whole record when that field is empty
  // and the record is not a row of empty cells.
  const bool wholeWhenEmpty = p.Headerless && p.ColumnPositions.size() == 1 && p.ColumnPositions[0] == 0;
  std::string_view field;
  for (const size_t pos : p.ColumnPositions) {
    const bool has = csvFieldAt(record, p.Separator, pos, scratch, field);
    if (wholeWhenEmpty && (!has || jsTrim(field).empty())) {
      if (recordHasText(record, p.Separator)) takeTrimmed(out, record);
    } else if (has) {
      AppendCellEntries(out, field);
    }
  }
}

}  // namespace

std::vector<std::string> CSVRowEntries(const Preview& p, std::string_view record) {
  std::vector<std::string> out;
  std::string scratch;
  appendRecordEntries(out, p, record, scratch);
  return out;
}

Preview ParseCSV(std::string_view text, char sep, const ListChoice& choice) {
  Preview p;
  p.Kind = "csv";
  text = dropBOM(text);
  if (sep == 0) sep = detectSep(firstNonEmptyLine(text));
  p.Separator = sep;

  // The first records decide the layout; they are kept (as views) to be read once it is known.
  CSVRecords records(text, sep);
  LayoutChooser chooser(TableFormat::kCSV, choice);
  std::vector<std::pair<size_t, std::string_view>> held;
  std::vector<CellText> cells;
  std::string_view record;
  size_t row = 0;
  bool decided = false, anyText = false;
  for (; !decided && records.Next(record); ++row) {
    // A record without text tells nothing of the layout, but one with quotes (",,", or a stray quote
    // before separators) may still give an entry, as a walk of the records takes it.
    const bool hasText = recordHasText(record, sep);
    if (hasText || record.find('"') != std::string_view::npos) held.emplace_back(row, record);
    if (!hasText) continue;
    anyText = true;
    const std::vector<std::string> fields = parseCSVLine(record, sep, kMaxCSVColumns);
    cells.clear();
    for (size_t i = 0; i < fields.size(); ++i) cells.push_back(CellText{i, fields[i]});
    decided = chooser.Add(row, row + 1, cells);
  }
  if (!anyText) return p;
  chooser.Decide(p);

  std::string scratch;
  const auto take = [&](size_t at, std::string_view r) {
    if (at >= p.FirstDataRow && p.HeaderRow != at && !r.empty()) appendRecordEntries(p.Emails, p, r, scratch);
  };
  for (const auto& [at, r] : held) take(at, r);
  for (; records.Next(record); ++row) take(row, record);
  p.Total = p.Emails.size();
  return p;
}

Preview ParseCSV(std::string_view text, char sep, const std::string& column) {
  ListChoice choice;
  if (!column.empty()) choice.Columns = {column};
  return ParseCSV(text, sep, choice);
}

Preview EmailsFromPaste(std::string_view text) {
  text = dropBOM(text);
  const std::string_view head = firstLine(text);
  if (head.find(',') != std::string_view::npos && jsLower(head).find("email") != std::string::npos) {
    Preview table = ParseCSV(text, 0, "");
    if (table.Total > 0) return table;
  }
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || isPasteBreak(text[i])) {
      if (i > start) takeTrimmed(pieces, text.substr(start, i - start));
      start = i + 1;
    }
  }
  return singleColumn("paste", std::move(pieces));
}

}  // namespace mx
