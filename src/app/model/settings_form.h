#pragma once
// The Settings page's rules: what its boxes show for a settings record, and how the boxes' contents
// become the record that is saved (server text split, numbers clamped, an empty box keeping the value).
//
// Pure functions; the page calls them on the user-interface thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/config/settings.h"

namespace app {

struct DNSModeChoice {
  std::string_view key;   // the settings value
  std::string_view text;  // the combo box's row
};
// "auto", "system", "doh" with their texts, in the combo box's order.
std::span<const DNSModeChoice> dnsModeChoices();
// The row of a mode key; -1 when no row has it.
int dnsModeIndex(std::string_view mode);

// The contents of the page's controls.
struct SettingsForm {
  int modeIndex = -1;  // the combo box's selection; -1 for none
  std::string servers;
  std::string timeout, retries, workers;
  bool fallbackA = false, dedupe = false;
};

// What the page shows for a record: servers joined with ", ", numbers in decimal. modeIndex is -1 when
// the mode is not one of the rows (the page then leaves the combo box as it is).
SettingsForm SettingsFormFor(const mx::Settings& s);

// The servers box split at line feeds, carriage returns, blanks, commas, semicolons and tabs; pieces
// trimmed of white space, empty ones dropped.
std::vector<std::string> splitServerEntries(std::string_view text);

inline constexpr int64_t kMaxWorkers = int64_t{1} << 30;

struct SettingsEdit {
  mx::Settings settings;
  bool serverWarning = false;  // some server entries are neither an IP address nor an IP address and port
};

// The record to save when the user presses "Save settings". The servers are kept as entered; with no
// entry the stored list stays. An unselected mode keeps the stored mode.
SettingsEdit ApplySettingsForm(mx::Settings current, const SettingsForm& form);

// "Settings saved." and, with the warning, the sentence about entries that will be ignored.
std::string SettingsSavedMessage(bool serverWarning);

}  // namespace app
