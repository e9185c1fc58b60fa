#include "mx/run/unfinished_run.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "mx/run/live_writer.h"
#include "mx/run/resume.h"
#include "mx/text/json.h"
#include "platform/fs.h"

namespace mx {
namespace {

std::string stringField(const JSON& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<UnfinishedRun> readUnfinished(const std::string& dir) {
  auto info = platform::readWholeFile(platform::joinPath(dir, kRunInfoName));
  if (!info) return std::nullopt;
  auto doc = parseJSONBounded(*info);
  if (!doc || !doc->is_object()) return std::nullopt;
  UnfinishedRun run{.RunDir = dir, .Status = stringField(*doc, "status"), .StartedAt = stringField(*doc, "startedAt")};
  if (run.Status != "running" && run.Status != "cancelled") return std::nullopt;

  const std::string entriesFile = platform::joinPath(dir, kRunEntriesName);
  if (!platform::exists(entriesFile) || platform::isDir(entriesFile)) return std::nullopt;
  auto input = platform::readWholeFile(platform::joinPath(dir, kRunInputName));
  if (!input) return std::nullopt;
  auto record = parseJSONBounded(*input);
  if (!record || !record->is_object()) return std::nullopt;
  auto entries = record->find("entries");
  if (entries == record->end() || !entries->is_number_unsigned()) return std::nullopt;
  run.Entries = entries->get<int64_t>();
  return run;
}

}  // namespace

std::optional<UnfinishedRun> FindUnfinishedRun(std::string_view root) {
  if (root.empty()) return std::nullopt;
  auto names = platform::listDir(root);
  if (!names) return std::nullopt;
  std::sort(names->begin(), names->end(), std::greater<>());
  for (const std::string& name : *names) {
    const std::string dir = platform::joinPath(root, name);
    if (!platform::isDir(dir)) continue;
    if (auto run = readUnfinished(dir)) return run;
  }
  return std::nullopt;
}

}  // namespace mx
