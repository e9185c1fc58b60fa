#pragma once
// How a table is read: which of its first rows is the header, and which columns hold the addresses. The
// CSV and workbook readers feed the rows they cut; the rows decide the layout fields of the Preview
// (parse.h) that the readers, and any program that walks the table again, use to take each row's entries.
//
// The header is looked for among the first kHeaderRows rows that hold text, above the first row that
// holds an address: the first of them with a recognised address column name, else the first that is not
// a title (a row of one cell above a wider row, as a merged "Leads Q3" is). A table whose first row with
// text holds an address has no header. The columns read are the chosen ones (by name, letter or 1-based
// number), else the one a recognised name gives, else the one whose first kVoteRows data rows hold the
// most addresses. The address columns are that one and those most of whose data rows with text (among the
// first kVoteRows) hold an address.
//
// Thread-safety: a LayoutChooser belongs to one thread at a time; the free functions keep no state.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/input/parse.h"

namespace mx {

// One cell of a row as a reader cut it: its column (from 0) and its text, not trimmed.
struct CellText {
  size_t Col;
  std::string_view Text;
};

// How the reader names columns and settles the cases its format has always settled its own way.
enum class TableFormat {
  kCSV,    // names: the header cells trimmed; of equal names the last counts; an unknown column reads nothing
  kSheet,  // names: the cells as written, "__EMPTY" for an empty one, "_1", "_2" after repeats; of equal
           // names the first counts; an unknown column reads column A; a header without data under it is
           // read as data
};

// Collects what the first rows of a table tell about its layout.
class LayoutChooser {
 public:
  static constexpr size_t kHeaderRows = 20;  // rows with text looked at for the header
  static constexpr size_t kVoteRows = 100;   // data rows looked at for the address columns

  // REQUIRES: choice outlives the chooser.
  LayoutChooser(TableFormat format, const ListChoice& choice) : format_(format), choice_(choice) {}

  // The next row (index as the reader walks the table, number as a spreadsheet shows it), in walk order;
  // rows without text may be left out, they count for nothing. True once the rows fed decide the layout.
  bool Add(size_t index, size_t number, std::span<const CellText> cells);

  // Fills p's Columns, Guessed, Headerless and layout fields (parse.h) from the rows fed: all of the
  // table's when Add never said true. Called once.
  void Decide(Preview& p);

 private:
  // What a row tells the vote: its columns with text, and those that hold an address.
  struct DataRow {
    std::vector<size_t> filled, addresses;
  };
  // A row above the first row that holds an address.
  struct Candidate {
    size_t index, number;
    std::vector<std::string> cells;  // dense, as written
    DataRow summary;                 // for the vote, should it come after the header
  };

  void chooseHeader();
  void addData(const DataRow& row);

  TableFormat format_;
  const ListChoice& choice_;
  std::vector<Candidate> candidates_;
  bool headerChosen_ = false;
  std::optional<size_t> header_;            // index into candidates_
  size_t firstDataIndex_ = 0;               // walk index of the first row after the header (or of the first row)
  std::vector<size_t> filled_, addresses_;  // per column, over the data rows voted
  size_t dataRows_ = 0;                     // data rows voted
  size_t width_ = 0;                        // the widest data row voted
};

// A column's letters as a spreadsheet names it: 0 is "A", 25 "Z", 26 "AA".
std::string ColumnLetters(size_t col);

// Whether a cell holds an address: it looks like one (looksLikeEmail), or one of the entries it splits
// into does.
bool holdsAddress(std::string_view cell);

// The column a text names among a table's column names: a name equal to it (the last of equals when
// lastOfEquals, else the first), else column letters ("C", "ab"), else a number from 1, within width
// columns. nullopt when it names none.
std::optional<size_t> columnNamed(std::string_view text, std::span<const std::string> names, size_t width,
                                  bool lastOfEquals);

}  // namespace mx
