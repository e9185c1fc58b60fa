/*
 * Checks how the text boxes, switches and mode row of the settings page turn into a stored record
 * and back. SettingsFormFor fills a form from a record, ApplySettingsForm lays an edited form over
 * a record, and splitServerEntries cuts the servers box into entries. The save cases share one
 * flow: fill a form from the same stored record, apply one edit, save it, then check the resulting
 * record and the server warning.
 */
#include "app/model/settings_form.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// A run of separators parts two entries once: in the second case the comma, CR and LF between the
// first two addresses leave no empty entry, and the trailing semicolons add none. A port stays
// part of its entry.
TEST(SettingsForm, ServerTextSplitsAtEverySeparatorAndDropsEmptyPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"192.0.2.10;192.0.2.20", {"192.0.2.10", "192.0.2.20"}},
      {" 1.1.1.1 ,\r\n8.8.8.8\t9.9.9.9:53 ;; ", {"1.1.1.1", "8.8.8.8", "9.9.9.9:53"}},
      {"\u00a01.1.1.1\u3000,dns.example", {"1.1.1.1", "dns.example"}},  // Unicode white space is trimmed
      {"  ,;\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitServerEntries(c.text), c.want) << c.text;
}

mx::Settings stored() {
  // Only the servers and retries are set here, so the other values the tests expect, such as
  // time-out 4000, workers 10 and mode auto, come from DefaultSettings.
  mx::Settings s = mx::DefaultSettings();
  s.DNSServers = {"192.0.2.1"};
  s.Retries = 3;
  return s;
}

SettingsForm formOf(const mx::Settings& s) {
  return SettingsFormFor(s);
}

TEST(SettingsForm, SaveRules) {
  struct Case {
    const char* name;
    void (*edit)(SettingsForm&);
    void (*check)(const SettingsEdit&);
  } cases[] = {
      {"semicolon servers become two entries", [](SettingsForm& f) { f.servers = "192.0.2.10;192.0.2.20"; },
       [](const SettingsEdit& e) {
         EXPECT_EQ(e.settings.DNSServers, (std::vector<std::string>{"192.0.2.10", "192.0.2.20"}));
         // Showing the saved record again joins the entries with a comma and a space, whatever
         // separator was typed.
         EXPECT_EQ(SettingsFormFor(e.settings).servers, "192.0.2.10, 192.0.2.20");
         EXPECT_FALSE(e.serverWarning);
       }},
      {"a host name is kept as entered and warned about",
       [](SettingsForm& f) { f.servers = "192.0.2.10 dns.example.test"; },
       [](const SettingsEdit& e) {
         EXPECT_EQ(e.settings.DNSServers, (std::vector<std::string>{"192.0.2.10", "dns.example.test"}));
         EXPECT_TRUE(e.serverWarning);
       }},
      {"an address with a port is no warning", [](SettingsForm& f) { f.servers = "127.0.0.1:5353, [::1]:53"; },
       [](const SettingsEdit& e) { EXPECT_FALSE(e.serverWarning); }},
      {"an empty servers box keeps the stored servers", [](SettingsForm& f) { f.servers = " \r\n "; },
       [](const SettingsEdit& e) {
         // A box with nothing but white space yields no entries, which means keep the stored list,
         // not clear it.
         EXPECT_EQ(e.settings.DNSServers, std::vector<std::string>{"192.0.2.1"});
         EXPECT_FALSE(e.serverWarning);
       }},
      {"time-out below its range", [](SettingsForm& f) { f.timeout = "100"; },
       [](const SettingsEdit& e) { EXPECT_EQ(e.settings.TimeoutMs, 500); }},
      {"time-out above its range", [](SettingsForm& f) { f.timeout = "40000"; },
       [](const SettingsEdit& e) { EXPECT_EQ(e.settings.TimeoutMs, 30000); }},
      {"an empty retries box keeps the stored retries", [](SettingsForm& f) { f.retries = ""; },
       [](const SettingsEdit& e) { EXPECT_EQ(e.settings.Retries, 3); }},
      {"workers 0 becomes 1", [](SettingsForm& f) { f.workers = "0"; },
       [](const SettingsEdit& e) { EXPECT_EQ(e.settings.Workers, 1); }},
      {"workers have no bound below 2^30", [](SettingsForm& f) { f.workers = "5000000000"; },
       [](const SettingsEdit& e) { EXPECT_EQ(e.settings.Workers, kMaxWorkers); }},
      {"the mode is the selected row's key", [](SettingsForm& f) { f.modeIndex = 2; },
       [](const SettingsEdit& e) { EXPECT_EQ(e.settings.DNSMode, "doh"); }},
      {"no selected row keeps the mode", [](SettingsForm& f) { f.modeIndex = -1; },
       [](const SettingsEdit& e) { EXPECT_EQ(e.settings.DNSMode, "auto"); }},
      {"the switches follow the boxes",
       [](SettingsForm& f) {
         f.fallbackA = false;
         f.dedupe = false;
       },
       [](const SettingsEdit& e) {
         EXPECT_FALSE(e.settings.FallbackA);
         EXPECT_FALSE(e.settings.Dedupe);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh form, so no edit carries over to the next. The record is
    // passed again beside the form because an empty box or a missing mode row falls back to it:
    // the emptied retries box gets its 3 from there.
    SettingsForm f = formOf(stored());
    c.edit(f);
    c.check(ApplySettingsForm(stored(), f));
  }
}

TEST(SettingsForm, FormShowsTheRecordAndAModeWithoutRowSelectsNothing) {
  mx::Settings s = stored();
  s.DNSMode = "system";
  SettingsForm f = SettingsFormFor(s);
  EXPECT_EQ(f.modeIndex, 1);
  EXPECT_EQ(f.servers, "192.0.2.1");
  EXPECT_EQ(f.timeout, "4000");
  EXPECT_EQ(f.retries, "3");
  EXPECT_EQ(f.workers, "10");
  s.DNSMode = "DOH";
  // Mode keys are matched by exact letter case, so DOH finds no row and gives -1, the index that
  // keeps the stored mode on saving.
  EXPECT_EQ(SettingsFormFor(s).modeIndex, -1);
  // An untouched form saves the record unchanged.
  EXPECT_EQ(mx::encodeSettings(ApplySettingsForm(stored(), formOf(stored())).settings), mx::encodeSettings(stored()));
}

TEST(SettingsForm, SavedMessage) {
  EXPECT_EQ(SettingsSavedMessage(false), "Settings saved.");
  EXPECT_EQ(SettingsSavedMessage(true),
            "Settings saved. Some DNS server entries are not IP addresses and will be ignored.");
}

}  // namespace
}  // namespace app
