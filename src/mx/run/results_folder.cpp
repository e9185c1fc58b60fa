/*
 * Finds a results root that can be written and makes a new run folder in it. The root is chosen by
 * trying candidates in order and stopping at the first that passes the probe. A run folder's name
 * joins the local time, process id, a process-wide sequence number and random digits, and a name
 * already taken leads to another attempt with a new number.
 */
#include "mx/run/results_folder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mx/text/jsstr.h"
#include "platform/process.h"
#include "platform/random.h"

namespace mx {
namespace {

// Every attempt at a run folder in this process takes the next number; never reset, never stored.
std::atomic<uint64_t> runSequence{0};

constexpr int kRunDirAttempts = 32;

int64_t nowNanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool CanWriteDir(std::string_view dir) {
  if (dir.empty()) return false;
  if (!platform::makeDirs(dir)) return false;
  // Room enough: 12 characters of prefix, two numbers of at most 20 each, a dash and the ending
  // null make 54.
  char name[64];
  std::snprintf(name, sizeof name, ".write-test-%lld-%lld", static_cast<long long>(platform::processID()),
                static_cast<long long>(nowNanos()));
  const std::string probe = platform::joinPath(dir, name);
  bool ok = false;
  if (auto f = platform::File::open(probe, platform::File::Mode::Truncate)) {
    ok = f->write("ok", 2).has_value();
    // close comes first in the condition so that it runs even after a failed write; an error that
    // shows only at closing also makes the folder count as not writable.
    ok = f->close().has_value() && ok;
    (void)platform::removeFile(probe);
  }
  return ok;
}

ResultsRoot ResolveResultsRoot(std::string_view outputFolder, std::string_view exeDir, std::string_view documentsDir,
                               const DirProbe& probe) {
  // The default probe creates the folder it tests, so a later candidate must be tried only once
  // the earlier ones have failed.
  auto canWrite = [&](std::string_view dir) { return probe ? probe(dir) : CanWriteDir(dir); };
  std::string_view custom = jsTrim(outputFolder);
  if (!custom.empty() && canWrite(custom)) return {std::string(custom), "custom", ""};
  if (!exeDir.empty()) {
    std::string portable = platform::joinPath(exeDir, "Results");
    if (canWrite(portable)) {
      // A blank custom folder was never a choice, so using the portable one then is no fallback to
      // report.
      std::string msg =
          custom.empty() ? ""
                         : "The chosen output folder could not be written. Using the Results folder next to the app.";
      return {std::move(portable), "portable", std::move(msg)};
    }
  }
  if (!documentsDir.empty()) {
    std::string docs = platform::joinPath(documentsDir, "Tarnwick Results");
    if (canWrite(docs))
      return {std::move(docs), "documents",
              "Could not write to the Results folder next to the app (it may be in a read-only location). Saving "
              "to Documents\\Tarnwick Results instead."};
  }
  return {"", "none", "No writable results folder could be created."};
}

std::string pad2(int64_t n) {
  std::string s = std::to_string(n);
  return n <= 9 ? "0" + s : s;
}

std::string randHex(int n) {
  std::vector<uint8_t> bytes(n > 0 ? static_cast<size_t>(n) : 0);
  if (!platform::randomBytes(bytes)) {
    // The mask leaves at most four digits, so they fit with the ending null; 0x002a gives "2a".
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(nowNanos() & 0xFFFF));
    return buf;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string RunFolderName(const platform::LocalTime& t) {
  return std::to_string(t.year) + "-" + pad2(t.month) + "-" + pad2(t.day) + "_" + pad2(t.hour) + pad2(t.minute) +
         pad2(t.second);
}

Result<std::string> createRunDirWith(std::string_view root, const platform::LocalTime& t, int64_t pid,
                                     const std::function<std::string()>& hex4) {
  if (root.empty()) return fail("no results folder");
  if (auto r = platform::makeDirs(root); !r) return std::unexpected(r.error());
  const std::string base = RunFolderName(t);
  for (int attempt = 0; attempt < kRunDirAttempts; ++attempt) {
    // fetch_add returns the value before the addition, so the first number is 1. Each attempt
    // takes its own, so the name changes even if hex4 repeats itself.
    const uint64_t seq = runSequence.fetch_add(1) + 1;
    std::string name = base + "-p" + std::to_string(pid) + "-" + std::to_string(seq) + "-" + hex4();
    std::string path = platform::joinPath(root, name);
    auto made = platform::makeDir(path);
    // Only a name already taken is worth another attempt; an error ends the search at once.
    if (!made) return std::unexpected(made.error());
    if (*made == platform::MakeDirOutcome::Created) return path;
  }
  return fail("could not allocate unique run folder under " + std::string(root));
}

Result<std::string> CreateRunDir(std::string_view root, const platform::LocalTime& t) {
  return createRunDirWith(root, t, platform::processID(), [] { return randHex(2); });
}

uint64_t runSequenceTaken() {
  return runSequence.load();
}

}  // namespace mx
