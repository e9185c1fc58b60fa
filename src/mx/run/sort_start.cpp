#include "mx/run/sort_start.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "mx/error_codes.h"
#include "mx/text/jsstr.h"
#include "platform/clock.h"

namespace mx {

std::vector<std::string> CollectEmails(std::vector<std::string> fileEntries, std::string_view pasteText) {
  std::vector<std::string> out = std::move(fileEntries);
  std::string_view paste = jsTrim(pasteText);
  if (!paste.empty()) {
    Preview pasted = EmailsFromPaste(paste);
    out.insert(out.end(), std::make_move_iterator(pasted.Emails.begin()), std::make_move_iterator(pasted.Emails.end()));
  }
  return out;
}

ResolverConfig ResolverConfigFor(const Settings& s) {
  ResolverConfig cfg;
  cfg.Mode = s.DNSMode;
  cfg.Servers = s.DNSServers;
  cfg.TimeoutMs = static_cast<int>(s.TimeoutMs);
  cfg.Retries = static_cast<int>(s.Retries);
  cfg.FallbackA = s.FallbackA;
  return cfg;
}

std::expected<PreparedSort, SortStartFailure> PrepareSort(SortRequest req) {
  const bool noShared = !req.SharedEntries || req.SharedEntries->empty();
  if (req.Entries.empty() && noShared && !req.Resume) return std::unexpected(SortStartFailure{kNothingToSort, "", ""});
  Clamp(req.RunSettings);
  PreparedSort p;
  if (req.Resume) {
    p.RunDir = req.Resume->RunDir;
  } else {
    p.Root = ResolveResultsRoot(req.RunSettings.OutputFolder, req.ExeDir, req.DocumentsDir, req.Probe);
    if (p.Root.Root.empty())
      return std::unexpected(SortStartFailure{kResultsFolderFailed, "results root", p.Root.Message});
    auto dir = CreateRunDir(p.Root.Root, platform::localTime(req.Now));
    if (!dir) return std::unexpected(SortStartFailure{kResultsFolderFailed, "create run dir", dir.error().message});
    p.RunDir = *dir;
  }
  auto recordFirst = [&](std::string_view runDir) {
    if (!req.Record) return;
    // The entries are lent to the record for the write, not copied: a list of millions would be held twice.
    // Shared ones are only read, so the record gets a copy of those.
    std::vector<std::string>& lent = req.Record->Entries;
    lent = std::move(req.Entries);
    const auto shared = static_cast<std::ptrdiff_t>(noShared ? 0 : req.SharedEntries->size());
    if (shared > 0) lent.insert(lent.begin(), req.SharedEntries->begin(), req.SharedEntries->end());
    auto r = WriteRunRecord(runDir, *req.Record);
    lent.erase(lent.begin(), lent.begin() + shared);
    req.Entries = std::move(lent);
    if (!r) p.RecordErr = r.error();
  };
  auto writer = req.Resume ? ResumeLiveWriter(p.RunDir, std::move(req.Resume->Kept), std::move(req.Resume->StartedAt))
                           : NewLiveWriter(p.RunDir, recordFirst);
  if (!writer) return std::unexpected(SortStartFailure{kResultsFolderFailed, "live writer", writer.error().message});
  p.Writer = std::move(*writer);
  static const std::vector<Provider> none;
  const std::vector<Provider>& active = req.Active ? *req.Active : none;
  p.Options = std::make_shared<const ClassifyOptions>(OptionsFor(active, req.RunSettings));
  p.DNS = NewResolver(ResolverConfigFor(req.RunSettings));
  if (!req.DoHEndpoints.empty()) p.DNS->dohEndpoints = std::move(req.DoHEndpoints);
  p.Entries = std::move(req.Entries);
  p.SharedEntries = std::move(req.SharedEntries);
  p.RunSettings = std::move(req.RunSettings);
  return p;
}

std::shared_ptr<Run> StartPrepared(PreparedSort& p, RunLog log) {
  auto run = NewRun(RunInput{.Emails = std::move(p.Entries),
                             .Dedupe = p.RunSettings.Dedupe,
                             .Workers = static_cast<int>(std::min<int64_t>(p.RunSettings.Workers, INT32_MAX)),
                             .Opts = p.Options,
                             .Resolver = p.DNS,
                             .Writer = p.Writer,
                             .Log = std::move(log),
                             .SharedEmails = std::move(p.SharedEntries)});
  p.Entries.clear();
  run->Start();
  return run;
}

std::expected<StartedSort, SortStartFailure> StartSort(SortRequest req, RunLog log) {
  auto prepared = PrepareSort(std::move(req));
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  StartedSort s;
  s.Prepared = std::move(*prepared);
  s.Current = StartPrepared(s.Prepared, std::move(log));
  return s;
}

}  // namespace mx
