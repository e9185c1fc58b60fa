/*
 * Checks the logic behind the sorting page without a window: the texts about a loaded list, the
 * column and sheet choices, the usable buttons, the live table, the log lines and the closing
 * message of a run. Many functions take plain values that the tests fill by hand, while the
 * progress and closing-line tests sort for real through finishedRun, whose resolver answers from a
 * table. Times are given as the run's start plus a fixed offset, so the elapsed texts do not
 * depend on the machine. LoadGenerations and LiveTable keep state between calls, so the order of
 * the steps in their tests matters.
 */
#include "app/model/sort_view.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mx/error_codes.h"
#include "platform/fs.h"
#include "run_fixture.h"

namespace app {
namespace {

// A preview made by hand. Sheets, AddressColumns and Headerless keep their defaults; tests that
// need them set them afterwards.
mx::Preview preview(std::vector<std::string> columns, std::string guessed, std::vector<std::string> emails) {
  mx::Preview p;
  p.Columns = std::move(columns);
  p.Guessed = std::move(guessed);
  p.Emails = std::move(emails);
  // Counted from the member, because the parameter has been moved from by now.
  p.Total = p.Emails.size();
  return p;
}

TEST(SortView, LoadTexts) {
  // Both kinds of separator are accepted, whatever platform the test runs on.
  EXPECT_EQ(baseName("C:\\lists\\leads.csv"), "leads.csv");
  EXPECT_EQ(baseName("/home/a/list.txt"), "list.txt");
  EXPECT_EQ(loadingText("leads.csv"), "Loading leads.csv \u2026");

  auto table = preview({"Name", "Email"}, "Email", {"a@x.test", "b@y.test", "c@z.test", "d@w.test"});
  table.Emails.resize(4);
  EXPECT_EQ(loadedText("leads.csv", table),
            "leads.csv \u2014 4 addresses (column Email)  \u00b7  e.g. a@x.test, b@y.test, c@z.test");
  // One column names no column; a headerless table says so; fewer than three examples show all.
  auto text = preview({"email"}, "email", {"a@x.test"});
  text.Headerless = true;
  EXPECT_EQ(loadedText("list.txt", text), "list.txt \u2014 1 addresses (no header row)  \u00b7  e.g. a@x.test");
  EXPECT_EQ(loadedText("empty.txt", preview({"email"}, "email", {})), "empty.txt \u2014 0 addresses");
  // The label groups the digits (1,234), while the log line writes the count plainly (1234).
  auto many = preview({"email"}, "email", std::vector<std::string>(1234, "a@x.test"));
  EXPECT_TRUE(loadedText("big.txt", many).starts_with("big.txt \u2014 1,234 addresses"));
  EXPECT_EQ(loadedLogLine("big.txt", many), "Loaded big.txt: 1234 addresses.");

  // The extension is compared without regard to case. Neither file exists, so the code follows
  // from the name alone.
  EXPECT_EQ(loadErrorCode("C:\\old\\Book.XLS"), mx::kOldExcelFile);
  EXPECT_EQ(loadErrorCode("missing.csv"), mx::kListUnreadable);
  // A failed load names the file that could not be read, and the one Start still sorts.
  EXPECT_EQ(loadFailedText("b.xlsx", mx::kListUnreadable, ""), "Could not read b.xlsx (TW-E401).");
  // The last argument is the label of the list loaded before; when it is empty, the "Still loaded"
  // part is left out.
  EXPECT_EQ(loadFailedText("old.xls", mx::kOldExcelFile, loadedText("leads.csv", table)),
            "Could not read old.xls (TW-E402). Still loaded: leads.csv \u2014 4 addresses (column Email)  \u00b7  "
            "e.g. a@x.test, b@y.test, c@z.test");
  EXPECT_EQ(loadFailedLogLine("a.csv", mx::kListUnreadable), "Could not read a.csv (TW-E401).");
}

TEST(SortView, DropDownSelections) {
  // The last column equal to the guessed one; the first when none is.
  EXPECT_EQ(columnSelection(preview({"Email", "Name", "Email"}, "Email", {})), 2);
  EXPECT_EQ(columnSelection(preview({"A", "B"}, "", {})), 0);
  mx::Preview book;
  book.Sheets = {"Leads", "Old"};
  book.Sheet = "Old";
  // The selection is the index of the current sheet among the sheets, and -1 when the list has
  // none, as with a text file.
  EXPECT_EQ(sheetSelection(book), 1);
  EXPECT_EQ(sheetSelection(preview({"email"}, "email", {})), -1);
}

// What the page shows of a table: its label, the column box's items and selection. Each list is read as
// first loaded (the column guessed), then, when an item is given, as reloaded with that item chosen.
TEST(SortView, ColumnBoxAndLabelOfTables) {
  // Bob has no second address. The first address column thus gives 3 addresses, the second 2, and
  // both together 5, which lets the cases tell the three choices apart by their counts.
  const std::string contacts =
      "Name,E-mail Address,E-mail 2 Address\nAnn,ann@a.test,ann@home.test\nBob,bob@b.test,\n"
      "Cy,cy@c.test,cy@home.test\n";
  const std::vector<std::string> contactColumns = {"Name", "E-mail Address", "E-mail 2 Address"};
  std::vector<std::string> contactItems = contactColumns;
  // The extra item comes after the three columns, at index 3, the number chosen in the "all" case.
  contactItems.emplace_back("All address columns");
  const struct {
    const char* name;
    std::string text;
    int chosen;  // the column box's item chosen before the reload; -1: none
    std::string label;
    std::vector<std::string> items;
    int selection;
  } cases[] = {
      {"one address column",
       "Name,Email\nAnn,ann@a.test\nBob,bob@b.test\n",
       -1,
       "l.csv \u2014 2 addresses (column Email)  \u00b7  e.g. ann@a.test, bob@b.test",
       {"Name", "Email"},
       1},
      {"two address columns, guessed", contacts, -1,
       "l.csv \u2014 3 addresses (column E-mail Address)  \u00b7  e.g. ann@a.test, bob@b.test, cy@c.test", contactItems,
       1},
      {"two address columns, all chosen", contacts, 3,
       "l.csv \u2014 5 addresses (columns E-mail Address, E-mail 2 Address)  \u00b7  e.g. ann@a.test, "
       "ann@home.test, bob@b.test",
       contactItems, 3},
      {"two address columns, the second chosen", contacts, 2,
       "l.csv \u2014 2 addresses (column E-mail 2 Address)  \u00b7  e.g. ann@home.test, cy@home.test", contactItems, 2},
      // Without a header no column can be named, so neither can all of them.
      {"headerless",
       "ann@a.test,Ann,ann@home.test\nbob@b.test,Bob,bob@home.test\n",
       -1,
       "l.csv \u2014 2 addresses (no header row)  \u00b7  e.g. ann@a.test, bob@b.test",
       {"email"},
       0},
      {"header in row 3",
       "Leads Q3,,\n,,\nName,Work Email\nAnn,ann@a.test\n",
       -1,
       "l.csv \u2014 1 addresses (column Work Email) (header row 3)  \u00b7  e.g. ann@a.test",
       {"Name", "Work Email"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mx::Preview p = mx::ParseCSV(c.text, 0, mx::ListChoice{});
    // An item number has a meaning only against the columns of a preview, so the choice is made
    // from the first reading and the same text is then parsed again with it.
    if (c.chosen >= 0) p = mx::ParseCSV(c.text, 0, columnChoice(p, c.chosen, ""));
    EXPECT_EQ(loadedText("l.csv", p), c.label);
    EXPECT_EQ(columnItems(p), c.items);
    // Taken from the reloaded preview, so the box must show the user's choice again and not fall
    // back to the guessed column.
    EXPECT_EQ(columnSelection(p), c.selection);
  }
}

TEST(SortView, ColumnChoiceKeepsTheSheetAndReadsNothingNewOutsideTheItems) {
  mx::Preview p = preview({"Name", "Email", "Email 2"}, "Email", {});
  // Two columns hold addresses, which is what adds the item for all of them at index 3, behind the
  // columns 0 to 2.
  p.AddressColumns = {1, 2};
  const mx::ListChoice all = columnChoice(p, 3, "Leads");
  // Choosing all sets the flag and names no column; choosing one does the reverse. The sheet is
  // carried along either way, so a reload stays on it.
  EXPECT_TRUE(all.AllAddressColumns);
  EXPECT_TRUE(all.Columns.empty());
  EXPECT_EQ(all.Sheet, "Leads");
  const mx::ListChoice second = columnChoice(p, 2, "Leads");
  EXPECT_EQ(second.Columns, std::vector<std::string>{"Email 2"});
  EXPECT_FALSE(second.AllAddressColumns);
  EXPECT_EQ(second.Sheet, "Leads");
  // No selection, or past the items: the reader guesses again.
  for (int item : {-1, 4}) {
    const mx::ListChoice none = columnChoice(p, item, "Leads");
    EXPECT_TRUE(none.Columns.empty() && !none.AllAddressColumns) << item;
  }
  p.AddressColumns = {1};  // one column of addresses: no item after the columns
  EXPECT_FALSE(columnChoice(p, 3, "").AllAddressColumns);
}

// Beginning a load makes the earlier ones stale, so a slow first file that finishes after the
// second can be recognised and dropped.
TEST(SortView, OnlyTheLatestLoadCounts) {
  LoadGenerations g;
  int64_t first = g.begin();
  int64_t second = g.begin();
  EXPECT_FALSE(g.isLatest(first));
  EXPECT_TRUE(g.isLatest(second));
}

// Builds a page state from the values that vary between the cases; columns and sheets are counts,
// and loading keeps its default.
SortPageState state(bool running, bool fileLoaded, size_t columns, size_t sheets, bool paused = false) {
  SortPageState s;
  s.running = running;
  s.fileLoaded = fileLoaded;
  s.columns = columns;
  s.sheets = sheets;
  s.paused = paused;
  return s;
}

TEST(SortView, ButtonStates) {
  // Idle with a file of two columns and one sheet. A box is offered from two items up, so the
  // column box is usable and the sheet box is not.
  SortPageState idle = state(false, true, 2, 1);
  SortButtons b = sortButtons(idle);
  EXPECT_TRUE(b.start && b.inputs && b.clearFile && b.columnBox);
  EXPECT_FALSE(b.pauseAndCancel || b.sheetBox);
  EXPECT_EQ(b.pauseCaption, "Pause");

  SortPageState loading = idle;
  // A load in progress blocks Start alone; the inputs stay usable.
  loading.loading = true;
  b = sortButtons(loading);
  EXPECT_FALSE(b.start);
  EXPECT_TRUE(b.inputs && b.columnBox);

  SortPageState text = state(false, true, 1, 0);
  b = sortButtons(text);
  EXPECT_FALSE(b.columnBox || b.sheetBox);
  EXPECT_TRUE(sortButtons(state(false, true, 1, 2)).sheetBox);
  EXPECT_FALSE(sortButtons(state(false, false, 3, 3)).columnBox);  // no file loaded

  // A running sort locks everything but Pause and Cancel, even though the file has enough columns
  // and sheets for both boxes.
  SortPageState running = state(true, true, 2, 2, true);
  b = sortButtons(running);
  EXPECT_TRUE(b.pauseAndCancel);
  EXPECT_FALSE(b.start || b.inputs || b.clearFile || b.columnBox || b.sheetBox);
  EXPECT_EQ(b.pauseCaption, "Resume");
  running.running = false;  // a paused run that has ended reads "Pause" again
  EXPECT_EQ(sortButtons(running).pauseCaption, "Pause");
}

TEST(SortView, LiveTableSharesSumToAHundred) {
  LiveTable t;
  // The version of a table that holds nothing yet.
  EXPECT_EQ(t.version(), -1);
  // The counts add up to 8, so the shares are 5/8 = 62.5%, 2/8 = 25.0% and 1/8 = 12.5%.
  EXPECT_TRUE(t.update({{{"Alpha", 5, 0}, {"Beta", 2, 0}, {"Gamma", 1, 0}}, 4}));
  EXPECT_FALSE(t.update({{{"ignored", 9, 0}}, 4}));  // same version: the table stays
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.cell(0, 0), "Alpha");
  EXPECT_EQ(t.cell(0, 2), "62.5%");
  EXPECT_EQ(t.cell(2, 2), "12.5%");
  // A row past the end gives an empty cell.
  EXPECT_EQ(t.cell(3, 0), "");
  double sum = 0;
  // std::stod stops at the percent sign. Rounding to one decimal can put each of the three shares
  // off by up to 0.05, which the tolerance of 0.2 below covers.
  for (size_t r = 0; r < t.size(); ++r) sum += std::stod(t.cell(r, 2));
  EXPECT_NEAR(sum, 100.0, 0.2);

  t.update({{{"Big", 1234567, 0}, {"Zero", 0, 0}}, 5});
  EXPECT_EQ(t.cell(0, 1), "1,234,567");
  EXPECT_EQ(t.cell(1, 2), "0.0%");
  // A total of zero gives no text, as there is nothing to divide by.
  EXPECT_EQ(shareText(3, 0), "");
  // The version goes with the rows. If it stayed at 5, a later update numbered 5 would be turned
  // away as already shown.
  t.clear();
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.version(), -1);
}

TEST(SortView, RunLogLines) {
  struct Case {
    const char* level;
    const char* text;
    // Two independent targets: a line may go to both, to the Logs page alone, or to neither, as
    // the closing lines do.
    bool diagnostic, logsPage;
  };
  for (auto c :
       {Case{"info", "Starting classification: 1 valid unique, 0 invalid, 1 domains to resolve.", false, true},
        Case{"error", "TW-E902 panic on a domain: boom", true, true},
        Case{"warn", "Final export error: disk full", true, true}, Case{"warn", "The error log is full", false, true},
        Case{"warn", "Live save error: write error: disk full", true, true},
        Case{"info", "Finished: 3 results in 0s.", false, false},
        Case{"info", "Cancelled: 1 results in 2s.", false, false}}) {
    // The level does not decide by itself: "The error log is full" and the failed saves are all
    // warnings, yet the first is kept out of the diagnostics.
    auto r = routeRunLog(c.level, c.text);
    EXPECT_EQ(r.diagnostic, c.diagnostic) << c.text;
    EXPECT_EQ(r.logsPage, c.logsPage) << c.text;
  }
  EXPECT_EQ(runDiagnosticLine("error", "x"), "run error: x");
  EXPECT_EQ(runStartLine(10, "auto"), "run start workers=10 mode=auto");
  // The line names the last part of the path, not the whole folder.
  EXPECT_EQ(savingLiveLine("/r/Results/2024-03-07_0915"), "Saving live to run folder 2024-03-07_0915.");
  EXPECT_EQ(dnsModeLine("system"), "DNS mode: direct DNS.");
  EXPECT_EQ(dnsModeLine("doh"), "DNS mode: DNS-over-HTTPS.");
}

TEST(SortView, TheFolderToOpen) {
  // Built with joinPath rather than written out, so that the set below holds the subfolder with
  // the platform's separator.
  const std::string providers = platform::joinPath("/r/run1", "providers");
  std::set<std::string> dirs = {"/r/run1", providers, "/r/run2"};
  // Stands in for the disk. The set holds std::string and cannot be searched with a string_view,
  // hence the conversion.
  auto isDir = [&](std::string_view p) { return dirs.contains(std::string(p)); };
  // The providers subfolder is preferred where it exists; run2 has none, so the run folder itself
  // is opened. A folder that is gone gives an empty path.
  EXPECT_EQ(resultsFolderToOpen("/r/run1", isDir), providers);
  EXPECT_EQ(resultsFolderToOpen("/r/run2", isDir), "/r/run2");
  EXPECT_EQ(resultsFolderToOpen("/r/gone", isDir), "");
  EXPECT_EQ(resultsFolderToOpen("", isDir), "");
}

TEST(SortView, ProgressAndClosingLineOfARun) {
  // Three addresses on two domains and one entry that is no address. The invalid entry counts as
  // done too, which makes 4 of 4; y.test is missing from the table, and its NXDOMAIN still counts
  // as a finished domain.
  auto run =
      testing::finishedRun({"a@x.test", "b@x.test", "c@y.test", "not an address"}, {{"x.test", "mx.x.test"}}, {});
  auto p = progressFigures(*run, run->StartedAt() + std::chrono::milliseconds(2600));
  EXPECT_EQ(p.Done, 4);
  EXPECT_EQ(p.Total, 4);
  EXPECT_EQ(p.DomainsDone, 2);
  EXPECT_EQ(p.ElapsedMs, 2600);
  EXPECT_FALSE(p.Paused || p.Cancelled);

  // The DNS mode, the servers, and whether the sort switched to DNS-over-HTTPS by itself.
  const SortLookups direct{"system", {"192.0.2.1:53", "192.0.2.2:53"}, false};
  RunEnd end = runEnd(*run, direct, run->StartedAt() + std::chrono::milliseconds(65000));
  EXPECT_EQ(end.message, "Finished: 4 addresses sorted in 1m5s.");
  EXPECT_TRUE(end.reports.empty());  // without a live writer there is nothing to report

  // A run that continued a cut-short one counts the rows it kept, as the command line's resume does.
  const mx::RowSnapshot own = run->Rows();
  // The kept rows borrow a classification from this run, since the message asked for below depends
  // on their number: 3 kept and 4 own make 7.
  std::vector<mx::Row> whole(3, mx::Row{"kept@z.test", own.rows()[0].C});
  whole.insert(whole.end(), own.begin(), own.end());
  EXPECT_EQ(runEnd(*run, direct, run->StartedAt(), whole).message, "Finished: 7 addresses sorted in 0s.");
}

TEST(SortView, CopiesNoteNamesTheCopiesAndSaysWhyOthersWereNotMade) {
  // Builds the three kinds of outcome used below: a copy made, none made for a harmless reason,
  // and a failure.
  const auto outcome = [](std::optional<mx::AnnotatedCopy> copy, std::string note, bool failed) {
    return mx::AnnotateOutcome{std::move(copy), std::move(note), failed};
  };
  const std::vector<mx::AnnotateOutcome> outcomes = {
      outcome(mx::AnnotatedCopy{platform::joinPath("run", "leads.annotated.csv"), 0}, "", false),
      outcome(std::nullopt, mx::PlainListNote("The pasted text"), false),
      outcome(std::nullopt, "crm.xlsx: the disk is full", true),
  };
  // The note starts with a space because it is appended to the closing line. Copies that were made
  // are listed by file name; the other outcomes add their own notes in order.
  EXPECT_EQ(copiesNote(outcomes),
            " Saved with the results: leads.annotated.csv. The pasted text is a plain list without columns to keep; "
            "no copy. crm.xlsx: the disk is full");
  EXPECT_EQ(copiesNote(std::span(outcomes).subspan(1, 1)),
            " The pasted text is a plain list without columns to keep; no copy.");
  EXPECT_EQ(copiesNote({}), "");
  // Of the three outcomes only the failed one is reported; a plain list without a copy is no
  // error.
  const auto reports = copiesReports(outcomes);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, mx::kExportFailed);
  EXPECT_EQ(reports[0].context, "annotated copy");
}

// The closing line says what went wrong with the lookups or the entries, in a few words.
TEST(SortView, ClosingLineNamesSilentServersAnAutomaticSwitchAndAListWithoutAddresses) {
  using testing::kSilent;
  // The same run is worded in three ways: direct DNS, DNS-over-HTTPS after an automatic switch
  // (chosen), and DNS-over-HTTPS without one (asked).
  const SortLookups direct{"system", {"192.0.2.1:53", "192.0.2.2:53"}, false};
  const SortLookups chosen{"doh", {"192.0.2.1:53"}, true};
  const SortLookups asked{"doh", {"192.0.2.1:53"}, false};
  const auto end = [](const std::shared_ptr<mx::Run>& run, const SortLookups& l) {
    return runEnd(*run, l, run->StartedAt()).message;
  };
  // One of five domains unanswered is not more than a fifth; two of five are.
  std::map<std::string, std::string> table = {
      {"a.test", kSilent}, {"b.test", "mx.b.test"}, {"c.test", "mx.c.test"}, {"d.test", "mx.d.test"}};
  // e.test is not in the table, so it gets NXDOMAIN, which is an answer. That leaves a.test as the
  // one silent domain: 1 of 5 is exactly a fifth and brings no remark.
  auto oneInFive = testing::finishedRun({"x@a.test", "x@b.test", "x@c.test", "x@d.test", "x@e.test"}, table, {});
  EXPECT_EQ(end(oneInFive, direct), "Finished: 5 addresses sorted in 0s.");
  // finishedRun takes the table by value, so this change reaches the next run and not oneInFive.
  table["b.test"] = kSilent;
  auto twoInFive = testing::finishedRun({"x@a.test", "x@b.test", "x@c.test", "x@d.test", "x@e.test"}, table, {});
  EXPECT_EQ(end(twoInFive, direct),
            "Finished: 5 addresses sorted in 0s. 2 of 5 domains got no DNS answer from 192.0.2.1:53, 192.0.2.2:53.");
  EXPECT_EQ(end(twoInFive, asked),
            "Finished: 5 addresses sorted in 0s. 2 of 5 domains got no DNS answer over "
            "DNS-over-HTTPS.");
  EXPECT_EQ(end(twoInFive, chosen),
            "Finished: 5 addresses sorted in 0s. 2 of 5 domains got no DNS answer over "
            "DNS-over-HTTPS (the DNS servers did not answer either).");
  // Below the limit for silent domains the automatic switch is still mentioned, in a sentence of
  // its own.
  EXPECT_EQ(end(oneInFive, chosen),
            "Finished: 5 addresses sorted in 0s. The DNS servers did not answer, so DNS-over-HTTPS was asked.");
  EXPECT_EQ(dnsSwitchNotice(chosen),
            "The DNS servers (192.0.2.1:53) did not answer a test lookup, so this sort asks DNS-over-HTTPS instead. "
            "With the DNS mode \"Direct DNS (servers below)\" on the Settings page they are asked all the same.");

  // None of the entries is an address, so there is no domain to look up, and the closing line
  // points to the input instead of the DNS servers.
  auto names = testing::finishedRun({"Ann Lee", "Bob Stone", "Cy"}, {}, {});
  EXPECT_EQ(end(names, direct),
            "Finished: 3 addresses sorted in 0s. Not one of the 3 entries is an email address: check the file's "
            "email column or the pasted text.");
}

}  // namespace
}  // namespace app
