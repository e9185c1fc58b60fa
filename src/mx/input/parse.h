#pragma once
// List readers for plain text, CSV, TSV and pasted text. They only cut cells and lines out of the input and trim them;
// whether a text is an address is decided later by the run. All functions are pure and keep no state, so all may run on
// any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"

namespace mx {

// What every list reader returns.
struct Preview {
  std::string Kind;                  // "txt", "csv", "xlsx" or "paste"
  std::vector<std::string> Columns;  // header cells of a table with a header row, else {"email"}
  std::string Guessed;               // the column whose cells were taken
  std::vector<std::string> Emails;   // trimmed, non-empty, in input order, not yet validated
  std::vector<std::string> Sheets;   // workbook sheet names; empty for other kinds
  std::string Sheet;                 // the workbook sheet read; empty for other kinds
  bool Headerless = false;           // a table read without a header row
  size_t Total = 0;                  // the number of Emails
};

// A one-column preview of kind ("txt" or "paste") holding the entries.
Preview singleColumn(std::string kind, std::vector<std::string> emails);

// Reads pasted text: a table when its first line mentions email and has a comma, else pieces cut at line
// breaks, commas and semicolons.
Preview EmailsFromPaste(std::string_view text);

// The lower-cased extension of the path's last component with its dot; ".txt" when there is none.
std::string SniffExt(std::string_view path);

// The non-empty trimmed lines of a text. A line of several addresses separated by commas or semicolons (or
// one that ends in a separator) gives each address; a display name before a bracketed address stays with
// it even when it holds a comma.
std::vector<std::string> ParseTxt(std::string_view text);

// Reads a table. sep 0 means: detect it from the first record. column may be empty (then it is guessed).
// A record ends at a line feed outside quotes, so a quoted field may hold line breaks (RFC 4180); a quote
// left open to the end of the text is taken for a stray one and closed by the end of its line.
Preview ParseCSV(std::string_view text, char sep, const std::string& column);

// The records of a table as ParseCSV cuts them, empty ones included, without the empty piece after a final
// line break; for readers that keep every row of a table (the annotated copies).
std::vector<std::string_view> csvRecords(std::string_view text);

// A header row's columns past this many are not read (nor offered): a hostile header line of millions of
// separators costs no more memory than the line itself. The same limit as a workbook's columns A to XFD.
inline constexpr size_t kMaxCSVColumns = 16384;

// The fields of one record; quoted stretches may hold the separator and line breaks, "" inside quotes is one
// quote. Fields are not trimmed. A line gives one field more than it has unquoted separators, up to
// maxFields (the fields after those are dropped).
std::vector<std::string> parseCSVLine(std::string_view line, char sep, size_t maxFields = SIZE_MAX);

// The most frequent of comma, tab, semicolon and vertical bar in the line (earlier wins ties; comma when
// there is none).
char detectSep(std::string_view line);

// True when the text holds "@" and, trimmed, no white space.
bool looksLikeEmail(std::string_view cell);

// The header cell naming the address column: a recognised name, else the first cell, else "".
std::string GuessColumn(const std::vector<std::string>& headers);

// The header cell that carries the most preferred recognised address column name (compared trimmed and
// lower-cased with jsLower; of two alike cells the later), or nullopt when none does.
std::optional<std::string> recognisedColumn(const std::vector<std::string>& headers);

// For a header without a recognised name: counts, column by column, the cells of the first kRows data rows
// that look like addresses (looksLikeEmail). Columns past the header's are not counted.
class AddressColumnVote {
 public:
  static constexpr size_t kRows = 100;

  explicit AddressColumnVote(size_t columns) : counts_(columns, 0) {}
  void Add(size_t col, std::string_view cell);
  // The column with the most address-like cells (the leftmost of equals); nullopt when none has one.
  std::optional<size_t> Best() const;

 private:
  std::vector<size_t> counts_;
};

// Bytes that begin with a UTF-16 byte-order mark are UTF-16 (the mark becomes the UTF-8 one, which the
// readers drop). Otherwise valid UTF-8 is unchanged, and every maximal run of invalid bytes becomes one U+FFFD.
std::string decodeText(std::string bytes);

}  // namespace mx
