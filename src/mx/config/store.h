#pragma once
// Where the built-in rules come from: the dataset inside the program, or a newer one that the data
// service delivered and the program cached as "providers_cache.json" in the data folder (used while it
// is younger than seven days). Also the process-wide active list with its source label.
//
// Thread-safety: every function may be called from any thread. The active list and its label sit behind
// one reader-writer lock and are replaced whole, never changed in place, so a list handed out by
// builtinProviders() stays valid and unchanged for as long as the caller holds it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"
#include "mx/rules/providers.h"

namespace mx {

inline constexpr std::string_view kSourceServerCache = "server-cache";
inline constexpr std::string_view kSourceCacheExpired = "baseline-cache-expired";
inline constexpr std::string_view kSourceBaseline = "baseline";
inline constexpr int64_t kCacheMaxAgeMs = 7LL * 24 * 60 * 60 * 1000;
inline constexpr std::string_view kDefaultDatasetName = "mx-providers";
inline constexpr std::string_view kEmptyProviderSet = "empty provider set";

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t nowMillis();

// The built-in dataset.
std::vector<Provider> BaselineProviders();

// The data folder joined with "providers_cache.json".
std::string cachePath(std::string_view dataDir);

struct CachedProviders {
  std::vector<Provider> Providers;
  int64_t CachedAt = 0;  // milliseconds since 1970 UTC
  bool OK = false;       // read, parsed, and at least one provider
};
CachedProviders LoadCache(std::string_view dataDir);
// The cache file's bytes read as LoadCache reads them.
CachedProviders DecodeCache(std::string_view bytes);

// Saves a received provider list (JSON text of an array, kept with its literals) under the dataset name
// ("mx-providers" when empty), through a temporary file and a replacing rename. A list that does not
// read or holds no provider gives "empty provider set" and writes nothing; any failure leaves the
// previous cache file untouched.
Result<void> SaveCache(std::string_view dataDir, std::string_view providersJSON, std::string_view dataset);
Result<void> SaveCache(std::string_view dataDir, std::string_view providersJSON, std::string_view dataset,
                       int64_t nowMs);

struct ActiveList {
  std::vector<Provider> Providers;
  std::string Source;  // kSourceServerCache, kSourceCacheExpired or kSourceBaseline
};
// The cache while younger than seven days (a time in the future counts as young), else the built-in dataset.
ActiveList ActiveProviders(std::string_view dataDir);
ActiveList ActiveProviders(std::string_view dataDir, int64_t nowMs);

// ---- the active list of the process ----
// Chooses the active list for the data folder and stores it with its label (write lock).
void reloadProviders(std::string_view dataDir);
void reloadProviders(std::string_view dataDir, int64_t nowMs);
// Read lock. Before the first reload the list is empty and the label is empty.
size_t providerCount();
std::shared_ptr<const std::vector<Provider>> builtinProviders();
std::string providerSource();

// ---- a dataset delivered by the data service ----
// What the "data" task ended with: an error code ("TW-E301" time-out, "TW-E302" other network failure,
// "TW-E303" unusable reply) or none, and the reply's body when one arrived.
struct DatasetReply {
  std::string ErrorCode;
  std::optional<std::string> Body;  // a JSON object with "dataset" and "providers"
};

// How the store reaches the frame. A hook left empty is skipped; without onUIThread the work runs at once.
struct DatasetHooks {
  std::function<void(const std::string&)> startupLog;     // a line for the start-up log
  std::function<void(std::function<void()>)> onUIThread;  // queues work for the user-interface thread
  std::function<void(const std::string&)> appLogInfo;     // an "info" line for the application log
  std::function<void()> refreshProviderLists;             // Providers and About pages
  // A record for the error log (apperr::Report).
  std::function<void(std::string_view code, std::string_view detail, std::string_view context)> reportError;
};

enum class DatasetOutcome { NotRefreshed, SaveFailed, Queued };

// Runs on the "data" task. Without usable data it writes "provider data not refreshed: %s" (the code, or
// "ok") to the start-up log; a failed save goes to reportError as TW-E405 ("save provider cache"); after a
// successful save the reload, the log line "Provider rules updated: %d." and the refresh are queued for
// the user-interface thread. A reply that is not a JSON object, or whose "dataset" is not a text, counts
// as unusable (TW-E303); one without a "providers" array counts as no data.
DatasetOutcome ReceiveDataset(std::string_view dataDir, const DatasetReply& reply, const DatasetHooks& hooks);

}  // namespace mx
