#include "mx/run/live_writer.h"

#include <vector>

#include "mx/task/concurrently.h"
#include "mx/text/iso_time.h"
#include "mx/text/json_writer.h"
#include "mx/text/jsstr.h"

namespace mx {
namespace {

constexpr size_t kCombinedBuffer = 64 * 1024;
constexpr size_t kGroupBuffer = 4 * 1024;
constexpr auto kInfoInterval = std::chrono::seconds(1);
constexpr size_t kSyncThreads = 16;  // closing the files: mostly a wait for the disk
// The temporary twin of a file being made or rebuilt (a final export killed half way leaves the same).
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kRebuildChunk = 64 * 1024;  // rows encoded at a time while a resume rebuilds its files

// A new CSV file holding its header, made through a temporary file and a rename, so that neither a kill
// nor a full disk ever leaves it without its header (an empty CSV is no CSV to its readers), then opened
// for appending. Not forced to the disk: a group's first rows follow within the run's flush anyway.
Result<platform::File> openWithHeader(const std::string& path) {
  const std::string tmp = path + std::string(kTempSuffix);
  auto made = [&]() -> Result<void> {
    auto f = platform::File::open(tmp, platform::File::Mode::Truncate);
    if (!f) return std::unexpected(f.error());
    if (auto w = f->write(CSVHeader()); !w) return w;
    if (auto c = f->close(); !c) return c;
    return platform::renameReplace(tmp, path);
  }();
  if (!made) {
    (void)platform::removeFile(tmp);
    return std::unexpected(made.error());
  }
  return platform::File::open(path, platform::File::Mode::Append);
}

}  // namespace

LiveWriter::LiveWriter(std::string runDir)
    : RunDir(std::move(runDir)), ProvidersDir(platform::joinPath(RunDir, kProvidersDirName)) {}

LiveWriter::~LiveWriter() {
  std::lock_guard lock(mu_);
  if (!closed_) closeHandles();
}

Result<std::shared_ptr<LiveWriter>> NewLiveWriter(std::string_view runDir, const FolderStep& beforeRows) {
  std::shared_ptr<LiveWriter> w(new LiveWriter(std::string(runDir)));
  // The status first: a run killed while it sets up its folder leaves as little as can be without it.
  if (auto r = platform::makeDirs(w->RunDir); !r) return std::unexpected(r.error());
  w->startedAt_ = isoNow();
  w->writeInfo("running", 0, std::nullopt, {});
  if (beforeRows) beforeRows(w->RunDir);
  if (auto r = platform::makeDirs(w->ProvidersDir); !r) return std::unexpected(r.error());
  auto f = openWithHeader(platform::joinPath(w->RunDir, kCombinedCSVName));
  if (!f) return std::unexpected(f.error());
  w->combined_ = std::make_unique<LiveWriter::fileBuf>(std::move(*f), kCombinedBuffer);
  return w;
}

Result<std::shared_ptr<LiveWriter>> ResumeLiveWriter(std::string_view runDir, std::vector<Row> kept,
                                                     std::string startedAt) {
  std::shared_ptr<LiveWriter> w(new LiveWriter(std::string(runDir)));
  if (auto r = w->rebuild(kept); !r) return std::unexpected(r.error());
  std::lock_guard lock(w->mu_);
  w->startedAt_ = startedAt.empty() ? isoNow() : std::move(startedAt);
  w->kept_ = std::move(kept);
  w->writeInfo("running", w->count_, std::nullopt, {});
  return w;
}

Result<void> LiveWriter::rebuild(std::span<const Row> kept) {
  if (auto r = platform::makeDirs(ProvidersDir); !r) return r;
  auto names = platform::listDir(ProvidersDir);
  if (!names) return std::unexpected(names.error());
  // Temporary files of a resume or an export killed before: never the only copy of anything.
  for (const std::string& name : *names)
    if (std::string_view(name).ends_with(kTempSuffix))
      (void)platform::removeFile(platform::joinPath(ProvidersDir, name));

  // Every file written afresh under its temporary name, and forced to the disk, while the old files stay.
  const std::string combinedPath = platform::joinPath(RunDir, kCombinedCSVName);
  std::vector<std::string> staged;  // temporary paths, the combined file's last
  Result<void> written;
  {
    std::lock_guard lock(mu_);
    staging_ = true;
    auto f = platform::File::open(combinedPath + std::string(kTempSuffix), platform::File::Mode::Truncate);
    if (!f) return std::unexpected(f.error());
    combined_ = std::make_unique<fileBuf>(std::move(*f), kCombinedBuffer);
    combined_->w.write(CSVHeader());
  }
  for (size_t at = 0; at < kept.size() && written; at += kRebuildChunk)
    written = WriteRows(kept.subspan(at, std::min(kRebuildChunk, kept.size() - at)));
  std::lock_guard lock(mu_);
  for (const auto& [identity, buf] : files_) staged.push_back(buf->f.path());
  staged.push_back(combined_->f.path());
  closeHandles();
  staging_ = false;
  if (!written || failure_) {
    for (const std::string& path : staged) (void)platform::removeFile(path);
    return std::unexpected(written ? *failure_ : written.error());
  }

  // Files of groups that the kept rows do not have go first (their rows are sorted again), then each
  // temporary file replaces its old one, the combined file last: at any moment every file is old or new.
  std::unordered_set<std::string> keep;
  for (const std::string& path : staged) {
    keep.insert(path);
    keep.insert(path.substr(0, path.size() - kTempSuffix.size()));
  }
  for (const std::string& name : *names) {
    const std::string path = platform::joinPath(ProvidersDir, name);
    if (keep.contains(path) || platform::isDir(path)) continue;
    if (auto r = platform::removeFile(path); !r && platform::exists(path)) return r;
  }
  for (size_t i = 0; i < staged.size(); ++i) {
    auto r = platform::renameReplace(staged[i], staged[i].substr(0, staged[i].size() - kTempSuffix.size()));
    if (r) continue;
    for (size_t j = i; j < staged.size(); ++j) (void)platform::removeFile(staged[j]);
    return r;
  }
  (void)platform::syncDir(ProvidersDir);
  (void)platform::syncDir(RunDir);

  auto f = platform::File::open(combinedPath, platform::File::Mode::Append);
  if (!f) return std::unexpected(f.error());
  combined_ = std::make_unique<fileBuf>(std::move(*f), kCombinedBuffer);
  return {};
}

Result<LiveWriter::fileBuf*> LiveWriter::open(const std::string& key, std::string_view ext, bool withHeader) {
  // Names that differ only in case are one file on Windows: they share one handle everywhere.
  std::string identity = unicodeLower(key);
  identity += ext;
  if (auto it = files_.find(identity); it != files_.end()) return it->second.get();
  std::string path = platform::joinPath(ProvidersDir, key);
  path += ext;
  auto f = staging_     ? platform::File::open(path + std::string(kTempSuffix), platform::File::Mode::Truncate)
           : withHeader ? openWithHeader(path)
                        : platform::File::open(path, platform::File::Mode::Append);
  if (!f) return std::unexpected(f.error());
  auto buf = std::make_unique<fileBuf>(std::move(*f), kGroupBuffer);
  if (staging_ && withHeader) buf->w.write(CSVHeader());
  fileBuf* raw = buf.get();
  files_.emplace(std::move(identity), std::move(buf));
  return raw;
}

EncodedRows EncodeRows(std::span<const Row> rows) {
  EncodedRows out;
  CSVLineBuilder lines;
  GroupKeys keyOf;
  // Each row is encoded once: the CSV lines go straight into the text, the text-file lines and the keys
  // follow them once all are known.
  std::string txt, keys;
  size_t keyBegin = 0;
  const Class* last = nullptr;
  int64_t row = 0;
  for (const Row& r : rows) {
    const Class& c = classOf(r);
    if (&c != last) {
      last = &c;
      // A new group starts where the key changes.
      const std::string_view key = keyOf(c);
      if (out.groups.empty() || std::string_view(keys).substr(keyBegin) != key) {
        keyBegin = keys.size();
        keys += key;
        out.groups.emplace_back().keyEnd = keys.size();
      }
    }
    out.text += lines.line(r);
    if (std::string_view address = jsTrim(r.Email); !address.empty()) {
      txt += address;
      txt += '\n';
    }
    EncodedRows::Group& g = out.groups.back();
    g.csvEnd = out.text.size();
    g.txtEnd = txt.size();
    g.rowEnd = ++row;
  }
  out.csvSize = out.text.size();
  out.txtSize = txt.size();
  out.text += txt;
  out.text += keys;
  for (EncodedRows::Group& g : out.groups) g.keyEnd += out.csvSize + out.txtSize;
  return out;
}

Result<void> LiveWriter::openGroup(groupFiles& g, bool wantTxt) {
  if (wantTxt && !g.txt) {
    auto f = open(g.key, ".txt", false);
    if (!f) return std::unexpected(f.error());
    g.txt = *f;
  }
  if (!g.csv) {
    std::string identity = unicodeLower(g.key);
    auto f = open(g.key, ".csv", !headerDone_.contains(identity));
    if (!f) return std::unexpected(f.error());
    g.csv = *f;
    headerDone_.insert(std::move(identity));
  }
  return {};
}

Result<void> LiveWriter::WriteEncoded(const EncodedRows& rows) {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  size_t csvAt = 0, txtAt = 0;
  int64_t rowAt = 0;
  for (size_t gi = 0; gi < rows.groups.size(); ++gi) {
    const EncodedRows::Group& group = rows.groups[gi];
    const std::string_view key = rows.key(gi);
    auto it = groups_.find(key);
    if (it == groups_.end()) it = groups_.emplace(key, groupFiles{nullptr, nullptr, std::string(key)}).first;
    groupFiles& g = it->second;
    if (auto r = openGroup(g, group.txtEnd > txtAt); !r) return noteFailure(r.error());
    const std::string_view csv = rows.csv(csvAt, group.csvEnd);
    combined_->w.write(csv);
    if (group.txtEnd > txtAt) g.txt->w.write(rows.txt(txtAt, group.txtEnd));
    g.csv->w.write(csv);
    csvAt = group.csvEnd;
    txtAt = group.txtEnd;
    count_ += group.rowEnd - rowAt;
    rowAt = group.rowEnd;
  }
  return {};
}

Result<void> LiveWriter::Flush() {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  Result<void> result = combined_->w.flush();
  for (auto& [path, buf] : files_) {
    auto r = buf->w.flush();
    if (!r && result) result = r;
  }
  auto now = std::chrono::steady_clock::now();
  if (!lastInfo_ || now - *lastInfo_ > kInfoInterval) {
    lastInfo_ = now;
    writeInfo("running", count_, std::nullopt, {});
  }
  return result;
}

std::optional<Error> LiveWriter::Failure() {
  std::lock_guard lock(mu_);
  return failure_;
}

std::unexpected<Error> LiveWriter::noteFailure(const Error& e) {
  if (!failure_) failure_ = e;
  return std::unexpected(e);
}

void LiveWriter::closeHandles() {
  auto closeOne = [](fileBuf& b) {
    Result<void> r = b.w.flush();
    if (r) r = b.f.sync();
    if (auto c = b.f.close(); r) r = c;
    return r;
  };
  // The syncs run side by side: one after another they were most of a large run's final phase.
  std::vector<fileBuf*> all;
  all.reserve(files_.size() + 1);
  if (combined_) all.push_back(combined_.get());
  for (auto& [path, buf] : files_) all.push_back(buf.get());
  std::vector<Result<void>> closed(all.size());
  ForEachConcurrently(all.size(), kSyncThreads, [&](size_t i) { closed[i] = closeOne(*all[i]); });
  for (const Result<void>& r : closed) {
    if (!r) (void)noteFailure(r.error());  // the combined file's first
  }
  files_.clear();
  groups_.clear();
}

Result<std::shared_ptr<ExportResult>> LiveWriter::Finalize(std::span<const Row> rows, RunEnd end) {
  int64_t written;
  std::optional<Error> failure;
  {
    std::lock_guard lock(mu_);
    if (closed_) return std::shared_ptr<ExportResult>();
    closeHandles();
    closed_ = true;
    written = count_;
    failure = failure_;
  }
  std::vector<Row> joined;
  if (!kept_.empty()) {
    joined.reserve(kept_.size() + rows.size());
    joined.insert(joined.end(), kept_.begin(), kept_.end());
    joined.insert(joined.end(), rows.begin(), rows.end());
    rows = joined;
  }
  auto exported = ExportAll(rows, RunDir);
  const int64_t count = rows.empty() ? written : static_cast<int64_t>(rows.size());
  // A run whose files are not all whole says so, whatever else it was.
  if (!failure && !exported) failure = exported.error();
  if (!failure && exported->XLSXErr) failure = *exported->XLSXErr;
  if (failure) end = RunEnd::Failed;
  const char* status = end == RunEnd::Complete ? "complete" : end == RunEnd::Cancelled ? "cancelled" : "failed";
  writeInfo(status, count, end == RunEnd::Cancelled, isoNow(), failure ? failure->message : std::string_view());
  if (!exported) return std::unexpected(exported.error());
  return std::make_shared<ExportResult>(std::move(*exported));
}

void LiveWriter::writeInfo(std::string_view status, int64_t count, const std::optional<bool>& cancelled,
                           std::string_view finishedAt, std::string_view error) const {
  // Keys in ascending byte order.
  JSONWriter j(2);
  j.beginObject();
  if (cancelled) {
    j.key("cancelled");
    j.boolean(*cancelled);
  }
  j.key("count");
  j.integer(count);
  if (!error.empty()) {
    j.key("error");
    j.string(error);
  }
  if (cancelled) {
    j.key("finishedAt");
    j.string(finishedAt);
  }
  j.key("folder");
  j.string(platform::absolutePath(RunDir));
  j.key("startedAt");
  j.string(startedAt_);
  j.key("status");
  j.string(status);
  j.endObject();
  // The status file is informative only: a failure to write it is not reported. It is replaced whole, so
  // that a run killed at any moment leaves a status that reads.
  const std::string path = platform::joinPath(RunDir, kRunInfoName);
  if (platform::writeFileAtomic(path, path + ".tmp", [&](platform::File& f) { return f.write(j.text()); })) return;
  // No room for a second file (a full disk): the status is rewritten in place, in the room it had, so that
  // a run that failed for want of room can still say so.
  if (auto f = platform::File::open(path, platform::File::Mode::Truncate)) {
    (void)f->write(j.text());
    (void)f->close();
  }
}

}  // namespace mx
