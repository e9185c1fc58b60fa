#pragma once
// List readers for plain text, CSV, TSV and pasted text. They only cut cells and lines out of the input and trim them;
// whether a text is an address is decided later by the run. All functions are pure and keep no state, so all may run on
// any thread; a CSVRecords belongs to one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"

namespace mx {

// What every list reader returns.
//
// The layout fields say how a table (Kind "csv" or "xlsx") was read, so that a program that walks the same
// table again row by row (an annotated copy) finds the same header and the same entries without reading
// the file in another way: rows are counted from 0 as the readers walk them, a CSV text's records as
// CSVRecords cuts them (empty ones included), a sheet's rows as forEachSheetRow hands them (xlsx_sheet.h;
// a sheet may leave row numbers out, so this index can be below the number the sheet shows). A row at
// FirstDataRow or later that is not HeaderRow is a data row; CSVRowEntries and SheetRowEntries give its
// entries, in the order they stand in Emails. For other kinds the layout fields keep their defaults.
struct Preview {
  std::string Kind;                  // "txt", "csv", "xlsx" or "paste"
  std::vector<std::string> Columns;  // header cells of a table with a header row, else {"email"}
  std::string Guessed;               // the column whose cells were taken
  std::vector<std::string> Emails;   // trimmed, non-empty, in input order, not yet validated
  std::vector<std::string> Sheets;   // workbook sheet names; empty for other kinds
  std::string Sheet;                 // the workbook sheet read; empty for other kinds
  bool Headerless = false;           // a table read without a header row
  size_t Total = 0;                  // the number of Emails

  char Separator = 0;                   // the separator a CSV or TSV table was split at
  std::optional<size_t> HeaderRow;      // the row taken as the header; nullopt when headerless
  size_t HeaderRowNumber = 0;           // that row as a spreadsheet numbers it (from 1); 0 without one
  size_t FirstDataRow = 0;              // the rows before it give no entries
  std::vector<size_t> ColumnPositions;  // the columns whose cells were taken, from 0, in reading order
  // The columns that hold addresses: the one guessed, and those most of whose first cells with text hold
  // one ("E-mail Address" and "E-mail 2 Address"). More than one: a choice of all of them is worth offering.
  std::vector<size_t> AddressColumns;
  std::vector<std::string> UnknownColumns;  // chosen columns the table does not have, as given
};

// Which columns of a table, and which sheet of a workbook, a reader takes.
struct ListChoice {
  // Columns by header name, by letter ("C") or by number from 1 ("3"), read in this order; a name wins
  // over a letter or number it spells. Empty: the address column is guessed.
  std::vector<std::string> Columns;
  bool AllAddressColumns = false;  // also read every column of Preview::AddressColumns
  std::string Sheet;               // empty: the first sheet
};

// A one-column preview of kind ("txt" or "paste") holding the entries.
Preview singleColumn(std::string kind, std::vector<std::string> emails);

// Reads pasted text: a table when its first line mentions email and has a comma, else pieces cut at line
// breaks, commas and semicolons.
Preview EmailsFromPaste(std::string_view text);

// The lower-cased extension of the path's last component with its dot; ".txt" when there is none.
std::string SniffExt(std::string_view path);

// The non-empty trimmed lines of a text, each cut into entries as AppendCellEntries cuts a cell.
std::vector<std::string> ParseTxt(std::string_view text);

// Appends the entries of one line or cell, trimmed and non-empty. Text that holds addresses separated by
// commas, semicolons or ":::" (as mail programs copy address fields, "ann@x.com; bob@y.com;", and as
// contact exports join a contact's addresses) gives one entry per piece; but pieces without "@" before a
// bracketed address are its display name cut at a comma ("Lee, Ann <ann@x.com>") and stay with it, text in
// double quotes is not cut ("odd,name"@x.com), nor the query of an address ("mailto:ed@f.test?subject=a,b")
// up to the next blank. Text without "@" stays whole.
void AppendCellEntries(std::vector<std::string>& out, std::string_view text);

// Reads a table. sep 0 means: detect it from the first line. Records are cut as CSVRecords cuts them, so
// a quoted field may hold line breaks (RFC 4180); the header and the columns are chosen as
// table_layout.h says, and each cell is cut into entries by AppendCellEntries.
Preview ParseCSV(std::string_view text, char sep, const ListChoice& choice);
// The same with at most one chosen column (empty: guessed).
Preview ParseCSV(std::string_view text, char sep, const std::string& column);

// The records of a CSV text one at a time, as ParseCSV cuts them: a record ends at a line break (a line
// feed, a carriage return and line feed, or a carriage return alone) outside a quoted field; a quote opens
// a quoted field only at the start of a field (after sep or at the start of the record). A quoted field
// left open to the end of the text is a stray quote, and its record is its first line alone. Empty records
// are handed over too, so that counting the calls of Next numbers the rows as Preview's layout fields do.
// A copy reads on independently. REQUIRES: text (given without its byte-order mark, as ParseCSV drops it)
// outlives the reader.
class CSVRecords {
 public:
  CSVRecords(std::string_view text, char sep);
  // The next record, valid as long as the text; false at the end.
  bool Next(std::string_view& record);

 private:
  struct ScanState {
    bool quoted = false, fieldStart = true;
  };
  void scan(size_t from, size_t to, ScanState& st) const;
  std::string_view text_;
  char sep_;
  size_t start_ = 0;
  size_t nextLF_ = SIZE_MAX;  // the next line feed's position, once looked for
};

// The records of a table as ParseCSV cuts them, empty ones included, without the empty piece after a final
// line break; for readers that keep every row of a table (the annotated copies).
std::vector<std::string_view> csvRecords(std::string_view text, char sep);

// The entries of one data row of a CSV table read as p says (see Preview), in the order ParseCSV takes them.
std::vector<std::string> CSVRowEntries(const Preview& p, std::string_view record);

// A header row's columns past this many are not read (nor offered): a hostile header line of millions of
// separators costs no more memory than the line itself. The same limit as a workbook's columns A to XFD.
inline constexpr size_t kMaxCSVColumns = 16384;

// The fields of one record: a field that begins with a quote is quoted up to the next lone quote and may
// hold the separator and line breaks ("" inside is one quote; what follows the closing quote is copied as
// it stands); a quote elsewhere is an ordinary character. Fields are not trimmed. A line gives one field
// more than it has unquoted separators, up to maxFields (the fields after those are dropped).
std::vector<std::string> parseCSVLine(std::string_view line, char sep, size_t maxFields = SIZE_MAX);

// Whether a text's lines are tab-separated columns: of its first 100 lines with text, more than half hold
// the same number of tabs, at least one.
bool looksTabSeparated(std::string_view text);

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

// Bytes that begin with a UTF-16 byte-order mark are UTF-16 (the mark becomes the UTF-8 one, which the
// readers drop). Otherwise valid UTF-8 is unchanged, and every maximal run of invalid bytes becomes one U+FFFD.
std::string decodeText(std::string bytes);

}  // namespace mx
