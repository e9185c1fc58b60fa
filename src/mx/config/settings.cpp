#include "mx/config/settings.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "mx/config/temp_name.h"
#include "mx/rules/custom.h"
#include "mx/text/json.h"
#include "mx/text/json_writer.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace mx {

namespace {

void readInto(const JSON& v, std::string& field) {
  if (v.is_string()) field = v.get<std::string>();
}
void readInto(const JSON& v, int64_t& field) {
  if (const auto i = jsonInt64(v)) field = *i;
}
void readInto(const JSON& v, bool& field) {
  if (v.is_boolean()) field = v.get<bool>();
}

// The whole list or nothing; null reads as an empty list. A null element is a damaged entry like one of
// another type: read as an empty server or as identifier 0 it would point somewhere nobody meant.
std::optional<std::vector<std::string>> readTexts(const JSON& v) {
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return std::nullopt;
  for (const auto& e : v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

// As readTexts; a number too large for a double is damaged as well.
std::optional<std::vector<double>> readNumbers(const JSON& v) {
  std::vector<double> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return std::nullopt;
  for (const auto& e : v) {
    if (!e.is_number() || !std::isfinite(e.get<double>())) return std::nullopt;
    out.push_back(e.get<double>());
  }
  return out;
}

int64_t bounded(int64_t v, int64_t lo, int64_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

Settings DefaultSettings() {
  Settings s;
  s.DNSMode = "auto";
  s.DNSServers = {"1.1.1.1", "8.8.8.8", "9.9.9.9"};
  s.TimeoutMs = 4000;
  s.Retries = 2;
  s.Workers = 10;
  s.FallbackA = true;
  s.Dedupe = true;
  s.Theme = "light";
  return s;
}

void Clamp(Settings& s) {
  if (s.DNSMode != "system" && s.DNSMode != "auto" && s.DNSMode != "doh") s.DNSMode = "auto";
  s.TimeoutMs = bounded(s.TimeoutMs, 500, 30000);
  s.Retries = bounded(s.Retries, 0, 8);
  if (s.Workers < 1) s.Workers = 1;
  if (s.Theme != "dark") s.Theme = "light";
}

std::string settingsPath(std::string_view dataDir) {
  return platform::joinPath(dataDir, "settings.json");
}

namespace {

bool tooLargeToRead(const std::string& path) {
  const auto size = platform::fileSize(path);
  return size && *size > kMaxJSONFileBytes && !platform::isDir(path);
}

// Damaged files are compared and copied a piece at a time: one may be larger than what is read whole.
constexpr size_t kPiece = 1 << 20;

// Up to buf.size() bytes from the file's current position; fewer only at its end.
base::Result<size_t> readPiece(platform::File& f, std::string& buf) {
  size_t got = 0;
  while (got < buf.size()) {
    auto n = f.read(buf.data() + got, buf.size() - got);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

bool sameBytes(const std::string& a, const std::string& b) {
  const auto sizeA = platform::fileSize(a), sizeB = platform::fileSize(b);
  if (!sizeA || !sizeB || *sizeA != *sizeB) return false;
  auto fa = platform::File::open(a, platform::File::Mode::Read);
  auto fb = platform::File::open(b, platform::File::Mode::Read);
  if (!fa || !fb) return false;
  std::string pa(kPiece, '\0'), pb(kPiece, '\0');
  for (;;) {
    auto na = readPiece(*fa, pa), nb = readPiece(*fb, pb);
    if (!na || !nb || *na != *nb || pa.compare(0, *na, pb, 0, *nb) != 0) return false;
    if (*na < kPiece) return true;
  }
}

base::Result<void> copyInto(platform::File& out, const std::string& from) {
  auto in = platform::File::open(from, platform::File::Mode::Read);
  if (!in) return std::unexpected(in.error());
  std::string piece(kPiece, '\0');
  for (;;) {
    auto n = readPiece(*in, piece);
    if (!n) return std::unexpected(n.error());
    if (auto w = out.write(piece.data(), *n); !w) return w;
    if (*n < kPiece) return {};
  }
}

// The record of a file that holds a JSON object; nothing when it does not.
std::optional<Settings> decodeObject(std::string_view bytes) {
  Settings s = DefaultSettings();
  const auto doc = parseJSONBounded(bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  // A repeated key has already taken its last value in the parsed object.
  for (const auto& [key, v] : doc->items()) {
    if (key == "dnsMode") {
      readInto(v, s.DNSMode);
    } else if (key == "dnsServers") {
      if (auto list = readTexts(v)) s.DNSServers = std::move(*list);
    } else if (key == "timeoutMs") {
      readInto(v, s.TimeoutMs);
    } else if (key == "retries") {
      readInto(v, s.Retries);
    } else if (key == "workers") {
      readInto(v, s.Workers);
    } else if (key == "fallbackA") {
      readInto(v, s.FallbackA);
    } else if (key == "dedupe") {
      readInto(v, s.Dedupe);
    } else if (key == "outputFolder") {
      readInto(v, s.OutputFolder);
    } else if (key == "customProviders") {
      s.CustomProviders = NormalizeParsedProviders(v).providers;  // messages are not shown here
    } else if (key == "disabledBuiltinIds") {
      if (auto list = readNumbers(v)) s.DisabledBuiltinIDs = std::move(*list);
    } else if (key == "theme") {
      readInto(v, s.Theme);
    } else if (key == "annotateCopies") {
      readInto(v, s.AnnotateCopies);
    }
  }
  Clamp(s);
  return s;
}

// The first of settings.json.bad, .bad.2, .bad.3, ... that is free or already holds these bytes, and
// the bytes written there; empty when every name is taken or the write fails (best effort: reading never
// fails).
std::string keepDamagedCopy(const std::string& path) {
  constexpr int kMaxCopies = 100;
  for (int n = 1; n <= kMaxCopies; ++n) {
    const std::string copy = path + ".bad" + (n == 1 ? std::string() : "." + std::to_string(n));
    if (platform::exists(copy)) {
      if (sameBytes(copy, path)) return copy;
      continue;
    }
    auto written =
        platform::writeFileAtomic(copy, uniqueTempPath(copy), [&](platform::File& f) { return copyInto(f, path); });
    return written ? copy : std::string();
  }
  return {};
}

}  // namespace

SettingsRead ReadSettings(std::string_view dataDir) {
  SettingsRead read;
  const std::string path = settingsPath(dataDir);
  // A file too large to read is damaged like one that does not parse: its defaults stand in for it.
  const bool tooLarge = tooLargeToRead(path);
  std::optional<std::string> bytes;
  if (!tooLarge) {
    if (auto whole = platform::readWholeFile(path, kMaxJSONFileBytes)) bytes = std::move(*whole);
  }
  std::optional<Settings> s = bytes ? decodeObject(*bytes) : std::nullopt;
  read.Value = s ? std::move(*s) : DefaultSettings();
  // The next save replaces the file with the defaults; a damaged file (a hand edit gone wrong, say) is kept
  // beside it first, so the providers in it can still be recovered.
  if (tooLarge || (bytes && !s && !bytes->empty())) {
    read.Damaged = true;
    read.KeptCopy = keepDamagedCopy(path);
  }
  return read;
}

Settings LoadSettings(std::string_view dataDir) {
  return ReadSettings(dataDir).Value;
}

bool UnreadSettingsFile(std::string_view dataDir) {
  const std::string path = settingsPath(dataDir);
  if (!platform::exists(path)) return false;
  if (tooLargeToRead(path)) return true;
  const auto bytes = platform::readWholeFile(path, kMaxJSONFileBytes);
  return !bytes || (!bytes->empty() && !decodeObject(*bytes));
}

Settings DecodeSettings(std::string_view bytes) {
  std::optional<Settings> s = decodeObject(bytes);
  return s ? std::move(*s) : DefaultSettings();
}

std::string encodeSettings(const Settings& s) {
  JSONWriter w(2);
  w.beginObject();
  w.key("dnsMode");
  w.string(s.DNSMode);
  w.key("dnsServers");
  w.beginArray();
  for (const auto& server : s.DNSServers) w.string(server);
  w.endArray();
  w.key("timeoutMs");
  w.integer(s.TimeoutMs);
  w.key("retries");
  w.integer(s.Retries);
  w.key("workers");
  w.integer(s.Workers);
  w.key("fallbackA");
  w.boolean(s.FallbackA);
  w.key("dedupe");
  w.boolean(s.Dedupe);
  w.key("outputFolder");
  w.string(s.OutputFolder);
  w.key("customProviders");
  // One line per provider: a list of a million domains written one indented object per pattern took four
  // times the room of the file it was imported from, and grew past what the loader reads.
  writeProviders(w, s.CustomProviders, {.nullEmptyLists = true, .compact = true});
  w.key("disabledBuiltinIds");
  w.beginArray();
  for (const double id : s.DisabledBuiltinIDs) w.number(id);
  w.endArray();
  w.key("theme");
  w.string(s.Theme);
  // Written only when on: the file of a user who never asked for copies keeps the form it always had.
  if (s.AnnotateCopies) {
    w.key("annotateCopies");
    w.boolean(true);
  }
  w.endObject();
  return w.take();
}

Result<Settings> SaveSettings(std::string_view dataDir, const Settings& s) {
  Settings saved = s;
  Clamp(saved);
  saved.CustomProviders = NormalizeList(saved.CustomProviders);
  if (auto made = platform::makeDirs(dataDir); !made) return std::unexpected(made.error());
  const std::string target = settingsPath(dataDir);
  const std::string bytes = encodeSettings(saved);
  if (bytes.size() > kMaxJSONFileBytes)
    return fail("the settings would take " + std::to_string(bytes.size() >> 20) + " MiB, more than the " +
                std::to_string(kMaxJSONFileBytes >> 20) + " MiB a settings file may hold; nothing was saved");
  auto written =
      platform::writeFileAtomic(target, uniqueTempPath(target), [&](platform::File& f) { return f.write(bytes); });
  if (!written) return std::unexpected(written.error());
  return saved;
}

ClassifyOptions OptionsFor(std::span<const Provider> active, const Settings& s) {
  const std::vector<Provider> custom = NormalizeList(s.CustomProviders);
  return ClassifyOptions{CompileSignatures(custom, {}, kSourceCustom),
                         CompileSignatures(active, s.DisabledBuiltinIDs, kSourceBuiltin)};
}

}  // namespace mx
