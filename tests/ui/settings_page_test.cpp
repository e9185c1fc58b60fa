// The Settings page's save rules, checked in settings.json after each save, and a settings file that
// cannot be written.
#include <gtest/gtest.h>

#include "ui_controls.h"
#include "ui_driver.h"

namespace uitest {
namespace {

// Reads the file anew on each call, so a check sees what is on disk, not what the page shows.
std::string settingsText(const App& app) {
  return readFile(app.dataDir() + L"\\settings.json");
}

// Returns the text of the box that answers the save, after closing it with OK. If none appears,
// the placeholder matches no expected text, so the caller's check fails instead of an empty
// optional being read.
std::wstring save(const App& app) {
  postClick(app, kSaveSettings);
  return app.answerMessageBox(IDOK).value_or(L"<no message box>");
}

TEST(SettingsPage, SaveRulesLandInTheSettingsFile) {
  App app = App::launch(30s, R"({"dnsServers": ["192.0.2.1"], "retries": 3})");
  ASSERT_NE(app.window(), nullptr);
  app.click(kSettingsTab);
  EXPECT_EQ(textOf(app.control(kServers)), L"192.0.2.1");
  // The file gives no timeoutMs, so this is the default.
  EXPECT_EQ(textOf(app.control(kTimeout)), L"4000");

  // Out-of-range numbers are clamped, not refused: 100 becomes 500 and 0 workers become 1. An
  // empty retries box keeps the 3 loaded at launch.
  app.type(kServers, L"192.0.2.10;192.0.2.20");
  app.type(kTimeout, L"100");
  app.type(kRetries, L"");
  app.type(kWorkers, L"0");
  choose(app, kDNSMode, 2);
  app.click(kFallbackA);
  EXPECT_EQ(save(app), L"Settings saved.");
  std::string file = settingsText(app);
  EXPECT_EQ(jsonValue(file, "dnsServers"), R"(["192.0.2.10","192.0.2.20"])");
  EXPECT_EQ(jsonValue(file, "timeoutMs"), "500");
  EXPECT_EQ(jsonValue(file, "retries"), "3");
  EXPECT_EQ(jsonValue(file, "workers"), "1");
  EXPECT_EQ(jsonValue(file, "dnsMode"), "\"doh\"");
  EXPECT_EQ(jsonValue(file, "fallbackA"), "false");
  // The save also rewrites the boxes with the stored values: semicolons turn into commas, and 100
  // into 500.
  EXPECT_EQ(textOf(app.control(kServers)), L"192.0.2.10, 192.0.2.20");
  EXPECT_EQ(textOf(app.control(kTimeout)), L"500");
  EXPECT_EQ(textOf(app.control(kRetries)), L"3");

  // A space separates entries too. The host name draws the warning but is still stored; 40000 is
  // cut to 30000.
  app.type(kServers, L"192.0.2.10 dns.example.test");
  app.type(kTimeout, L"40000");
  EXPECT_EQ(save(app), L"Settings saved. Some DNS server entries are not IP addresses and will be ignored.");
  file = settingsText(app);
  EXPECT_EQ(jsonValue(file, "dnsServers"), R"(["192.0.2.10","dns.example.test"])");
  EXPECT_EQ(jsonValue(file, "timeoutMs"), "30000");

  // An empty server box keeps the previous list, and the host name still in it brings no second
  // warning.
  app.type(kServers, L"");
  EXPECT_EQ(save(app), L"Settings saved.");
  EXPECT_EQ(jsonValue(settingsText(app), "dnsServers"), R"(["192.0.2.10","dns.example.test"])");
  EXPECT_EQ(textOf(app.control(kServers)), L"192.0.2.10, dns.example.test");
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(SettingsPage, AFileThatCannotBeWrittenShowsOnlyTheError) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  // The folder can only be created while no settings.json exists, so nothing may save before this
  // point.
  app.click(kSettingsTab);
  // A folder in the file's place: the replacing rename fails.
  ASSERT_TRUE(CreateDirectoryW((app.dataDir() + L"\\settings.json").c_str(), nullptr));
  app.type(kTimeout, L"1200");
  const std::wstring shown = save(app);
  // The reason, below the sentence, is the failed step's own text.
  EXPECT_TRUE(shown.starts_with(L"Settings could not be read or saved. (Error code TW-E405)\n\n")) << narrow(shown);
  // #32770 is the window class of message boxes; save() has already closed the first one.
  EXPECT_FALSE(waitForProgramWindow(app, L"#32770", 1500ms)) << "a second box followed the error";
  EXPECT_EQ(textOf(app.control(kTimeout)), L"1200");  // the record in memory keeps the new value
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
