/*
 * Chooses the provider rules in force and keeps a delivered set on disk. A reply is split into its
 * raw members, checked and written to the cache file; a reload then reads that file back, weighs
 * its age against the clock and swaps the result into one process-wide list behind a lock. A cache
 * that cannot be read or has aged out gives way to the built-in dataset.
 */
#include "mx/config/store.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "mx/config/temp_name.h"
#include "mx/error_codes.h"
#include "mx/rules/builtin_providers.h"
#include "mx/text/json.h"
#include "mx/text/json_raw.h"
#include "mx/text/json_writer.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace mx {

namespace {

// The list starts as an empty vector rather than a null pointer, so a count taken before the first
// reload can dereference it.
struct SharedProviders {
  std::shared_mutex mu;
  std::shared_ptr<const std::vector<Provider>> list = std::make_shared<const std::vector<Provider>>();  // guarded by mu
  std::string source;                                                                                   // guarded by mu
};

SharedProviders& shared() {
  static SharedProviders s;
  return s;
}

// A JSON integer that fits 64 bits, or null (which leaves the field at zero).
bool readInt64(const JSON& v, int64_t& out) {
  if (v.is_null()) return true;
  const auto i = jsonInt64(v);
  if (i) out = *i;
  return i.has_value();
}

// providers is a view, not a copy: the text it points at must outlive the Payload.
struct Payload {
  std::string dataset;
  std::optional<std::string_view> providers;  // a JSON array's text, when there is one
};

// nullopt: the reply is not usable.
std::optional<Payload> readPayload(std::string_view body) {
  const auto members = rawObjectMembers(body);
  if (!members) return std::nullopt;
  Payload p;
  for (const RawMember& m : *members) {  // a repeated key takes the last value
    if (m.key == "dataset") {
      const auto v = parseJSON(m.value);
      if (!v || !(v->is_string() || v->is_null())) return std::nullopt;
      p.dataset = v->is_string() ? v->get<std::string>() : std::string();
    } else if (m.key == "providers") {
      // Anything but an array clears the field instead of rejecting the reply, so an array
      // followed by a repeated providers key holding null ends as no data.
      p.providers = m.value.size() >= 2 && m.value[0] == '[' ? std::optional(m.value) : std::nullopt;
    }
  }
  return p;
}

}  // namespace

int64_t nowMillis() {
  using namespace std::chrono;
  // Wall-clock time, because the stamp is stored in a file and compared in later runs; a steady
  // clock has no zero point that is sure to be shared between them.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<Provider> BaselineProviders() {
  return BuiltinDataset();
}

std::string cachePath(std::string_view dataDir) {
  return platform::joinPath(dataDir, "providers_cache.json");
}

CachedProviders LoadCache(std::string_view dataDir) {
  const auto bytes = platform::readWholeFile(cachePath(dataDir), kMaxJSONFileBytes);
  return bytes ? DecodeCache(*bytes) : CachedProviders{};
}

// The result is filled only after every check has passed, so each early return hands back an empty
// list with OK false.
CachedProviders DecodeCache(std::string_view bytes) {
  CachedProviders out;
  const auto doc = parseJSONBounded(bytes);
  if (!doc || !doc->is_object()) return out;
  int64_t version = 0, cachedAt = 0;
  JSON providers;  // null when absent
  for (const auto& [k, v] : doc->items()) {
    if (keyIs(k, "v")) {
      if (!readInt64(v, version)) return out;
    } else if (keyIs(k, "dataset")) {
      if (!v.is_string() && !v.is_null()) return out;
    } else if (keyIs(k, "cachedAt")) {
      if (!readInt64(v, cachedAt)) return out;
    } else if (keyIs(k, "providers")) {
      providers = v;
    }
  }
  auto list = readProviders(providers);
  if (!list || list->empty()) return out;
  out.Providers = std::move(*list);
  out.CachedAt = cachedAt;
  out.OK = true;
  return out;
}

Result<void> SaveCache(std::string_view dataDir, std::string_view providersJSON, std::string_view dataset) {
  return SaveCache(dataDir, providersJSON, dataset, nowMillis());
}

