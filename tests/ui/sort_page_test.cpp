// The Sort page through the real window: a list opened with the Open dialog and a pasted one, sorted
// against loopback DNS servers with pause, resume and cancel, and the rules of loading a list.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include "mx/run/resume.h"
#include "page_driver.h"
#include "sort_setup.h"

namespace uitest {
namespace {

struct Progress {
  int64_t done = -1, total = -1, domainsDone = -1, domainsTotal = -1;
};

int64_t number(const std::wstring& digits) {
  std::wstring plain;
  for (wchar_t c : digits)
    if (c != L',') plain.push_back(c);
  return std::stoll(plain);
}

// The figures of "Sorted 1,200 / 5,000 addresses  ·  10 / 40 domains  ·  3s", or none.
std::optional<Progress> progressOf(const std::wstring& status) {
  static const std::wregex pattern(
      L"^Sorted ([0-9,]+) / ([0-9,]+) addresses  \u00b7  ([0-9,]+) / ([0-9,]+) domains  \u00b7  "
      L"([0-9]+h)?([0-9]+m)?[0-9]+s(  \u00b7  Paused|  \u00b7  Cancelling\u2026)?$");
  std::wsmatch m;
  if (!std::regex_match(status, m, pattern)) return std::nullopt;
  return Progress{number(m[1]), number(m[2]), number(m[3]), number(m[4])};
}

// A fixture's path with backslashes only, as the Open dialog wants it.
std::wstring fixture(std::wstring_view name) {
  std::wstring path = wide(TARNWICK_FIXTURES) + L"/" + std::wstring(name);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// Screenshots of the three pages, back on the Sort page afterwards.
void screenshotPages(const App& app, std::wstring_view when) {
  screenshot(L"sort_" + std::wstring(when));
  showPage(app, kResultsTab);
  screenshot(L"results_" + std::wstring(when));
  showPage(app, kSummaryTab);
  screenshot(L"summary_" + std::wstring(when));
  showPage(app, kSortTab);
}

TEST(SortPage, WholeSortFromTheOpenDialogAndThePasteBoxWithPauseAndResumeWritesWhatTheCommandLineWrites) {
  const std::wstring work = scratchFolder();
  const std::wstring results = work + L"\\results";
  const std::wstring list = work + L"\\slow.txt";
  writeFile(list, slowList(40));  // silent domains park after 250 ms: enough to pause before the last
  App app = App::launch(30s, sortSettings({scriptedServer()}, results, 1));
  ASSERT_NE(app.window(), nullptr);

  ASSERT_TRUE(openThroughDialog(app, list));
  ASSERT_TRUE(waitUntil([&] { return fileLabel(app).starts_with(L"slow.txt \u2014 120 addresses"); }))
      << narrow(fileLabel(app));
  EXPECT_EQ(fileLabel(app),
            L"slow.txt \u2014 120 addresses  \u00b7  e.g. user0@silence.d0.test, user1@silence.d0.test, "
            L"user2@silence.d0.test");
  EXPECT_FALSE(enabled(app, kColumnBox));  // a text file has one column and no sheets
  EXPECT_FALSE(enabled(app, kSheetBox));
  const std::string pasted = "pasted@cname.p1.test, second@nx.p2.test; Third@CNAME.p1.test\n";
  app.type(kPasteBox, wide(pasted));

  app.click(kStart);
  EXPECT_FALSE(enabled(app, kStart));
  EXPECT_TRUE(enabled(app, kPause));
  EXPECT_FALSE(enabled(app, kOpenFile));
  std::optional<Progress> first;
  ASSERT_TRUE(waitUntil([&] { return (first = progressOf(statusText(app))) && first->done > 0; }))
      << narrow(statusText(app));
  EXPECT_EQ(first->total, 123);  // the file's entries, then the pasted ones
  EXPECT_EQ(first->domainsTotal, 42);
  ASSERT_TRUE(waitUntil([&] { return listCount(app.control(kLiveTable)) >= 2; }));
  double shares = 0;
  HWND live = app.control(kLiveTable);
  for (int r = 0; r < listCount(live); ++r) shares += std::stod(listCell(live, r, 2));
  EXPECT_NEAR(shares, 100.0, 0.3);
  screenshotPages(app, L"mid_run_light");

  app.click(kPause);
  EXPECT_EQ(app.read(kPause), L"Resume");
  ASSERT_TRUE(waitUntil([&] {
    const std::wstring s = statusText(app);
    return s.ends_with(L"  \u00b7  Paused") && progressOf(s);
  })) << narrow(statusText(app));
  // One worker: the lookups in flight when the pause came (the one it was resolving, and those parked
  // while a silent server's 500 ms time-out runs out) may still finish; then no other is taken.
  auto domainsDone = [&] {
    const auto now = progressOf(statusText(app));
    return now ? now->domainsDone : -1;
  };
  int64_t settled = -1;
  ASSERT_TRUE(waitUntil([&] {
    settled = domainsDone();
    return settled >= 0 && holdsFor([&] { return domainsDone() == settled; }, 700ms);
  })) << narrow(statusText(app));
  EXPECT_TRUE(holdsFor([&] { return domainsDone() == settled; }, 1200ms))
      << "a domain was taken while paused: " << narrow(statusText(app));
  const auto later = progressOf(statusText(app));
  ASSERT_TRUE(later);
  EXPECT_LT(later->done, 123);
  app.click(kPause);
  EXPECT_EQ(app.read(kPause), L"Pause");

  ASSERT_TRUE(waitForRunEnd(app));
  const std::wstring end = statusText(app);
  // Half the file's domains never answer: more than a fifth, so the closing line names the server asked.
  EXPECT_TRUE(std::regex_match(end, std::wregex(L"Finished: 123 addresses sorted in [0-9]+s\\. 20 of 42 domains got no "
                                                L"DNS answer from 127\\.0\\.0\\.1:" +
                                                wide(dnsServers()["SCRIPTED_A_PORT"]) + L"\\.")))
      << narrow(end);
  EXPECT_TRUE(enabled(app, kStart));
  EXPECT_FALSE(enabled(app, kPause));
  screenshotPages(app, L"after_run_light");
  chooseTheme(app, 1);
  screenshotPages(app, L"after_run_dark");

  // The command line sorts the same list and paste with the same settings into the same files.
  const std::wstring run = onlyRunFolder(results);
  ASSERT_FALSE(run.empty());
  const std::wstring cliResults = work + L"\\cli";
  const std::wstring doh = wide("https://127.0.0.1:" + dnsServers()["CLOSED_PORT"] + "/dns-query");
  const auto code =
      runProgram(L"tarnwick-cli.exe", L"sort --out \"" + cliResults + L"\" --doh-url " + doh + L" \"" + list + L"\" -",
                 L"TARNWICK_DATA_DIR", app.dataDir(), pasted);
  ASSERT_EQ(code, std::optional<DWORD>(0));
  const std::wstring cliRun = onlyRunFolder(cliResults);
  ASSERT_FALSE(cliRun.empty());
  const auto windowFiles = runFiles(run);
  const auto cliFiles = runFiles(cliRun);
  for (auto name : {mx::kRunInputName, mx::kRunEntriesName}) EXPECT_TRUE(windowFiles.contains(wide(name)));
  for (const auto& name :
       {L"email_host_classification.csv", L"email_host_classification.xlsx", L"provider_summary.csv", L"run-info.json"})
    EXPECT_TRUE(windowFiles.contains(name)) << narrow(name);
  EXPECT_TRUE(windowFiles.contains(L"providers\\Cname Mail.txt"));
  EXPECT_EQ(windowFiles.size(), cliFiles.size());
  for (const auto& [name, bytes] : cliFiles) {
    ASSERT_TRUE(windowFiles.contains(name)) << narrow(name);
    EXPECT_EQ(windowFiles.at(name), bytes) << narrow(name);
  }
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(SortPage, CancelKeepsWhatWasFinished) {
  const std::wstring work = scratchFolder();
  const std::wstring results = work + L"\\results";
  std::string settings = sortSettings({scriptedServer()}, results, 1);
  settings.insert(1, "\"theme\":\"dark\",");
  App app = App::launch(30s, settings);
  ASSERT_NE(app.window(), nullptr);
  app.type(kPasteBox, wide(slowList(40)));
  app.click(kStart);
  std::optional<Progress> p;
  ASSERT_TRUE(waitUntil([&] { return (p = progressOf(statusText(app))) && p->domainsDone >= 3; }))
      << narrow(statusText(app));
  screenshotPages(app, L"mid_run_dark");

  app.click(kCancel);
  EXPECT_EQ(statusText(app), L"Cancelling\u2026 saving what is finished.");
  ASSERT_TRUE(waitForRunEnd(app));
  std::wsmatch m;
  const std::wstring end = statusText(app);
  ASSERT_TRUE(std::regex_match(
      end, m,
      std::wregex(L"Cancelled: ([0-9]+) addresses sorted in [0-9]+s\\.( [0-9]+ of [0-9]+ domains got no DNS "
                  L"answer from 127\\.0\\.0\\.1:[0-9]+\\.)?")))
      << narrow(end);
  const int64_t rows = std::stoll(m[1]);
  EXPECT_GE(rows, 9);
  EXPECT_LT(rows, 120);

  const std::wstring run = onlyRunFolder(results);
  ASSERT_FALSE(run.empty());
  const std::string info = readFile(run + L"\\run-info.json");
  EXPECT_NE(info.find("\"status\": \"cancelled\""), std::string::npos) << info;
  const std::string csv = readFile(run + L"\\email_host_classification.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), rows + 1);  // the header and every finished row
  // A cancelled sort is offered for resuming like one the program did not finish.
  EXPECT_TRUE(waitUntil([&] { return app.read(kResumeLine).starts_with(L"An unfinished sort of 120 addresses"); }))
      << narrow(app.read(kResumeLine));

  // Cancel at once after a second Start, before that sort has its run: the cancel reaches the new run,
  // not the one before.
  const std::wstring before = statusText(app);
  postClick(app, kStart);
  postClick(app, kCancel);
  ASSERT_TRUE(waitUntil([&] { return statusText(app) != before; }));
  ASSERT_TRUE(waitForRunEnd(app));
  EXPECT_TRUE(statusText(app).starts_with(L"Cancelled:")) << narrow(statusText(app));
  EXPECT_EQ(folderEntries(results).size(), 2u);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// An HTTPS address that answers nothing: each connection it takes is held for a while and closed, so every
// DNS-over-HTTPS request to it fails, a few tenths of a second late, and a sort over it can be watched.
class SlowDeadEnd {
 public:
  SlowDeadEnd() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return;
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] {
      for (SOCKET s; (s = accept(listener_, nullptr, nullptr)) != INVALID_SOCKET;) {
        Sleep(400);
        closesocket(s);
      }
    });
  }
  SlowDeadEnd(const SlowDeadEnd&) = delete;
  SlowDeadEnd& operator=(const SlowDeadEnd&) = delete;
  ~SlowDeadEnd() {
    closesocket(listener_);  // ends the accept
    if (thread_.joinable()) thread_.join();
    WSACleanup();
  }
  std::wstring url() const { return L"https://127.0.0.1:" + std::to_wstring(port_) + L"/dns-query"; }
  bool ok() const { return port_ != 0; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

// Mode "auto" with servers that do not answer its probe: the page says, while the sort runs and when it
// ends, that DNS-over-HTTPS was asked instead, and the Logs page says why and what to do.
TEST(SortPage, AnAutomaticSwitchToDNSOverHTTPSIsSaidBeforeTheLookupsAndAtTheEnd) {
  const SlowDeadEnd doh;
  ASSERT_TRUE(doh.ok());
  const std::string closed = "127.0.0.1:" + dnsServers()["CLOSED_PORT"];
  LaunchOptions options;
  options.settingsJSON = "{\"dnsMode\": \"auto\", \"dnsServers\": [\"" + closed +
                         "\"], \"timeoutMs\": 500, \"retries\": 0, \"workers\": 1, \"outputFolder\": " +
                         jsonString(narrow(scratchFolder())) + "}";
  options.env = {{L"TARNWICK_DOH_URL", doh.url()}};
  const std::string logBefore = readFile(logPath(L"tarnwick.log"));
  App app = App::launch(options);
  ASSERT_NE(app.window(), nullptr);
  app.type(kPasteBox, L"a@one.test\r\nb@two.test\r\nc@three.test\r\nd@four.test\r\n");
  app.click(kStart);
  EXPECT_TRUE(waitUntil(
      [&] { return statusText(app).ends_with(L"  \u00b7  over DNS-over-HTTPS: the DNS servers did not answer"); }, 20s))
      << narrow(statusText(app));
  ASSERT_TRUE(waitForRunEnd(app));
  EXPECT_TRUE(std::regex_match(
      statusText(app), std::wregex(L"Finished: 4 addresses sorted in [0-9]+s\\. 4 of 4 domains got no DNS answer "
                                   L"over DNS-over-HTTPS \\(the DNS servers did not answer either\\)\\.")))
      << narrow(statusText(app));
  const std::string log = readFile(logPath(L"tarnwick.log")).substr(logBefore.size());
  const size_t notice = log.find("[warn] The DNS servers (" + closed + ") did not answer a test lookup");
  EXPECT_NE(notice, std::string::npos) << log;
  EXPECT_LT(notice, log.find("Finished: 4 addresses")) << log;
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// A contact export with two address columns: the column box offers both at once, keeps that choice
// shown once the reader has read both, and a sort of it gives the rows of both columns.
TEST(SortPage, AllAddressColumnsOfAContactExportAreSortedTogether) {
  const std::wstring work = scratchFolder();
  App app = App::launch(30s, sortSettings({unboundServer()}, work + L"\\results"));
  ASSERT_NE(app.window(), nullptr);
  const std::wstring file = work + L"\\contacts.csv";
  writeFile(file,
            "Name,E-mail Address,E-mail 2 Address\nAnn,ann@mx.test,ann@addr.test\nBob,bob@mx.test,\n"
            "Cy,cy@nullmx.test,cy@addr.test\n");
  ASSERT_TRUE(openThroughDialog(app, file));
  ASSERT_TRUE(waitUntil([&] { return enabled(app, kStart) && fileLabel(app).starts_with(L"contacts.csv"); }));
  EXPECT_TRUE(fileLabel(app).starts_with(L"contacts.csv \u2014 3 addresses (column E-mail Address)"))
      << narrow(fileLabel(app));
  HWND columns = app.control(kColumnBox);
  EXPECT_EQ(comboItems(columns),
            (std::vector<std::wstring>{L"Name", L"E-mail Address", L"E-mail 2 Address", L"All address columns"}));
  EXPECT_EQ(comboSelection(columns), 1);

  choose(app, kColumnBox, 3);
  ASSERT_TRUE(waitUntil([&] {
    return enabled(app, kStart) && fileLabel(app).find(L"(columns ") != std::wstring::npos;
  })) << narrow(fileLabel(app));
  EXPECT_TRUE(fileLabel(app).starts_with(L"contacts.csv \u2014 5 addresses (columns E-mail Address, E-mail 2 Address)"))
      << narrow(fileLabel(app));
  EXPECT_EQ(comboSelection(columns), 3);

  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app));
  EXPECT_TRUE(statusText(app).starts_with(L"Finished: 5 addresses")) << narrow(statusText(app));
  showPage(app, kResultsTab);
  HWND list = app.control(kResultsList);
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"5 results"; })) << narrow(countLine(app));
  std::set<std::wstring> emails;
  for (int row = 0; row < listCount(list); ++row) emails.insert(listCell(list, row, 1));
  EXPECT_EQ(emails, (std::set<std::wstring>{L"ann@mx.test", L"ann@addr.test", L"bob@mx.test", L"cy@nullmx.test",
                                            L"cy@addr.test"}));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(SortPage, LoadRules) {
  const std::wstring work = scratchFolder();
  App app = App::launch(30s, sortSettings({unboundServer()}, work + L"\\results"));
  ASSERT_NE(app.window(), nullptr);

  EXPECT_EQ(statusText(app), L"Ready.");  // nothing has started
  EXPECT_EQ(fileLabel(app), L"No file loaded. Supported: .txt, .csv, .tsv, .xlsx, .xlsm");

  // Open Results folder before any run makes the results folder and shows it.
  const std::wstring results = work + L"\\results";
  EXPECT_FALSE(isFolder(results));
  postClick(app, kSortOpenResults);
  EXPECT_TRUE(waitUntil([&] { return isFolder(results); }));
  closeFileManager();

  // Start with neither a file nor pasted addresses.
  app.type(kPasteBox, L"  \r\n ");
  postClick(app, kStart);
  const auto none = app.answerMessageBox(IDOK);
  ASSERT_TRUE(none);
  EXPECT_NE(none->find(L"TW-E502"), std::wstring::npos) << narrow(*none);
  EXPECT_TRUE(enabled(app, kStart));

  // A workbook with two sheets: the sheet box re-guesses the column, the column box keeps the sheet.
  ASSERT_TRUE(openThroughDialog(app, fixture(L"xlsx/two_sheets.xlsx")));
  ASSERT_TRUE(waitUntil([&] { return fileLabel(app).starts_with(L"two_sheets.xlsx \u2014 3 addresses"); }))
      << narrow(fileLabel(app));
  EXPECT_EQ(fileLabel(app),
            L"two_sheets.xlsx \u2014 3 addresses (column Email)  \u00b7  e.g. ann@mx.test, "
            L"bob@addr.test, cy@mx.test");
  EXPECT_EQ(comboItems(app.control(kColumnBox)), (std::vector<std::wstring>{L"Name", L"Email"}));
  EXPECT_EQ(comboSelection(app.control(kColumnBox)), 1);
  EXPECT_EQ(comboItems(app.control(kSheetBox)), (std::vector<std::wstring>{L"Leads", L"Old"}));
  EXPECT_TRUE(enabled(app, kColumnBox));
  EXPECT_TRUE(enabled(app, kSheetBox));
  choose(app, kSheetBox, 1);
  ASSERT_TRUE(waitUntil([&] { return fileLabel(app).starts_with(L"two_sheets.xlsx \u2014 2 addresses"); }));
  EXPECT_EQ(comboItems(app.control(kColumnBox)), (std::vector<std::wstring>{L"Notes", L"Mail"}));
  EXPECT_EQ(comboSelection(app.control(kColumnBox)), 1);
  choose(app, kColumnBox, 0);
  ASSERT_TRUE(waitUntil([&] { return fileLabel(app).find(L"(column Notes)") != std::wstring::npos; }))
      << narrow(fileLabel(app));
  EXPECT_EQ(comboSelection(app.control(kSheetBox)), 1);

  // Two loads in quick succession: a long list through the dialog, then at once a change of sheet of the
  // workbook still loaded. Only the later load is shown; Start waits for it.
  const std::wstring big = work + L"\\big.xlsx";
  ASSERT_TRUE(writeBigWorkbook(big, 300000));
  ASSERT_TRUE(openThroughDialog(app, big));
  // The dialog is gone a moment before the window starts the load.
  ASSERT_TRUE(waitUntil([&] { return fileLabel(app) == L"Loading big.xlsx \u2026"; }, 5s)) << narrow(fileLabel(app));
  EXPECT_FALSE(enabled(app, kStart));
  choose(app, kSheetBox, 0);
  ASSERT_TRUE(waitUntil([&] { return enabled(app, kStart); }));
  // The long list arrives within a few seconds and is dropped: the label keeps the later load meanwhile.
  EXPECT_TRUE(holdsFor([&] { return fileLabel(app).starts_with(L"two_sheets.xlsx \u2014 3 addresses"); }, 3s))
      << narrow(fileLabel(app));
  EXPECT_EQ(comboItems(app.control(kColumnBox)), (std::vector<std::wstring>{L"Name", L"Email"}));

  // A failed load keeps the previous file, preview and drop-downs, and the label still names the file that
  // Start sorts.
  const std::wstring kept =
      L"two_sheets.xlsx \u2014 3 addresses (column Email)  \u00b7  e.g. ann@mx.test, bob@addr.test, cy@mx.test";
  const std::wstring broken = work + L"\\broken.xlsx";
  writeFile(broken, "not a zip archive");
  ASSERT_TRUE(openThroughDialog(app, broken));
  const auto failed = app.answerMessageBox(IDOK);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find(L"TW-E401"), std::wstring::npos) << narrow(*failed);
  EXPECT_EQ(fileLabel(app), L"Could not read broken.xlsx (TW-E401). Still loaded: " + kept);
  EXPECT_EQ(comboItems(app.control(kColumnBox)), (std::vector<std::wstring>{L"Name", L"Email"}));
  EXPECT_EQ(comboItems(app.control(kSheetBox)), (std::vector<std::wstring>{L"Leads", L"Old"}));
  EXPECT_EQ(comboSelection(app.control(kSheetBox)), 0);
  EXPECT_TRUE(enabled(app, kClearFile));
  const std::wstring legacy = work + L"\\old.xls";
  writeFile(legacy, "not a workbook");
  ASSERT_TRUE(openThroughDialog(app, legacy));
  const auto refused = app.answerMessageBox(IDOK);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find(L"TW-E402"), std::wstring::npos) << narrow(*refused);
  EXPECT_EQ(fileLabel(app), L"Could not read old.xls (TW-E402). Still loaded: " + kept);

