#include "app/model/settings_form.h"

#include <array>

#include "app/model/toolkit_rules.h"
#include "mx/dns/dnstransport.h"
#include "mx/text/jsstr.h"

namespace app {

namespace {

constexpr std::array<DNSModeChoice, 3> kModes{{
    {"auto", "Auto (recommended)"},
    {"system", "Direct DNS (servers below)"},
    {"doh", "DNS-over-HTTPS"},
}};

bool isServerSeparator(char c) {
  return c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';' || c == '\t';
}

std::string joinServers(const std::vector<std::string>& servers) {
  std::string out;
  for (const auto& s : servers) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace

std::span<const DNSModeChoice> dnsModeChoices() {
  return kModes;
}

int dnsModeIndex(std::string_view mode) {
  for (size_t i = 0; i < kModes.size(); ++i)
    if (kModes[i].key == mode) return static_cast<int>(i);
  return -1;
}

SettingsForm SettingsFormFor(const mx::Settings& s) {
  SettingsForm f;
  f.modeIndex = dnsModeIndex(s.DNSMode);
  f.servers = joinServers(s.DNSServers);
  f.timeout = std::to_string(s.TimeoutMs);
  f.retries = std::to_string(s.Retries);
  f.workers = std::to_string(s.Workers);
  f.fallbackA = s.FallbackA;
  f.dedupe = s.Dedupe;
  return f;
}

std::vector<std::string> splitServerEntries(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the end so that the last piece is closed like the others; the size test
  // comes first, so text[i] is not read there. "a, b" gives "a", an empty piece between comma and
  // blank, which is dropped, and "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !isServerSeparator(text[i])) continue;
    std::string_view piece = mx::jsTrim(text.substr(start, i - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = i + 1;
  }
  return out;
}

SettingsEdit ApplySettingsForm(mx::Settings current, const SettingsForm& form) {
  SettingsEdit out;
  mx::Settings& s = current;
  if (form.modeIndex >= 0 && form.modeIndex < static_cast<int>(kModes.size()))
    s.DNSMode = std::string(kModes[static_cast<size_t>(form.modeIndex)].key);
  std::vector<std::string> servers = splitServerEntries(form.servers);
  if (!servers.empty()) {
    // Compares counts only: three entries of which two come back set the warning. It has to run
    // before the next statement moves the list away.
    out.serverWarning = mx::NormalizeServers(servers).size() < servers.size();
    s.DNSServers = std::move(servers);
  }
  // The stored value is the fallback, so "abc" keeps it as it is, while "100" is a number and is
  // raised to 500.
  s.TimeoutMs = parseNum(form.timeout, s.TimeoutMs, 500, 30000);
  s.Retries = parseNum(form.retries, s.Retries, 0, 8);
  s.Workers = parseNum(form.workers, s.Workers, 1, kMaxWorkers);
  s.FallbackA = form.fallbackA;
  s.Dedupe = form.dedupe;
  out.settings = std::move(s);
  return out;
}

std::string SettingsSavedMessage(bool serverWarning) {
  std::string m = "Settings saved.";
  if (serverWarning) m += " Some DNS server entries are not IP addresses and will be ignored.";
  return m;
}

}  // namespace app
