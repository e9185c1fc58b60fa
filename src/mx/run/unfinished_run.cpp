#include "mx/run/unfinished_run.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "mx/run/live_writer.h"
#include "mx/run/resume.h"
#include "mx/text/json.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace mx {
namespace {

std::string stringField(const JSON& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The process that made a run folder, as its name says ("2026-12-24_101500-p4120-1-3fa9"); 0 when it
// does not say.
int writerOf(std::string_view name) {
  const size_t at = name.find("-p");
  if (at == std::string_view::npos) return 0;
  int pid = 0;
  const char* first = name.data() + at + 2;
  const char* last = name.data() + name.size();
  if (first == last || *first < '0' || *first > '9') return 0;
  const auto [end, ec] = std::from_chars(first, last, pid);
  return ec == std::errc() && (end == last || *end == '-') ? pid : 0;
}

std::optional<UnfinishedRun> readUnfinished(const std::string& dir, std::string_view name,
                                            const std::function<bool(int)>& stillWriting) {
  auto info = platform::readWholeFile(platform::joinPath(dir, kRunInfoName));
  if (!info) return std::nullopt;
  auto doc = parseJSONBounded(*info);
  if (!doc || !doc->is_object()) return std::nullopt;
  UnfinishedRun run{.RunDir = dir, .Status = stringField(*doc, "status"), .StartedAt = stringField(*doc, "startedAt")};
  if (run.Status != "running" && run.Status != "cancelled") return std::nullopt;
  // Another sort still writing there (a second window, the command line) is not a sort that ended.
  if (run.Status == "running" && stillWriting(writerOf(name))) return std::nullopt;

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

bool WriterStillRuns(int pid) {
  return pid != platform::processID() && platform::processRunning(pid);
}

std::optional<UnfinishedRun> FindUnfinishedRun(std::string_view root, const std::function<bool(int)>& stillWriting) {
  if (root.empty()) return std::nullopt;
  auto names = platform::listDir(root);
  if (!names) return std::nullopt;
  std::sort(names->begin(), names->end(), std::greater<>());
  for (const std::string& name : *names) {
    const std::string dir = platform::joinPath(root, name);
    if (!platform::isDir(dir)) continue;
    if (auto run = readUnfinished(dir, name, stillWriting)) return run;
  }
  return std::nullopt;
}

}  // namespace mx