  // The kept workbook still sorts: its three entries.
  app.type(kPasteBox, L"");
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app));
  EXPECT_TRUE(statusText(app).starts_with(L"Finished: 3 addresses")) << narrow(statusText(app));

  // A text file: one column, no sheets, both boxes off; Clear file forgets it.
  const std::wstring text = work + L"\\list.txt";
  writeFile(text, "ann@mx.test\nbob@addr.test\n");
  ASSERT_TRUE(openThroughDialog(app, text));
  ASSERT_TRUE(waitUntil([&] { return fileLabel(app).starts_with(L"list.txt \u2014 2 addresses"); }))
      << narrow(fileLabel(app));
  EXPECT_FALSE(enabled(app, kColumnBox));
  EXPECT_FALSE(enabled(app, kSheetBox));
  app.click(kClearFile);
  EXPECT_EQ(fileLabel(app), L"No file loaded. Supported: .txt, .csv, .tsv, .xlsx, .xlsm");
  EXPECT_TRUE(comboItems(app.control(kColumnBox)).empty());
  EXPECT_FALSE(enabled(app, kClearFile));

  // A list in which not one entry is an address: sorted, and the closing line says so.
  app.type(kPasteBox, L"annlee\r\nbobstone\r\n");
  const std::wstring before = statusText(app);  // the earlier run's closing line
  app.click(kStart);
  ASSERT_TRUE(waitUntil([&] { return statusText(app) != before; }));
  ASSERT_TRUE(waitForRunEnd(app));
  EXPECT_TRUE(std::regex_match(statusText(app),
                               std::wregex(L"Finished: 2 addresses sorted in [0-9]+s\\. Not one of the 2 entries is an "
                                           L"email address: check the file's email column or the pasted text\\.")))
      << narrow(statusText(app));

  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
