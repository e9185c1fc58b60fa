// The Sort page's offer to continue a sort that did not finish, and its copy of the list with the
// results: a sort killed mid-run and resumed from the window, and the copy compared with the command
// line's.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "mx/run/resume.h"
#include "page_driver.h"
#include "sort_setup.h"

namespace uitest {
namespace {

// Gives screen coordinates, so rectangles of different controls compare directly. For a missing
// control GetWindowRect fails and the rectangle stays all zero.
RECT rectOf(const App& app, int id) {
  RECT r{};
  GetWindowRect(app.control(id), &r);
  return r;
}

bool checked(const App& app, int id) {
  return SendMessageW(app.control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Counts line feeds, not rows: a CSV file's header counts as one, and a last line still being
// written, with no line feed yet, does not count.
int64_t lines(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

// A run folder as a sort of three pasted addresses that the program did not finish leaves it.
void writeUnfinishedRun(const std::wstring& runDir) {
  // The folder has to exist before the record and the status file can be written into it.
  CreateDirectoryW(runDir.c_str(), nullptr);
  mx::RunRecord record;
  record.Entries = {"a@mx.test", "b@mx.test", "c@addr.test"};
  record.DNSMode = "system";
  // A failed ASSERT leaves only this helper, not the test that called it; the test would then fail
  // at its wait for the offer.
  ASSERT_TRUE(mx::WriteRunRecord(narrow(runDir), record));
  // The status stays "running", the same state the next test finds in the file after a real kill.
  writeFile(runDir + L"\\run-info.json", R"({"startedAt": "2026-12-24T10:15:00Z", "status": "running"})");
}

TEST(SortResume, AnUnfinishedRunIsOfferedOnItsOwnLineUntilDismissed) {
  const std::wstring work = scratchFolder();
  const std::wstring results = work + L"\\results";
  CreateDirectoryW(results.c_str(), nullptr);
  // The run is on disk before the launch because nothing in the window is clicked to make the
  // offer appear.
  writeUnfinishedRun(results + L"\\2026-12-24_10-15-00");
  App app = App::launch(30s, sortSettings({unboundServer()}, results));
  ASSERT_NE(app.window(), nullptr);

  ASSERT_TRUE(waitUntil([&] { return !app.read(kResumeLine).empty(); }));
  // The start is 10:15 UTC but the line may show local time: in a zone 14 hours ahead that is
  // 00:15 on 25 Dec. So both days and any clock time match, while the count of 3 comes from the
  // record's entries.
  EXPECT_TRUE(std::regex_match(app.read(kResumeLine),
                               std::wregex(L"An unfinished sort of 3 addresses from 2[45] Dec [0-9]{2}:[0-9]{2}")))
      << narrow(app.read(kResumeLine));
  EXPECT_TRUE(enabled(app, kResumeRun));
  EXPECT_TRUE(enabled(app, kDismissResume));
  // sortSettings writes no value for this option, so this checks the default.
  EXPECT_FALSE(checked(app, kAnnotateCopies));
  // The row of the check box and the offer lies between the folder's row and the run's buttons, its parts
  // side by side and the whole text shown.
  const RECT folder = rectOf(app, kChooseFolder), start = rectOf(app, kStart), box = rectOf(app, kAnnotateCopies);
  const RECT line = rectOf(app, kResumeLine), resume = rectOf(app, kResumeRun), dismiss = rectOf(app, kDismissResume);
  // A RECT's bottom and right lie just outside the control, so controls that touch without
  // overlapping pass these comparisons.
  for (const RECT& r : {box, line, resume, dismiss}) {
    EXPECT_GE(r.top, folder.bottom);
    EXPECT_LE(r.bottom, start.top);
  }
  EXPECT_LE(box.right, line.left);
  EXPECT_LE(line.right, resume.left);
  EXPECT_LE(resume.right, dismiss.left);
  EXPECT_EQ(dismiss.right, rectOf(app, kDefaultFolder).right);
  // Looks at the pixels drawn on the screen, since the control's text reads back whole even when
  // its box is too narrow to show it. Ink within 4 pixels of the right edge counts as cut.
  const auto ink = inkSpan(line);
  ASSERT_TRUE(ink);
  EXPECT_LT(ink->second, line.right - 4) << "the offer's text is cut";
  // The scale is part of the name, so runs at different scales keep separate pictures.
  const std::wstring dpi = L"_" + std::to_wstring(screenDPI()) + L"dpi";
  screenshot(L"sort_resume_offer_light" + dpi);
  chooseTheme(app, 1);
  screenshot(L"sort_resume_offer_dark" + dpi);

  // The click is sent, not posted, and returns once the program has handled it; the line and
  // buttons can be read at once, without a wait.
  app.click(kDismissResume);
  EXPECT_EQ(app.read(kResumeLine), L"");
  EXPECT_FALSE(enabled(app, kResumeRun));
  EXPECT_FALSE(enabled(app, kDismissResume));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(SortResume, ASortKilledMidRunAndResumedFromTheWindowEndsWithTheFilesOfOneUninterruptedSort) {
  const std::wstring work = scratchFolder();
  const std::wstring results = work + L"\\results";
  const std::wstring list = work + L"\\slow.txt";
  // 40 domains of three addresses make 120. The 20 even ones are silent and cost 500 ms each, so
  // with the single worker set below the sort lasts about 10 seconds, long enough to be killed
  // midway.
  writeFile(list, slowList(40));
  // Declared outside the block because the second window and the comparison need them after the
  // first window is gone.
  std::wstring dataDir, run;
  int64_t rowsAtKill = 0;
  {
    App first = App::launch(30s, sortSettings({scriptedServer()}, results, 1));
    ASSERT_NE(first.window(), nullptr);
    dataDir = first.dataDir();
    ASSERT_TRUE(openThroughDialog(first, list));
    ASSERT_TRUE(waitUntil([&] { return fileLabel(first).starts_with(L"slow.txt \u2014 120 addresses"); }));
    first.click(kStart);
    // More than 12 lines means the header and at least 12 rows, so the kill leaves results to
    // keep. Until the run folder and its file exist, the helpers return empty text and the wait
    // goes on.
    ASSERT_TRUE(waitUntil(
        [&] {
          run = onlyRunFolder(results);
          return !run.empty() && lines(readFile(run + L"\\email_host_classification.csv")) > 12;
        },
        60s));
    // kill() returns after the process has ended, so the row count taken next can no longer
    // change.
    first.kill();
    // Less one for the header line.
    rowsAtKill = lines(readFile(run + L"\\email_host_classification.csv")) - 1;
  }
  EXPECT_LT(rowsAtKill, 120) << "the sort ended before the kill";
  EXPECT_NE(readFile(run + L"\\run-info.json").find("\"status\": \"running\""), std::string::npos);

  // No settings text is given, so launch leaves the settings.json of the first window as it is.
  LaunchOptions again;
  again.dataDir = dataDir;  // and its settings
  App second = App::launch(again, 30s);
  ASSERT_NE(second.window(), nullptr);
  // The offer counts the whole list of 120, not the addresses still to be sorted.
  ASSERT_TRUE(waitUntil([&] { return second.read(kResumeLine).starts_with(L"An unfinished sort of 120 addresses"); }))
      << narrow(second.read(kResumeLine));
  second.click(kResumeRun);
  EXPECT_EQ(second.read(kResumeLine), L"") << "offered while it runs";
  ASSERT_TRUE(waitForRunEnd(second, 120s)) << narrow(statusText(second));
  EXPECT_TRUE(statusText(second).starts_with(L"Finished: 120 addresses sorted in ")) << narrow(statusText(second));
  // onlyRunFolder returns an empty path when there are two folders, so a resume that started a new
  // folder fails here.
  EXPECT_EQ(onlyRunFolder(results), run) << "continued in its own folder";
  EXPECT_NE(readFile(run + L"\\run-info.json").find("\"status\": \"complete\""), std::string::npos);
  // Watched for a second, because a single read could come before a late return of the offer.
  EXPECT_TRUE(holdsFor([&] { return second.read(kResumeLine).empty(); }, 1s)) << "a finished run is offered";
  // The pages show the whole run, the rows kept from before the kill as well as those sorted since.
  showPage(second, kResultsTab);
  EXPECT_TRUE(waitUntil([&] { return countLine(second) == L"120 results"; })) << narrow(countLine(second));

  // One uninterrupted sort of the same list with the same settings, by the command line.
  const std::wstring cliResults = work + L"\\cli";
  const std::wstring doh = wide("https://127.0.0.1:" + dnsServers()["CLOSED_PORT"] + "/dns-query");
  // Uses the window's data folder and so its settings: the scripted server, one worker and the
  // custom providers.
  ASSERT_EQ(
      runProgram(L"tarnwick-cli.exe", L"sort --out \"" + cliResults + L"\" --doh-url " + doh + L" \"" + list + L"\"",
                 L"TARNWICK_DATA_DIR", dataDir, ""),
      std::optional<DWORD>(0));
  const std::wstring cliRun = onlyRunFolder(cliResults);
  ASSERT_FALSE(cliRun.empty());
  // runFiles sorts the rows of the CSV and text files, so the different order in which a resumed
  // sort writes them does not matter; other files are compared by presence.
  const auto resumed = runFiles(run), whole = runFiles(cliRun);
  // Equal counts, with every name of the whole run found in the resumed one, mean that neither run
  // has an extra file.
  EXPECT_EQ(resumed.size(), whole.size());
  for (const auto& [name, bytes] : whole) {
    ASSERT_TRUE(resumed.contains(name)) << narrow(name);
    EXPECT_EQ(resumed.at(name), bytes) << narrow(name);
  }
  EXPECT_EQ(second.close(), std::optional<DWORD>(0));
}

TEST(AnnotatedCopy, TheWindowsCopyOfTheListIsTheCommandLinesAndPastedTextHasNone) {
  const std::wstring work = scratchFolder();
  const std::wstring results = work + L"\\results";
  const std::wstring list = work + L"\\leads.csv";
  // John's quoted cell holds two addresses, so the file has six entries. Without the second Jane,
  // which differs only in case, five remain; the pasted address makes the six of the status line.
  // The invalid entry counts too.
  writeFile(list,
            "name,email,company\r\n"
            "Jane,Jane@MX.test,Acme\r\n"
            "John,\"john@mx.test; info@addr.test\",Acme\r\n"
            "Again,jane@mx.test,Acme\r\n"
            "Nobody,nobody@nowhere1.test,\r\n"
            "Bad,not an address,X\r\n");
  App app = App::launch(30s, sortSettings({unboundServer()}, results));
  ASSERT_NE(app.window(), nullptr);
  app.click(kAnnotateCopies);
  EXPECT_TRUE(checked(app, kAnnotateCopies));
  // The choice is in the file as soon as the click returns, before any sort starts.
  EXPECT_NE(readFile(app.dataDir() + L"\\settings.json").find("\"annotateCopies\": true"), std::string::npos);
  ASSERT_TRUE(openThroughDialog(app, list));
  ASSERT_TRUE(waitUntil([&] { return fileLabel(app).starts_with(L"leads.csv \u2014 "); }));
  const std::string pasted = "pasted@mx.test\n";
  app.type(kPasteBox, wide(pasted));
  screenshot(L"sort_copies_checked_light");

  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app)) << narrow(statusText(app));
  const std::wstring end = statusText(app);
  EXPECT_TRUE(end.starts_with(L"Finished: 6 addresses sorted in ")) << narrow(end);  // the repeat of Jane dropped
  EXPECT_TRUE(
      end.ends_with(L" Saved with the results: leads.annotated.csv. The pasted text is a plain list without "
                    L"columns to keep; no copy."))
      << narrow(end);
  const std::wstring run = onlyRunFolder(results);
  ASSERT_FALSE(run.empty());
  const std::string copy = readFile(run + L"\\leads.annotated.csv");
  // readFile returns empty text for a missing file, and two missing copies would compare equal
  // below; this makes sure there is a copy to compare.
  EXPECT_NE(copy.find("Sort_Status"), std::string::npos) << copy;

  const std::wstring cliResults = work + L"\\cli";
  // The same two sources in the same order: the list file, then "-" for the pasted text, which is
  // handed over as input.
  ASSERT_EQ(runProgram(L"tarnwick-cli.exe", L"sort --annotate --out \"" + cliResults + L"\" \"" + list + L"\" -",
                       L"TARNWICK_DATA_DIR", app.dataDir(), pasted),
            std::optional<DWORD>(0));
  const std::wstring cliRun = onlyRunFolder(cliResults);
  ASSERT_FALSE(cliRun.empty());
  EXPECT_EQ(copy, readFile(cliRun + L"\\leads.annotated.csv"));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
