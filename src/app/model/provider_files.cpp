/*
 * Imports and exports custom provider files and words what is shown and logged about them.
 * readImport reads and normalises a file and merges it with a snapshot of the list; importedList
 * later uses that merge or makes a new one, depending on whether the list has changed. When
 * nothing was accepted, importRefusal and importRecord draw on the same skipped messages.
 */
#include "app/model/provider_files.h"

#include <algorithm>

#include "app/model/message_boxes.h"
#include "mx/error_codes.h"
#include "mx/rules/custom.h"
#include "mx/run/sort_text.h"
#include "platform/fs.h"

namespace app {

namespace {

// Enough to see what is wrong with a file; the log has the rest.
constexpr size_t kSkippedInBox = 10;
// A file of tens of thousands of bad entries would fill the log with one mistake made over and over.
constexpr size_t kSkippedLogLines = 100;

std::string joined(std::span<const std::string> items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

ImportRead readImport(const std::string& path, std::span<const mx::Provider> given, bool replace) {
  ImportRead read;
  auto text = platform::readWholeFile(path);
  if (!text) {
    // Only readError tells this case from a file without a list: listFound stays false in both.
    // Check it before calling importRefusal, which would otherwise report a missing list.
    read.readError = text.error().message;
    return read;
  }
  mx::NormalizedProviders file = mx::NormalizeCustomProviders(*text);
  read.accepted = std::move(file.providers);
  read.skipped = std::move(file.messages);
  read.listFound = file.listFound;
  // With nothing accepted, merged stays empty even when given is not, so it must not be taken as
  // the new list then.
  if (!read.accepted.empty()) read.merged = mx::MergeCustom(given, read.accepted, replace);
  return read;
}

std::vector<mx::Provider> importedList(ImportRead& read, std::span<const mx::Provider> given,
                                       std::span<const mx::Provider> now, bool replace) {
  // The prepared merge holds only what was in given. If a provider was added or edited while the
  // file was being read, using it would lose that change, so accepted is merged into now instead.
  // A replace discards the current list anyway, so changes to it do not matter. The move uses up
  // read.merged, so call this once per import.
  if (replace || std::ranges::equal(given, now)) return std::move(read.merged);
  return mx::MergeCustom(now, read.accepted, false);
}

std::string replaceQuestion(size_t now, size_t incoming, std::string_view fileName) {
  return "Replace all " + mx::commas64(static_cast<int64_t>(now)) + " custom providers with the " +
         mx::commas64(static_cast<int64_t>(incoming)) + " of " + std::string(fileName) +
         "?\n\nThe custom providers that are not in the file are removed.";
}

std::string importMessage(const ImportRead& read, size_t total) {
  std::string text = mx::ImportSummary(read.accepted.size(), total, read.skipped.size());
  if (read.skipped.empty()) return text;
  // With 13 skipped entries, 10 are listed and the closing line says 3 more.
  const size_t shown = std::min(read.skipped.size(), kSkippedInBox);
  text += "\n\n" + joined(std::span(read.skipped).first(shown), "\n");
  if (shown < read.skipped.size())
    text += "\n\u2026 and " + mx::commas64(static_cast<int64_t>(read.skipped.size() - shown)) +
            " more, named in the application log.";
  return text;
}

std::vector<std::string> skippedLogLines(std::string_view fileName, std::span<const std::string> skipped) {
  std::vector<std::string> lines;
  // 250 messages give 100 lines and a last one that counts the other 150.
  const size_t named = std::min(skipped.size(), kSkippedLogLines);
  for (const std::string& m : skipped.first(named)) lines.push_back("Skipped in " + std::string(fileName) + ": " + m);
  if (named < skipped.size())
    lines.push_back("Skipped in " + std::string(fileName) + ": " +
                    mx::commas64(static_cast<int64_t>(skipped.size() - named)) + " more entries.");
  return lines;
}

std::string importRefusal(const ImportRead& read) {
  // Skipped messages come first because listFound is also true when a list had entries but all
  // were refused; calling that list empty would be wrong.
  if (!read.skipped.empty()) return joined(read.skipped, "\n");
  if (read.listFound) return "The file's list of providers is empty.";
  return "The file holds no list of providers (\"customProviders\", \"providers\" or \"rules\").";
}

std::string importRecord(const ImportRead& read) {
  return joined(read.skipped, "; ");
}

std::string unreadableProviderFileText(std::string_view reason) {
  return errorBoxText(mx::kListUnreadable, "The provider file could not be read.", reason);
}

std::string customLabelWhile(std::string_view activity, std::string_view fileName) {
  return std::string(kCustomTitle) + "  \u00b7  " + std::string(activity) + " " + std::string(fileName) + "\u2026";
}

base::Result<void> writeExport(const std::string& path, std::span<const mx::Provider> list) {
  // The payload is complete before any file is opened, so a failure here leaves an older export
  // untouched.
  auto payload = mx::ExportPayload(list);
  if (!payload) return std::unexpected(payload.error());
  return platform::writeFileAtomic(path, path + ".tmp", [&](platform::File& f) { return f.write(*payload); });
}

std::string exportedMessage(size_t n) {
  return mx::ExportSummary(n);
}

}  // namespace app
