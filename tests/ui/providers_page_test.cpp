// The Providers page: import (merge and replace) with its counts, skipped entries, errors and the
// question before a replace, a large import and export on their task, delete, and switching custom and
// built-in providers, each checked in settings.json.
#include <gtest/gtest.h>

#include "page_driver.h"
#include "ui_controls.h"
#include "ui_driver.h"
#include "ui_keys.h"

namespace uitest {
namespace {

std::wstring settingsPath(const App& app) {
  return app.dataDir() + L"\\settings.json";
}
std::string settingsText(const App& app) {
  return readFile(settingsPath(app));
}
std::wstring errorLogPath() {
  return binDir() + L"\\logs\\error.log";
}

// A file in the data folder, which each test has to itself.
std::wstring writeDataFile(const App& app, const wchar_t* name, std::string_view bytes) {
  const std::wstring path = app.dataDir() + L"\\" + name;
  writeFile(path, bytes);
  return path;
}

// Presses a button that opens the import dialog, picks the file and gives the message box's text.
std::wstring importThrough(const App& app, int button, const std::wstring& path) {
  // The order is fixed: the posted click opens the file dialog, and the message box comes only
  // after that dialog has been answered. If no box appears, the placeholder text makes the
  // caller's comparison fail with a readable message.
  postClick(app, button);
  EXPECT_TRUE(answerFileDialog(app, path));
  return app.answerMessageBox(IDOK).value_or(L"<no message box>");
}

// Exports through the Save dialog and waits for the export task's end: the file is there and the import
// and export buttons, off while the task runs, are usable again.
bool exportThrough(const App& app, const std::wstring& path) {
  postClick(app, kExport);
  if (!answerFileDialog(app, path)) return false;
  return waitUntil([&] { return !readFile(path).empty() && enabled(app, kImport) && enabled(app, kExport); });
}

App launchOnProviders(std::string_view settings = {}) {
  App app = App::launch(30s, settings);
  app.click(kProvidersTab);
  return app;
}

// Alpha has only a domain and Beta only an MX pattern; either is enough for a valid provider.
constexpr char kTwoProviders[] = R"({"customProviders": [{"id": "c-a", "name": "Alpha", "domains": "alpha.test"},)"
                                 R"( {"id": "c-b", "name": "Beta", "mxPatterns": ".beta.test"}]})";

TEST(ProvidersPage, ImportCountsSkippedEntriesAndRefusesFilesWithoutProviders) {
  App app = launchOnProviders();
  ASSERT_NE(app.window(), nullptr);
  HWND custom = app.control(kCustomList);

  const auto three = writeDataFile(app, L"three.json",
                                   R"([{"name": "One", "domains": "one.test"}, {"domains": "nameless.test"},)"
                                   R"( {"name": "Two", "mxPatterns": [".two.test"]}])");
  const std::string appLogBefore = readFile(logPath(L"tarnwick.log"));
  EXPECT_EQ(importThrough(app, kImport, three),
            L"Imported 2 custom providers (2 total). 1 entries were skipped.\n\nEntry 2 is missing a name.");
  EXPECT_NE(
      readFile(logPath(L"tarnwick.log")).find("Skipped in three.json: Entry 2 is missing a name.", appLogBefore.size()),
      std::string::npos);
  EXPECT_EQ(listCount(custom), 2);
  EXPECT_EQ(listCell(custom, 1, 0), L"Two");
  EXPECT_EQ(listCell(custom, 1, 3), L"1");
  EXPECT_NE(settingsText(app).find("\"name\":\"Two\""), std::string::npos);

  const std::string before = settingsText(app);
  const size_t logBefore = readFile(errorLogPath()).size();
  const std::wstring refused = L"That file is not a valid provider list (JSON). (Error code TW-E406)";
  EXPECT_EQ(importThrough(app, kImport, writeDataFile(app, L"bad.json", "this is { not json")),
            refused + L"\n\nFile is not valid JSON.");
  const std::string log = readFile(errorLogPath());
  ASSERT_GT(log.size(), logBefore);
  const std::string record = log.substr(logBefore);
  EXPECT_NE(record.find("TW-E406"), std::string::npos) << record;
  EXPECT_NE(record.find("File is not valid JSON."), std::string::npos) << record;

  // An object without any of the list keys, and an empty list: the box says so, and nothing is recorded.
  EXPECT_EQ(importThrough(app, kImportReplace, writeDataFile(app, L"other.json", R"({"other": [1]})")),
            refused + L"\n\nThe file holds no list of providers (\"customProviders\", \"providers\" or \"rules\").");
  EXPECT_EQ(importThrough(app, kImport, writeDataFile(app, L"empty.json", R"({"providers": []})")),
            refused + L"\n\nThe file's list of providers is empty.");
  EXPECT_EQ(readFile(errorLogPath()).size(), log.size());

  // A file that cannot be read (another program holds it open without sharing) is called a provider file.
  const std::wstring locked = writeDataFile(app, L"locked.json", kTwoProviders);
  HANDLE hold = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  const std::wstring unreadable = importThrough(app, kImport, locked);
  CloseHandle(hold);
  EXPECT_TRUE(unreadable.starts_with(L"The provider file could not be read. (Error code TW-E401)\n\n"))
      << narrow(unreadable);
  EXPECT_EQ(settingsText(app), before);
  EXPECT_EQ(listCount(custom), 2);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(ProvidersPage, ReplaceDropsTheRestAndAnExportImportsBackUnchanged) {
  App app = launchOnProviders(kTwoProviders);
  ASSERT_NE(app.window(), nullptr);
  HWND custom = app.control(kCustomList);
  ASSERT_EQ(listCount(custom), 2);

  const std::wstring exported = app.dataDir() + L"\\exported.json";
  ASSERT_TRUE(exportThrough(app, exported));
  const std::string file = readFile(exported);
  EXPECT_NE(file.find("\"product\": \"tarnwick\""), std::string::npos) << file;

  EXPECT_EQ(importThrough(app, kImport, exported), L"Imported 2 custom providers (2 total).");
  // The list as saved is the exported one: same identifiers, content and order, so it exports the same.
  const std::wstring again = app.dataDir() + L"\\again.json";
  ASSERT_TRUE(exportThrough(app, again));
  EXPECT_EQ(jsonValue(readFile(again), "customProviders"), jsonValue(file, "customProviders"));
  EXPECT_EQ(listCell(custom, 0, 0), L"Alpha");
  EXPECT_EQ(listCell(custom, 1, 0), L"Beta");

  // Import (replace) asks first, with No as its default: Enter as the keyboard gives it answers No, and
  // nothing changes.
  const auto gamma =
      writeDataFile(app, L"gamma.json", R"({"rules": [{"id": "c-g", "name": "Gamma", "domains": "g.test"}]})");
  const std::string kept = settingsText(app);
  const std::wstring question =
      L"Replace all 2 custom providers with the 1 of gamma.json?\n\nThe custom providers that are not in the file "
      L"are removed.";
  postClick(app, kImportReplace);
  ASSERT_TRUE(answerFileDialog(app, gamma));
  HWND box = waitForProgramWindow(app, L"#32770");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(GetDlgCtrlID(focusOfThreadOf(box)), IDNO);
  EXPECT_TRUE(pressKey(box, VK_RETURN, Held::None, [&] { return !IsWindow(box); }));
  EXPECT_TRUE(holdsFor([&] { return settingsText(app) == kept && listCount(custom) == 2; }, 500ms));

  postClick(app, kImportReplace);
  ASSERT_TRUE(answerFileDialog(app, gamma));
  EXPECT_EQ(app.answerMessageBox(IDYES), std::optional<std::wstring>(question));
  EXPECT_EQ(app.answerMessageBox(IDOK), std::optional<std::wstring>(L"Imported 1 custom providers (1 total)."));
  ASSERT_EQ(listCount(custom), 1);
  EXPECT_EQ(listCell(custom, 0, 0), L"Gamma");
  EXPECT_EQ(settingsText(app).find("Alpha"), std::string::npos);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// 50,000 providers (12 MB) are read and merged on a task: the page says that the import runs, keeps its
// import and export buttons off meanwhile, and the window goes on answering; no watchdog alarm follows.
TEST(ProvidersPage, ALargeImportAndExportRunOnTheirTaskWhileTheWindowAnswers) {
  App app = launchOnProviders();
  ASSERT_NE(app.window(), nullptr);
  std::string big = R"({"customProviders": [)";
  for (int i = 0; i < 50000; ++i)
    big += (i ? ", " : "") + std::string(R"({"id": "c-)") + std::to_string(i) + R"(", "name": "Provider )" +
           std::to_string(i) + R"(", "category": "hosting", "domains": ["d)" + std::to_string(i) +
           R"(.example.test"], "mxPatterns": [".mx)" + std::to_string(i) + R"(.example.test"]})";
  big += "]}";
  const std::wstring file = writeDataFile(app, L"big.json", big);
  const size_t errorsBefore = readFile(errorLogPath()).size();

  postClick(app, kImport);
  ASSERT_TRUE(answerFileDialog(app, file));
  EXPECT_TRUE(waitUntil([&] {
    return textOf(app.control(kCustomLabel)) ==
           L"Custom providers (checked before the built-in rules)  \u00b7  importing big.json\u2026";
  }));
  EXPECT_FALSE(enabled(app, kImport));
  EXPECT_FALSE(enabled(app, kExport));
  screenshot(L"providers_importing");
  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeoutW(app.window(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &answer), 0);
  EXPECT_EQ(app.answerMessageBox(IDOK, 60s),
            std::optional<std::wstring>(L"Imported 50000 custom providers (50000 total)."));
  EXPECT_EQ(textOf(app.control(kCustomLabel)), L"Custom providers (checked before the built-in rules)");
  EXPECT_TRUE(enabled(app, kImport));
  EXPECT_EQ(listCount(app.control(kCustomList)), 50000);
  EXPECT_EQ(listCell(app.control(kCustomList), 49999, 0), L"Provider 49999");

  const std::wstring exported = app.dataDir() + L"\\exported.json";
  const std::string appLogBefore = readFile(logPath(L"tarnwick.log"));
  postClick(app, kExport);
  ASSERT_TRUE(answerFileDialog(app, exported));
  EXPECT_TRUE(waitUntil(
      [&] {
        return readFile(logPath(L"tarnwick.log")).find("Exported 50000 custom providers.", appLogBefore.size()) !=
               std::string::npos;
      },
      60s));
  EXPECT_TRUE(waitUntil([&] { return enabled(app, kExport); }));
  const std::string written = readFile(exported);
  EXPECT_NE(written.find("\"id\": \"c-0\""), std::string::npos);
  EXPECT_NE(written.find("\"name\": \"Provider 49999\""), std::string::npos);
  EXPECT_EQ(readFile(errorLogPath()).find("TW-E102", errorsBefore), std::string::npos);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(ProvidersPage, DeleteAnsweredNoAndCancelledDialogsChangeNothing) {
  App app = launchOnProviders(kTwoProviders);
  ASSERT_NE(app.window(), nullptr);
  HWND custom = app.control(kCustomList);
  const std::string before = settingsText(app);

  // Without a selection "Enable / disable" does nothing at all, unlike Delete.
  postClick(app, kToggleCustom);
  EXPECT_FALSE(waitForProgramWindow(app, L"#32770", 1s));
  postClick(app, kDeleteProvider);
  EXPECT_EQ(app.answerMessageBox(IDOK), std::optional<std::wstring>(L"Select a custom provider first."));

  selectRow(custom, 1);
  postClick(app, kDeleteProvider);
  EXPECT_EQ(app.answerMessageBox(IDNO), std::optional<std::wstring>(L"Delete custom provider \"Beta\"?"));
  postClick(app, kImport);
  EXPECT_TRUE(answerFileDialog(app, L""));
  postClick(app, kExport);
  EXPECT_TRUE(answerFileDialog(app, L""));
  EXPECT_TRUE(holdsFor([&] { return settingsText(app) == before; }, 300ms));
  EXPECT_EQ(listCount(custom), 2);

  postClick(app, kToggleCustom);
  EXPECT_TRUE(waitUntil([&] { return listCell(custom, 1, 4) == L"No"; }));
  EXPECT_NE(settingsText(app).find("\"enabled\":false"), std::string::npos);

  postClick(app, kDeleteProvider);
  EXPECT_EQ(app.answerMessageBox(IDYES), std::optional<std::wstring>(L"Delete custom provider \"Beta\"?"));
  EXPECT_TRUE(waitUntil([&] { return listCount(custom) == 1; }));
  EXPECT_EQ(listCell(custom, 0, 0), L"Alpha");
  EXPECT_EQ(settingsText(app).find("Beta"), std::string::npos);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(ProvidersPage, BuiltinProviderSwitchedOffShowsNoAndOnAgainClearsEveryCopy) {
  App app = launchOnProviders(R"({"disabledBuiltinIds": [2, 5, 2]})");
  ASSERT_NE(app.window(), nullptr);
  HWND builtin = app.control(kBuiltinList);
  ASSERT_EQ(listCount(builtin), 12);
  EXPECT_EQ(textOf(app.control(kBuiltinLabel)), L"Built-in providers \u2014 12 (built-in list)");
  EXPECT_EQ(listCell(builtin, 1, 4), L"No");
  EXPECT_EQ(listCell(builtin, 0, 4), L"Yes");

  selectRow(builtin, 1);  // identifier 2
  app.click(kToggleBuiltin);
  EXPECT_EQ(listCell(builtin, 1, 4), L"Yes");
  EXPECT_EQ(jsonValue(settingsText(app), "disabledBuiltinIds"), "[5]");

  selectRow(builtin, 0);
  app.click(kToggleBuiltin);
  EXPECT_EQ(listCell(builtin, 0, 4), L"No");
  EXPECT_EQ(jsonValue(settingsText(app), "disabledBuiltinIds"), "[5,1]");
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
