#include "mx/input/preview.h"

#include <gtest/gtest.h>

#include "mx/input/normalize.h"
#include "mx/text/utf8.h"
#include "support/test_files.h"

namespace mx {
namespace {

using Lines = std::vector<std::string>;

TEST(SniffExt, LastExtensionOfTheLastComponentLowerCased) {
  // Both "/" and "\" end a folder name, so the dots in "dir.v2" and "data.old" don't count. A name
  // without a dot is treated as ".txt", but "file." gives a bare ".", and for ".hidden" the whole
  // name is the extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"list.CSV", ".csv"},    {"/home/a/list.Xlsx", ".xlsx"}, {"backup.tar.GZ", ".gz"},    {"noext", ".txt"},
      {"dir.v2/list", ".txt"}, {"C:\\data.old\\list", ".txt"}, {"C:\\x\\LIST.TSV", ".tsv"}, {"file.", "."},
      {".hidden", ".hidden"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(SniffExt(path), want) << path;
}

TEST(DecodeText, NotUtf8IsWindows1252UnlessMostlyUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xBC", "plain \xC3\xBC"},
      // Windows-1252, as Excel writes CSV files on Western systems; its five unassigned bytes keep their
      // C1 code points.
      {"M\xFCller \x80 \x93q\x94 \x81", "M\xC3\xBCller \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC2\x81"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},  // an overlong form is no UTF-8 either
      // UTF-8 with a few damaged bytes: each run of them becomes one U+FFFD.
      {"J\xC3\xBCrgen K\xC3\xB6ln \xFF\xFE "
       "b",
       "J\xC3\xBCrgen K\xC3\xB6ln \xEF\xBF\xBD b"},
      {"\xC3\xBC\xC3\xBC cut \xE2\x82", "\xC3\xBC\xC3\xBC cut \xEF\xBF\xBD"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decodeText(in), want) << in;
}

TEST(DetectSep, MostFrequentCandidateEarlierWinsTies) {
  // "a,b;c;d" has one comma and two semicolons, so the semicolon wins. On a tie the comma beats
  // both tab and semicolon, and it is also the answer when no candidate occurs.
  const std::pair<std::string_view, char> cases[] = {
      {"a,b;c;d", ';'}, {"a\tb\tc,d", '\t'}, {"a\tb,c", ','}, {"a;b,c", ','},
      {"a|b|c,d", '|'}, {"plain", ','},      {"", ','},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(detectSep(line), want) << line;
}

TEST(ParseCSVLine, QuotesProtectSeparatorsAndDoubleToOne) {
  struct Case {
    std::string_view line;
    char sep;
    Lines want;
  };
  const Case cases[] = {
      {"a,b,c", ',', {"a", "b", "c"}},
      {"", ',', {""}},
      {"a,", ',', {"a", ""}},
      {"\"Doe, J\",j@x.com", ',', {"Doe, J", "j@x.com"}},
      {"\"say \"\"hi\"\"\",2", ',', {"say \"hi\"", "2"}},
      // A quote opens a quoted field only at the start of a field; elsewhere it is an ordinary character,
      // and what follows a closing quote is copied as it stands.
      {"ab\"c,d\"e,f", ',', {"ab\"c", "d\"e", "f"}},
      {"Tom 5\" tall,\"a\"b\"c, \"x\"", ',', {"Tom 5\" tall", "ab\"c", " \"x\""}},
      {"\"open,to the end", ',', {"open,to the end"}},
      {" a ; b ", ';', {" a ", " b "}},  // no trimming here
      {"a,b\tc", '\t', {"a,b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCSVLine(c.line, c.sep), c.want) << c.line;
}

TEST(CSVRecords, LineBreaksEndRecordsOutsideQuotedFieldsAndAStrayQuoteItsLine) {
  using Views = std::vector<std::string_view>;
  const std::pair<std::string_view, Views> cases[] = {
      {"a,\"b\r\nc\"\r\nd\re\n", {"a,\"b\r\nc\"", "d", "e"}},
      {"a\r\r\nb", {"a", "", "b"}},
      // A quote left open to the end: its record is its line alone, and the lines after it are records.
      {"email\n\"a@x.com\nb@x.com\nc@x.com\n", {"email", "\"a@x.com", "b@x.com", "c@x.com"}},
      {"email\r\"a@x.com\rb@x.com\r", {"email", "\"a@x.com", "b@x.com"}},
      {"x,\"y\r", {"x,\"y"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(csvRecords(text, ','), want) << text;
}

TEST(LooksLikeEmail, AtSignAndNoInnerWhiteSpace) {
  // Outer white space is ignored, and a lone "@" is enough. This is a cheap hint for finding a
  // column, not a check of the address.
  const std::pair<std::string_view, bool> cases[] = {
      {"a@b.c", true}, {"  a@b.c\t", true}, {"a @b.c", false},
      {"name", false}, {"@", true},         {"a@b\xE3\x80\x80x", false},  // U+3000 inside
  };
  for (const auto& [cell, want] : cases) EXPECT_EQ(looksLikeEmail(cell), want) << cell;
}

TEST(GuessColumn, PreferredNameThenFirstCell) {
  // Names are compared without case and outer spaces, but the header is returned as written: "
  // EMAIL" keeps its space, so it can be matched against Columns again. If no name is recognised
  // the first header is used, and no headers give an empty string.
  const std::pair<Lines, std::string> cases[] = {
      {{"Name", "Mail", "E-Mail ", " EMAIL"}, " EMAIL"},  // "email" is preferred wherever it stands
      {{"email", "Email"}, "Email"},                      // the later of two alike cells counts
      {{"Name", "e_mail"}, "e_mail"},
      {{"Name", "Phone"}, "Name"},
      {{"Name", "EMA\xC4\xB0L"}, "Name"},  // jsLower: U+0130 becomes i and a combining dot, so no "email"
      {{}, ""},
  };
  for (const auto& [headers, want] : cases) EXPECT_EQ(GuessColumn(headers), want);
}

TEST(ParseTxt, TrimmedNonEmptyLinesEachWhole) {
  // A carriage return alone ends a line too, as Excel for Mac ends them.
  EXPECT_EQ(ParseTxt("\xEF\xBB\xBF"
                     "a@x.com\r\n\r\n   \n  Ann <ann@x.com>  \nlast\rline\r\r"),
            (Lines{"a@x.com", "Ann <ann@x.com>", "last", "line"}));
  EXPECT_TRUE(ParseTxt("").empty());
}

TEST(ParseTxt, LineOfSeveralAddressesGivesEachOne) {
  const std::pair<std::string_view, Lines> cases[] = {
      {"ann@x.com;", {"ann@x.com"}},  // as mail programs copy an address field
      {"ann@x.com, bob@y.com;cid@z.com ; ", {"ann@x.com", "bob@y.com", "cid@z.com"}},
      {"Ann Lee <ann@x.com>; Bob <bob@y.com>;", {"Ann Lee <ann@x.com>", "Bob <bob@y.com>"}},
      // A display name cut at its comma stays with its bracketed address.
      {"Lee, Ann <ann@x.com>, \"Ng, Bob\" <bob@y.com>", {"Lee, Ann <ann@x.com>", "\"Ng, Bob\" <bob@y.com>"}},
      {"Ann,ann@x.com,Rome", {"Ann", "ann@x.com", "Rome"}},
      {"Lee, Ann", {"Lee, Ann"}},                               // no address: the line stays whole
      {"ann@x.com ::: bob@y.com", {"ann@x.com", "bob@y.com"}},  // as contact exports join them
      // Quoted text is not cut; a quote without a partner is an ordinary character.
      {"\"odd,name\"@x.com, a@y.com", {"\"odd,name\"@x.com", "a@y.com"}},
      {"Tom 5\" tall, a@y.com", {"Tom 5\" tall", "a@y.com"}},
      // The query of a mailto: link is the address's own, commas and all.
      {"mailto:ed@f.test?subject=a,b;c", {"mailto:ed@f.test?subject=a,b;c"}},
      {"mailto:a@x.com,b@y.com?cc=c@z.com,d@z.com", {"mailto:a@x.com", "b@y.com?cc=c@z.com,d@z.com"}},
  };
  for (const auto& [line, want] : cases) {
    EXPECT_EQ(ParseTxt(line), want) << line;
    EXPECT_EQ(ParseTxt(std::string(line) + "\r\nlast@x.com"), [&] {
      Lines more = want;
      more.push_back("last@x.com");
      return more;
    }()) << line;
  }
}

TEST(ParseCSV, HeaderRowPicksTheAddressColumn) {
  struct Case {
    std::string_view name;
    std::string text;
    char sep;
    std::string column;
    Lines columns;
    std::string guessed;
    Lines emails;
  };
  const Case cases[] = {
      {"semicolons",
       "Name;E-Mail\nAnn;ann@x.com\nBob; bob@x.com \n",
       0,
       "",
       {"Name", "E-Mail"},
       "E-Mail",
       {"ann@x.com", "bob@x.com"}},
      {"later duplicate", "email,email\nfirst,second\n", 0, "", {"email", "email"}, "email", {"second"}},
      {"quoted separator",
       "name,email\n\"Doe, J\",j@x.com\n\"x\"\"y\",\"q\"\"@x.com\"\n",
       0,
       "",
       {"name", "email"},
       "email",
       {"j@x.com", "q\"@x.com"}},
      // A quote inside an unquoted field opens nothing: the records after it keep their addresses.
      {"quotes inside fields",
       "name,email,note\n\"x\",a@x.com,\"1,2\"\nb,b@x.com,Tom 5\" tall\nc,c@x.com,6\" wide\n\"d,e\"\n",
       0,
       "",
       {"name", "email", "note"},
       "email",
       {"a@x.com", "b@x.com", "c@x.com"}},
      // A quoted field may span lines; a quote left open to the end is a stray one, closed by its line.
      {"quoted line break",
       "name,email\n\"Ann\r\nSmith\",a@x.com\nb,b@x.com\n",
       0,
       "",
       {"name", "email"},
       "email",
       {"a@x.com", "b@x.com"}},
      {"stray quote", "email\n\"a@x.com\nb@x.com\n", 0, "", {"email"}, "email", {"a@x.com", "b@x.com"}},
      {"forced tab", "email,x\tname\na@x.com,1\tAnn\n", '\t', "", {"email,x", "name"}, "email,x", {"a@x.com", "1"}},
      {"chosen column", "Name,Email\nAnn,ann@x.com\n", 0, "Name", {"Name", "Email"}, "Name", {"Ann"}},
      {"chosen column case counts", "Name,Email\nAnn,ann@x.com\n", 0, "email", {"Name", "Email"}, "email", {}},
      {"no recognised name", "Who,Where\nAnn,Rome\n,\nBob\n", 0, "", {"Who", "Where"}, "Who", {"Ann", "Bob"}},
      {"short lines skipped", "id,email\n1\n2,b@x.com\n", 0, "", {"id", "email"}, "email", {"b@x.com"}},
      // Line breaks: CR LF, LF or a lone CR (Excel for Mac); blank lines dropped.
      {"line breaks",
       "email\r\n\r\na@x.com\r\n\r\nb@x.com\rc@x.com\nd@x.com\r",
       0,
       "",
       {"email"},
       "email",
       {"a@x.com", "b@x.com", "c@x.com", "d@x.com"}},
      {"carriage returns only",
       "Name,Email\rAnn,a@x.com\r\"Lee\rBo\",b@x.com\r",
       0,
       "",
       {"Name", "Email"},
       "Email",
       {"a@x.com", "b@x.com"}},
  };
  for (const auto& c : cases) {
    const Preview p = ParseCSV(c.text, c.sep, c.column);
    EXPECT_EQ(p.Kind, "csv") << c.name;
    EXPECT_EQ(p.Columns, c.columns) << c.name;
    EXPECT_EQ(p.Guessed, c.guessed) << c.name;
    EXPECT_EQ(p.Emails, c.emails) << c.name;
    EXPECT_EQ(p.Total, c.emails.size()) << c.name;
    EXPECT_FALSE(p.Headerless) << c.name;
    EXPECT_TRUE(p.Sheets.empty() && p.Sheet.empty()) << c.name;
  }
}

TEST(ParseCSV, UnrecognisedHeaderTakesTheColumnOfAddresses) {
  struct Case {
    std::string_view text;
    std::string guessed;
    Lines emails;
  };
  // The guess falls back to cell contents when no header is recognised. In the "Work Email" row
  // the middle column holds one address and the last holds two, so the last wins; with one each,
  // the leftmost is taken. A recognised header ends the search even if its cells, like "ann", hold
  // no address.
  const Case cases[] = {
      {"First Name,Last Name,E-mail Address\nAnn,Lee,ann@x.com\nBob,Ng,bob@x.com\n",
       "E-mail Address",
       {"ann@x.com", "bob@x.com"}},
      {"Name;E-Mail-Adresse\nAnn;ann@x.de\n", "E-Mail-Adresse", {"ann@x.de"}},
      // The column with the most addresses in its first rows; the leftmost of equals.
      {"Name,Email Address,Work Email\nAnn,,ann@w.x\nBob,bob@h.x,bob@w.x\n", "Work Email", {"ann@w.x", "bob@w.x"}},
      {"Name,E-mail 1 - Value,E-mail 2 - Value\nAnn,a@x.com,b@x.com\n", "E-mail 1 - Value", {"a@x.com"}},
      // A recognised name still comes first, even over a column that looks more like addresses.
      {"Name,Mail,Backup\nAnn,ann,a@x.com\n", "Mail", {"ann"}},
      // Nothing looks like an address: the first column, as before.
      {"Who,Where\nAnn,Rome\n", "Who", {"Ann"}},
  };
  for (const auto& c : cases) {
    const Preview p = ParseCSV(c.text, 0, "");
    EXPECT_EQ(p.Guessed, c.guessed) << c.text;
    EXPECT_EQ(p.Emails, c.emails) << c.text;
  }
}

TEST(ParseCSV, AddressInFirstLineMeansNoHeaderAndTheColumnOfAddressesIsRead) {
  struct Case {
    std::string_view text;
    size_t column;
    Lines emails;
  };
  const Case cases[] = {
      {"a@x.com,Ann\nb@y.com,Bob\n", 0, {"a@x.com", "b@y.com"}},
      {"Ann,Lee,a@x.com\nBob,Ng,b@y.com\nCy,Oh,\n", 2, {"a@x.com", "b@y.com"}},
      {"\"Doe, J\",\" j@x.com\"\n", 1, {"j@x.com"}},
      // Column A: an empty first field takes the whole line, as it always has.
      {" a@x.com ; 1\n ;b@y.com\n", 0, {"a@x.com", ";b@y.com"}},
  };
  for (const auto& c : cases) {
    const Preview p = ParseCSV(c.text, 0, "");
    EXPECT_TRUE(p.Headerless) << c.text;
    EXPECT_EQ(p.Columns, Lines{"email"}) << c.text;
    EXPECT_EQ(p.Guessed, "email") << c.text;
    EXPECT_EQ(p.ColumnPositions, std::vector<size_t>{c.column}) << c.text;
    EXPECT_EQ(p.Emails, c.emails) << c.text;
  }
}

TEST(ParseCSV, ColumnsByNameLetterOrNumberAndAllAddressColumns) {
  const std::string text =
      "Name,E-mail Address,E-mail 2 Address,Phone\n"
      "Ann,a@x.com,a2@y.com,1\n"
      "Bob,b@x.com,,2\n"
      "Cy,,c2@y.com,3\n";
  struct Case {
    Lines columns;
    bool all;
    std::string guessed;
    std::vector<size_t> positions;
    Lines emails;
    Lines unknown;
  };
  const Case cases[] = {
      {{}, false, "E-mail Address", {1}, {"a@x.com", "b@x.com"}, {}},
      {{"C"}, false, "E-mail 2 Address", {2}, {"a2@y.com", "c2@y.com"}, {}},
      {{"3"}, false, "E-mail 2 Address", {2}, {"a2@y.com", "c2@y.com"}, {}},
      {{"E-mail Address", "c"}, false, "E-mail Address", {1, 2}, {"a@x.com", "a2@y.com", "b@x.com", "c2@y.com"}, {}},
      {{}, true, "E-mail Address", {1, 2}, {"a@x.com", "a2@y.com", "b@x.com", "c2@y.com"}, {}},
      {{"Phone", "B", "2"}, false, "Phone", {3, 1}, {"1", "a@x.com", "2", "b@x.com", "3"}, {}},
      // Past the header's columns, no column at all, a name in another letter case: none of them.
      {{"E", "0", "phone"}, false, "E", {}, {}, {"E", "0", "phone"}},
  };
  for (const auto& c : cases) {
    ListChoice choice;
    choice.Columns = c.columns;
    choice.AllAddressColumns = c.all;
    const Preview p = ParseCSV(text, 0, choice);
    const std::string name = c.columns.empty() ? "(none)" : c.columns.front();
    EXPECT_EQ(p.Guessed, c.guessed) << name;
    EXPECT_EQ(p.ColumnPositions, c.positions) << name;
    EXPECT_EQ(p.Emails, c.emails) << name;
    EXPECT_EQ(p.UnknownColumns, c.unknown) << name;
    EXPECT_EQ(p.AddressColumns, (std::vector<size_t>{1, 2})) << name;
  }
  // Without a header, columns have letters and numbers only.
  ListChoice byName, byLetter;
  byName.Columns = {"email"};
  byLetter.Columns = {"B"};
  EXPECT_EQ(ParseCSV("a@x.com,b@y.com\nc@x.com,\n", 0, byName).UnknownColumns, Lines{"email"});
  EXPECT_EQ(ParseCSV("a@x.com,b@y.com\nc@x.com,\n", 0, byLetter).Emails, Lines{"b@y.com"});
}

TEST(ParseCSV, TheHeaderIsFoundBelowTitleAndEmptyRows) {
  struct Case {
    std::string_view text;
    size_t headerRow;
    std::string guessed;
    Lines emails;
  };
  const Case cases[] = {
      {"Leads Q3,,,\n,,,\nName,Company,Work Email\nAnn,A,ann@x.com\n", 2, "Work Email", {"ann@x.com"}},
      {"Exported on 1 May, 2 contacts\n\nName,Email\nAnn,a@x.com\nBob,b@x.com\n", 2, "Email", {"a@x.com", "b@x.com"}},
      // Rows without an address under the header are data, as always.
      {"Name,Contact\nAnn,\nBob,\nCy,c@x.com\n", 0, "Contact", {"c@x.com"}},
      {"Who,Where\nAnn,Rome\n", 0, "Who", {"Ann"}},
  };
  for (const auto& c : cases) {
    const Preview p = ParseCSV(c.text, 0, "");
    EXPECT_EQ(p.HeaderRow, c.headerRow) << c.text;
    EXPECT_EQ(p.Guessed, c.guessed) << c.text;
    EXPECT_EQ(p.Emails, c.emails) << c.text;
  }
}

TEST(LooksTabSeparated, MostLinesHoldTheSameNumberOfTabs) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Name\tEmail\nAnn\tann@x.com\nBob\tbob@x.com\n", true},
      {"a@x.com\t\nb@x.com\t\nc@x.com\n", true},
      {"a@x.com\nb@x.com\tnote\nc@x.com\n", false},
      {"a\tb\nc\td\te\nf\n", false},
      {"a@x.com\nb@x.com\n", false},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(looksTabSeparated(text), want) << text;
}

TEST(ParseCSV, ByteOrderMarkAndEmptyInput) {
  const std::string plain = "Email,Name\na@x.com,Ann\n";
  const Preview withBOM = ParseCSV("\xEF\xBB\xBF" + plain, 0, "");
  const Preview without = ParseCSV(plain, 0, "");
  EXPECT_EQ(withBOM.Columns, without.Columns);
  EXPECT_EQ(withBOM.Guessed, "Email");
  EXPECT_EQ(withBOM.Emails, without.Emails);

  for (const std::string_view empty : {"", "\n\r\n\n", "\xEF\xBB\xBF"}) {
    const Preview p = ParseCSV(empty, 0, "");
    EXPECT_EQ(p.Kind, "csv");
    EXPECT_TRUE(p.Columns.empty() && p.Guessed.empty() && p.Emails.empty() && !p.Headerless);
  }
}

TEST(ParseCSV, AHeaderOfMillionsOfColumnsIsReadUpToTheColumnLimit) {
  // A header line of a million columns keeps the first 16,384 only, as data lines keep one field.
  std::string header = "id,email";
  // With "id" and "email" this makes 1,000,002 columns. "email" is second, well inside the limit,
  // so its data is still found.
  for (int i = 0; i < 1'000'000; ++i) header += ",c";
  const Preview p = ParseCSV(header + "\n1,a@x.com\n", 0, "");
  EXPECT_EQ(p.Columns.size(), kMaxCSVColumns);
  EXPECT_EQ(p.Guessed, "email");
  EXPECT_EQ(p.Emails, Lines{"a@x.com"});
  // The third argument limits the number of fields returned. The next line shows that it counts
  // fields and not separators: the quoted comma doesn't use it up.
  EXPECT_EQ(parseCSVLine("a,b,c,d", ',', 2), (Lines{"a", "b"}));
  EXPECT_EQ(parseCSVLine("\"a,b\",c", ',', 1), Lines{"a,b"});
  // A line with no header: one long line of addresses still gives its first field.
  const Preview headerless = ParseCSV("a@x.com" + header + "\n", 0, "");
  EXPECT_TRUE(headerless.Headerless);
  EXPECT_EQ(headerless.Emails, Lines{"a@x.comid"});
}

// What a program that walks a table again (an annotated copy) finds with the layout fields: the header
// record, and the entries of the data records in order.
struct Walked {
  std::string header;
  Lines entries;
};
Walked walkCSV(const Preview& p, std::string_view text) {
  Walked w;
  CSVRecords records(text, p.Separator);
  std::string_view record;
  for (size_t row = 0; records.Next(record); ++row) {
    if (p.HeaderRow == row) {
      w.header = record;
    } else if (row >= p.FirstDataRow) {
      for (std::string& e : CSVRowEntries(p, record)) w.entries.push_back(std::move(e));
    }
  }
  return w;
}

TEST(ParseCSV, TheLayoutLeadsARowWalkToTheSameHeaderAndEntries) {
  struct Case {
    std::string_view text;
    std::string column;
    std::optional<size_t> headerRow;
    std::string_view header;
  };
  const Case cases[] = {
      {"\n\r\nName;Email\r\n\"Ann\r\nLee\";ann@x.com\r\n\r\nBob;bob@y.com\r\n", "", 2, "Name;Email"},
      {"Who,Contact\nAnn,ann@x.com\n,\nBob,bob@y.com\n", "", 0, "Who,Contact"},
      {"Name,Email\nAnn,ann@x.com\n", "Phone", 0, "Name,Email"},  // a column it does not have: nothing
      {"\na@x.com,1\n ;b@y.com\nc@z.com\n", "", std::nullopt, ""},
      // Among the rows that decide the layout, one whose only text is quoted separators still gives its entry.
      {"a@x.com\n\",,\"\nb@y.com\n", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const Preview p = ParseCSV(c.text, 0, c.column);
    EXPECT_EQ(p.HeaderRow, c.headerRow) << c.text;
    EXPECT_EQ(p.HeaderRowNumber, c.headerRow ? *c.headerRow + 1 : 0) << c.text;
    const Walked w = walkCSV(p, c.text);
    EXPECT_EQ(w.header, c.header) << c.text;
    EXPECT_EQ(w.entries, p.Emails) << c.text;
  }
}

TEST(EmailsFromPaste, PiecesOrATableWithAnEmailHeader) {
  struct Case {
    std::string_view text;
    std::string_view kind;
    Lines emails;
  };
  // Text is read as a table when its first line has a comma and contains "email" in either case.
  // Otherwise it is cut at line breaks, commas and semicolons, and the pieces are trimmed and
  // empty ones dropped. A table with no entries is read again as pieces, so the header words
  // themselves come back.
  const Case cases[] = {
      {"a@x.com\r\nb@x.com\n\n c@x.com ", "paste", {"a@x.com", "b@x.com", "c@x.com"}},
      {"a@x.com, b@x.com;c@x.com,,;", "paste", {"a@x.com", "b@x.com", "c@x.com"}},
      {"\xEF\xBB\xBFName,Email\nAnn,ann@x.com\nBob,bob@x.com", "csv", {"ann@x.com", "bob@x.com"}},
      // "e-mail" does not contain "email": not a table.
      {"Name,E-Mail\nAnn,ann@x.com", "paste", {"Name", "E-Mail", "Ann", "ann@x.com"}},
      // A table header that yields nothing falls back to pieces.
      {"name,email\n", "paste", {"name", "email"}},
      // No comma in the first line: never a table, even when it says email.
      {"email\na@x.com", "paste", {"email", "a@x.com"}},
      {"", "paste", {}},
  };
  for (const auto& c : cases) {
    const Preview p = EmailsFromPaste(c.text);
    EXPECT_EQ(p.Kind, c.kind) << c.text;
    EXPECT_EQ(p.Emails, c.emails) << c.text;
    EXPECT_EQ(p.Total, c.emails.size()) << c.text;
    if (c.kind == "paste") {
      EXPECT_EQ(p.Columns, Lines{"email"});
      EXPECT_EQ(p.Guessed, "email");
      EXPECT_FALSE(p.Headerless);
    }
  }
}

class PreviewFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each TEST_F, so every test gets its own ScratchDir
  // and can reuse file names.
  testing::ScratchDir dir;
};

TEST_F(PreviewFileTest, ReaderFollowsTheExtension) {
  const std::string csv = "Name,Email\nAnn,ann@x.com\n";
  struct Case {
    std::string_view name;
    std::string kind;
    Lines emails;
  };
  const Case cases[] = {
      {"list.CSV", "csv", {"ann@x.com"}},
      {"list.TSV", "csv", {"Ann", "ann@x.com"}},  // split at tabs only: one column "Name,Email"
      {"list.txt", "txt", {"Name,Email", "Ann", "ann@x.com"}},
      {"list", "txt", {"Name,Email", "Ann", "ann@x.com"}},
      {"list.json", "txt", {"Name,Email", "Ann", "ann@x.com"}},
  };
  for (const auto& c : cases) {
    const Result<Preview> p = PreviewFile(dir.write(c.name, csv), "", "");
    ASSERT_TRUE(p) << c.name << ": " << p.error().message;
    EXPECT_EQ(p->Kind, c.kind) << c.name;
    EXPECT_EQ(p->Emails, c.emails) << c.name;
    EXPECT_EQ(p->Total, c.emails.size()) << c.name;
  }
  const Result<Preview> tsv = PreviewFile(dir.write("t.tsv", "Name\tEmail\nAnn\tann@x.com\n"), "", "");
  ASSERT_TRUE(tsv);
  EXPECT_EQ(tsv->Emails, Lines{"ann@x.com"});
  const Result<Preview> chosen = PreviewFile(dir.write("c.csv", csv), "Name", "");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Emails, Lines{"Ann"});
}

TEST_F(PreviewFileTest, NotesWithLineBreaksStayInTheirContact) {
  // As contact exports write it: quoted notes with CR LF breaks, a blank line and doubled quotes inside.
  const std::string text =
      "Name,Email,Notes\r\n"
      "Ann,ann@x.com,\"Met at the fair\r\ncall back in May\"\r\n"
      "Bob,bob@x.com,plain\r\n"
      "Cid,cid@x.com,\"one\r\n\r\ntwo, with a comma\r\n\"\"quoted\"\" three\"\r\n"
      "Dee,dee@x.com,\r\n";
  // Cid's record covers four physical lines, one of them blank. Splitting at line breaks before
  // looking at quotes would turn the notes into rows of their own.
  const Lines want = {"ann@x.com", "bob@x.com", "cid@x.com", "dee@x.com"};
  const Result<Preview> p = PreviewFile(dir.write("contacts.csv", text), "", "");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->Emails, want);
  EXPECT_EQ(p->Total, 4u);
  // Line breaks and commas inside a quoted cell survive, and doubled quotes become single ones.
  // Dee's note is empty, so there are three entries for four contacts.
  EXPECT_EQ(
      PreviewFile(dir.write("contacts.csv", text), "Notes", "")->Emails,
      (Lines{"Met at the fair\r\ncall back in May", "plain", "one\r\n\r\ntwo, with a comma\r\n\"quoted\" three"}));
  EXPECT_EQ(EmailsFromPaste(text).Emails, want);  // the paste box reads it the same way
}

TEST_F(PreviewFileTest, LegacyWorkbooksAreRefusedWithoutReading) {
  for (const std::string_view name : {"old.xls", "OLD.XLS"}) {
    // The missing file is the point: an attempt to open it would give a different error, so this
    // message shows that the extension is checked first.
    const Result<Preview> p = PreviewFile(dir.path() + "/" + std::string(name), "", "");  // does not exist
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message, "legacy .xls is not supported");
  }
}

TEST_F(PreviewFileTest, UnreadableFileGivesTheSystemsError) {
  const std::string missing = dir.path() + "/absent.csv";
  const Result<Preview> p = PreviewFile(missing, "", "");
  ASSERT_FALSE(p);
  // The message has to name the path, so that the user can tell which file failed.
  EXPECT_NE(p.error().message.find(missing), std::string::npos) << p.error().message;
  EXPECT_FALSE(PreviewFile(dir.path(), "", ""));  // a folder
}

TEST_F(PreviewFileTest, ADamagedByteInUtf8IsReplacedAndItsAddressIsNoDomain) {
  const Result<Preview> p = PreviewFile(dir.write("bad.csv",
                                                  "email\nj@b\xC3\xBC"
                                                  "cher.de\nk@m\xC3\xBCller.de\nb@x\xC3.com\n"),
                                        "", "");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Emails, (Lines{"j@b\xC3\xBC"
                              "cher.de",
                              "k@m\xC3\xBCller.de", "b@x\xEF\xBF\xBD.com"}));
  EXPECT_EQ(NormalizeEmail(p->Emails[2]), "");
}

// The text in UTF-16 with its byte-order mark, as spreadsheets save "Unicode text".
std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  // Putting U+FEFF in front gives FF FE in little-endian and FE FF in big-endian order, which is
  // how the decoder tells them apart.
  for (const char16_t u : u"\uFEFF" + std::u16string(text)) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

TEST_F(PreviewFileTest, Utf16FilesAreDecoded) {
  // U+1F600 takes two UTF-16 units and must come out as a single four-byte UTF-8 character;
  // decoding unit by unit would break it. The letters "ü" check that bytes aren't swapped or
  // simply dropped.
  const std::u16string_view text = u"Name\tEmail\r\nJ\u00FCrgen \U0001F600\tj@b\u00FCcher.de\r\nAnn\tann@x.com\r\n";
  for (const bool bigEndian : {false, true}) {
    const std::string bytes = utf16(text, bigEndian);
    const Result<Preview> tsv = PreviewFile(dir.write("u16.tsv", bytes), "", "");
    ASSERT_TRUE(tsv);
    EXPECT_EQ(tsv->Columns, (Lines{"Name", "Email"}));
    EXPECT_EQ(tsv->Emails, (Lines{"j@b\xC3\xBC"
                                  "cher.de",
                                  "ann@x.com"}));
    const Result<Preview> names = PreviewFile(dir.write("u16.tsv", bytes), "Name", "");
    EXPECT_EQ(names->Emails, (Lines{"J\xC3\xBCrgen \xF0\x9F\x98\x80", "Ann"}));
    const Result<Preview> txt = PreviewFile(dir.write("u16.txt", utf16(u"a@x.com\r\nb@x.com\r\n", bigEndian)), "", "");
    EXPECT_EQ(txt->Emails, (Lines{"a@x.com", "b@x.com"}));
  }
  // A lone surrogate and an odd last byte are replaced, never dropped silently.
  EXPECT_EQ(decodeText(std::string("\xFF\xFE"
                                   "a\0\x00\xD8"
                                   "b\0\x01",
                                   9)),
            "\xEF\xBB\xBF"
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST_F(PreviewFileTest, NonAsciiPathsAreReadAsUtf8) {
  // The name mixes a two-byte and a three-byte character. The path returned by write is passed on
  // unchanged, so writer and reader must agree on UTF-8 whatever the system's own encoding is.
  const std::string path = dir.write("Kunden \xC3\xBC\xE2\x82\xAC.csv", "email\na@x.com\n");
  const Result<Preview> p = PreviewFile(path, "", "");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->Emails, Lines{"a@x.com"});
}

}  // namespace
}  // namespace mx
