#pragma once
// The settings file "settings.json" in the data folder: the record, its defaults and bounds, a tolerant
// reader, an atomic writer, and the compiled rules a run or a domain test starts with.
//
// The record is a plain value; the application keeps one copy on the user-interface thread and hands
// copies to runs. LoadSettings and SaveSettings may be called from any thread; two saves never share a
// temporary file (the name holds the process identifier and a per-process counter).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"
#include "mx/rules/classify.h"
#include "mx/rules/providers.h"

namespace mx {

struct Settings {
  std::string DNSMode;                  // "system", "auto" or "doh"
  std::vector<std::string> DNSServers;  // interpreted by the transports
  int64_t TimeoutMs = 0;                // 500 to 30000
  int64_t Retries = 0;                  // 0 to 8
  int64_t Workers = 0;                  // at least 1
  bool FallbackA = true;
  bool Dedupe = true;
  std::string OutputFolder;  // empty: the automatic results folder
  std::vector<Provider> CustomProviders;
  std::vector<double> DisabledBuiltinIDs;  // built-in or cached providers switched off
  std::string Theme;                       // "light" or "dark"
  bool AnnotateCopies = false;             // the window's runs also write annotated copies of their list
};

Settings DefaultSettings();

// Brings every field into its allowed values, in place.
void Clamp(Settings& s);

// The data folder joined with "settings.json".
std::string settingsPath(std::string_view dataDir);

// Never fails: a missing or damaged file gives the defaults, a damaged value keeps its default.
Settings LoadSettings(std::string_view dataDir);

// What LoadSettings found. A file with content that is not a settings object, or that is past
// kMaxJSONFileBytes, is damaged: the next save replaces it, so its bytes are kept first beside it as
// settings.json.bad, or, when a .bad copy of other bytes is already there, as settings.json.bad.2, .3, ...
// (an older copy is never replaced).
struct SettingsRead {
  Settings Value;
  bool Damaged = false;
  std::string KeptCopy;  // the path of the copy of a damaged file; empty when none could be written
};
SettingsRead ReadSettings(std::string_view dataDir);
// Whether the data folder holds a settings file, not empty, that LoadSettings does not read: its defaults
// stood in for what the file holds, so a save would put them in its place.
bool UnreadSettingsFile(std::string_view dataDir);
// The record a file's bytes give, read as LoadSettings reads them.
Settings DecodeSettings(std::string_view bytes);

// Writes the clamped and normalised record through a temporary file and a replacing rename, creating
// the data folder when needed, and gives the record as saved. A record whose file would pass
// kMaxJSONFileBytes (which LoadSettings would not read back) is refused. On failure the previous file is
// untouched.
Result<Settings> SaveSettings(std::string_view dataDir, const Settings& s);

// The file's bytes for a record, as SaveSettings writes them (the record is taken as it is).
std::string encodeSettings(const Settings& s);

// Custom rules from the settings' providers, built-in rules from the active list minus the disabled ids.
ClassifyOptions OptionsFor(std::span<const Provider> active, const Settings& s);

}  // namespace mx