Result<void> SaveCache(std::string_view dataDir, std::string_view providersJSON, std::string_view dataset,
                       int64_t nowMs) {
  if (providersJSON.starts_with("\xEF\xBB\xBF"))
    providersJSON.remove_prefix(3);  // the parser skips it; the file must not hold it
  if (!jsonDepthWithin(providersJSON)) return fail(std::string(kEmptyProviderSet));
  const auto parsed = ParseProviders(providersJSON);
  // ParseProviders also takes null as an empty list; only a real array is a provider set.
  if (!parsed || parsed->empty()) return fail(std::string(kEmptyProviderSet));
  if (auto made = platform::makeDirs(dataDir); !made) return made;

  JSONWriter w;
  w.beginObject();
  w.key("v");
  w.integer(1);
  w.key("dataset");
  w.string(dataset.empty() ? kDefaultDatasetName : dataset);
  w.key("cachedAt");
  w.integer(nowMs);
  w.key("providers");
  // Spliced in unquoted and unescaped; the file stays well formed only because this text was
  // parsed above.
  w.raw(providersJSON);
  w.endObject();

  const std::string target = cachePath(dataDir);
  return platform::writeFileAtomic(target, uniqueTempPath(target),
                                   [&](platform::File& f) { return f.write(w.text()); });
}

ActiveList ActiveProviders(std::string_view dataDir) {
  return ActiveProviders(dataDir, nowMillis());
}

ActiveList ActiveProviders(std::string_view dataDir, int64_t nowMs) {
  CachedProviders cache = LoadCache(dataDir);
  if (!cache.OK) return ActiveList{BaselineProviders(), std::string(kSourceBaseline)};
  // age = now - cachedAt < 7 days, written so that no value of cachedAt can overflow
  if (cache.CachedAt > nowMs - kCacheMaxAgeMs)
    return ActiveList{std::move(cache.Providers), std::string(kSourceServerCache)};
  // With nowMs at 1,000,000,000 the limit is 395,200,000: a stamp of 395,200,001 is still used,
  // while 395,200,000, exactly seven days old, lands here.
  return ActiveList{BaselineProviders(), std::string(kSourceCacheExpired)};
}

void reloadProviders(std::string_view dataDir) {
  reloadProviders(dataDir, nowMillis());
}

void reloadProviders(std::string_view dataDir, int64_t nowMs) {
  // Reading the disk and building the new vector happen before the lock is taken, so readers wait
  // only for the two moves below.
  ActiveList active = ActiveProviders(dataDir, nowMs);
  auto list = std::make_shared<const std::vector<Provider>>(std::move(active.Providers));
  SharedProviders& s = shared();
  const std::unique_lock lock(s.mu);
  s.list = std::move(list);
  s.source = std::move(active.Source);
}

size_t providerCount() {
  SharedProviders& s = shared();
  const std::shared_lock lock(s.mu);
  return s.list->size();
}

std::shared_ptr<const std::vector<Provider>> builtinProviders() {
  SharedProviders& s = shared();
  const std::shared_lock lock(s.mu);
  return s.list;
}

// Takes its own lock, so a reload between this call and builtinProviders() can pair the label of
// one list with another list.
std::string providerSource() {
  SharedProviders& s = shared();
  const std::shared_lock lock(s.mu);
  return s.source;
}

DatasetOutcome ReceiveDataset(std::string_view dataDir, const DatasetReply& reply, const DatasetHooks& hooks) {
  std::string code = reply.ErrorCode;
  std::optional<Payload> payload;
  // A code already set wins and the body is then not looked at; no code and no body falls through
  // to the branch below, logged as ok.
  if (code.empty() && reply.Body) {
    payload = readPayload(*reply.Body);
    if (!payload) code = kReplyUnusable;
  }
  if (!code.empty() || !payload || !payload->providers) {
    if (hooks.startupLog) hooks.startupLog("provider data not refreshed: " + (code.empty() ? std::string("ok") : code));
    return DatasetOutcome::NotRefreshed;
  }
  // Must precede the reload, which takes its list from this file and not from the reply.
  if (auto saved = SaveCache(dataDir, *payload->providers, payload->dataset); !saved) {
    if (hooks.reportError) hooks.reportError(kSettingsFailed, saved.error().message, "save provider cache");
    return DatasetOutcome::SaveFailed;
  }
  // Copies the folder and the hooks, since the queued work may run after this call has returned
  // and its arguments are gone.
  auto apply = [dir = std::string(dataDir), hooks] {
    reloadProviders(dir);
    if (hooks.appLogInfo) hooks.appLogInfo("Provider rules updated: " + std::to_string(providerCount()) + ".");
    if (hooks.refreshProviderLists) hooks.refreshProviderLists();
  };
  if (hooks.onUIThread) {
    hooks.onUIThread(std::move(apply));
  } else {
    apply();  // no user-interface thread (tools and tests): apply at once
  }
  return DatasetOutcome::Queued;
}

}  // namespace mx
