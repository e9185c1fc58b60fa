// Throughput and peak memory of the list readers on a generated 1,000,000-line CSV file and a
// 1,000,000-row workbook written by openpyxl, beside openpyxl's own read-only mode reading the same
// workbook's address column. Everything is generated into a temporary folder and removed afterwards.
//
// Usage: readers_bench [rows] [--keep]     (--keep leaves the generated files in place)
//        readers_bench --file PATH          (reads one existing file, for profiling)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <expat.h>
#include <minizip/unzip.h>

#include "mx/input/preview.h"

#include "bench_util.h"

// Measures mx::PreviewFile on a CSV file and on a workbook, then compares the workbook time with
// Expat alone on the same worksheet XML and with openpyxl run as a Python program. Each reading
// happens in a forked child that sends its figures back through a pipe, and measure combines the
// repeats. The order in main matters, because a script has to write the workbook before its size,
// its XML and its reading time can be taken. With --file the given file is measured and nothing is
// generated.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Shared by the reader and the Expat loop, so that their ratio compares the best of equally many
// tries.
constexpr int kRepeats = 3;

// Runs a program with arguments (no shell), its standard output going to outFile. Returns the exit code.
int run(const std::vector<std::string>& args, const std::string& outFile) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the spawn. The cast is needed because
  // posix_spawn takes non-const char pointers, ended by a null.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty outFile the child keeps this program's standard output.
  if (!outFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument has to be a full path to the program.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code; -1 makes it count as a failure for callers that
  // test for non-zero.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads the uncompressed size from the archive's directory without unpacking anything; 0 if the
// archive or the entry cannot be opened or found.
uint64_t entrySize(const std::string& zipPath, const char* entry) {
  unzFile zf = unzOpen64(zipPath.c_str());
  if (!zf) return 0;
  uint64_t size = 0;
  if (unzLocateFile(zf, entry, 0) == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
      size = info.uncompressed_size;
    }
  }
  unzClose(zf);
  return size;
}

std::string entryBytes(const std::string& zipPath, const char* entry) {
  std::string data;
  unzFile zf = unzOpen64(zipPath.c_str());
  if (!zf) return data;
  if (unzLocateFile(zf, entry, 0) == UNZ_OK && unzOpenCurrentFile(zf) == UNZ_OK) {
    char buf[1 << 16];
    // The read returns 0 at the end of the entry and a negative number on an error, and both end
    // the loop.
    for (int n; (n = unzReadCurrentFile(zf, buf, sizeof buf)) > 0;) data.append(buf, static_cast<size_t>(n));
    unzCloseCurrentFile(zf);
  }
  unzClose(zf);
  return data;
}

// Registered empty rather than left unset, so that the floor includes Expat's calls into its
// handlers, a cost that a reader built on it also pays.
void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

// The tokenizer's own floor: Expat over the worksheet already in memory, with handlers that do nothing.
double expatFloorSeconds(const std::string& xml) {
  double best = 1e300;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, noStart, noEnd);
    XML_SetCharacterDataHandler(p, noText);
    // XML_Parse takes its length as an int, so a large worksheet goes in by pieces: 600 KiB
    // becomes 256, 256 and 88 KiB.
    constexpr size_t kChunk = 256 * 1024;
    for (size_t off = 0; off < xml.size(); off += kChunk) {
      const size_t n = std::min(kChunk, xml.size() - off);
      XML_Parse(p, xml.data() + off, static_cast<int>(n), 0);
    }
    // The empty last call, marked final, tells Expat that the document is complete.
    XML_Parse(p, nullptr, 0, 1);
    XML_ParserFree(p);
    best = std::min(best, bench::secondsSince(start));
  }
  return best;
}

void writeCSV(const std::string& path, long rows) {
  std::string buf;
  buf.reserve(static_cast<size_t>(rows) * 72);
  buf += "ID,Name,Email,Company,Score\r\n";
  char line[256];
  // Row 1000 has the address person.1000@example-3.com, the company "Company 1000, Ltd" and score
  // 0. The comma inside the quoted company means a reader has to honour quotes to find the right
  // columns.
  for (long i = 0; i < rows; ++i) {
    const int n =
        std::snprintf(line, sizeof line, "%ld,Person %ld,person.%ld@example-%ld.com,\"Company %ld, Ltd\",%ld\r\n", i, i,
                      i, i % 997, i % 5000, (i * 7919) % 1000);
    buf.append(line, static_cast<size_t>(n));
  }
  // The temporary stream is flushed and closed at the end of this statement, so the file can be
  // sized and read right after.
  std::ofstream(path, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

// Sent through a pipe as raw bytes, so it must stay trivially copyable: no strings, containers or
// pointers.
struct Measured {
  double seconds = 1e300;  // best of the repeats
  long peakDeltaKiB = 0;   // peak resident memory above the resident size before the run
  size_t entries = 0;
  size_t entryBytes = 0;
};

// One reading in a child process, so that its peak memory is its own and not what an earlier reading
// left in the heap.
Measured measureOnce(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child starts with memory inherited from the parent, so the peak is counted from this
    // point and not from zero.
    const long before = bench::residentKiB();
    bench::resetPeak();
    const auto start = std::chrono::steady_clock::now();
    mx::Result<mx::Preview> p = mx::PreviewFile(path, "", "");
    Measured m;
    m.seconds = bench::secondsSince(start);
    m.peakDeltaKiB = bench::peakKiB() - before;
    if (!p) {
      std::fprintf(stderr, "PreviewFile %s: %s\n", path.c_str(), p.error().message.c_str());
      _exit(1);
    }
    // Entries are counted after the time and the peak have been taken, so this work affects
    // neither.
    m.entries = p->Emails.size();
    for (const auto& e : p->Emails) m.entryBytes += e.size();
    // The struct is far smaller than a pipe's atomic write limit, so it arrives whole and the
    // parent's single read is enough.
    if (write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(1);
    // _exit skips the flushing of stdio buffers copied by fork; with a normal exit, output still
    // pending in the parent could be printed twice.
    _exit(0);
  }
  // Without this the parent would hold a write end itself, and its read would block forever if the
  // child died before writing.
  close(fds[1]);
  Measured m;
  const bool got = read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got) std::exit(1);
  return m;
}

Measured measure(const std::string& path) {
  Measured best;
  for (int i = 0; i < kRepeats; ++i) {
    const Measured m = measureOnce(path);
    if (m.seconds < best.seconds) best.seconds = m.seconds;
    // The time is the smallest of the repeats, since outside load only slows a run, but the peak
    // is the largest, so the two may come from different runs.
    best.peakDeltaKiB = std::max(best.peakDeltaKiB, m.peakDeltaKiB);
    best.entries = m.entries;
    best.entryBytes = m.entryBytes;
  }
  return best;
}

double mib(uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
      // One existing file only, for profiling.
      const Measured m = measure(argv[i + 1]);
      std::printf("%s: best of %d %.3f s, %zu entries, peak memory +%.1f MiB\n", argv[i + 1], kRepeats, m.seconds,
                  m.entries, static_cast<double>(m.peakDeltaKiB) / 1024.0);
      return 0;
    }
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else {
      rows = std::strtol(argv[i], nullptr, 10);
    }
  }
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/tw-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const std::string bench = TARNWICK_BENCH_DIR;

  // CSV
  const std::string csv = dir + "/leads.csv";
  writeCSV(csv, rows);
  const uint64_t csvBytes = fs::file_size(csv);
  const Measured c = measure(csv);
  // Sizes are in MiB but rates in millions of bytes per second: 100,000,000 bytes read in 0.5 s
  // show as 95.4 MiB and 200 MB/s.
  std::printf(
      "CSV       %ld lines, %.1f MiB: best of %d %.3f s = %.0f MB/s, %.2f M rows/s; %zu entries "
      "(%.1f MiB of text), peak memory +%.1f MiB\n",
      rows, mib(csvBytes), kRepeats, c.seconds, static_cast<double>(csvBytes) / c.seconds / 1e6,
      static_cast<double>(rows) / c.seconds / 1e6, c.entries, mib(c.entryBytes),
      static_cast<double>(c.peakDeltaKiB) / 1024.0);

  // Workbook
  const std::string book = dir + "/leads.xlsx";
  std::fprintf(stderr, "writing the workbook with openpyxl (write-only mode) ...\n");
  if (run({"/usr/bin/python3", bench + "/make_bench_workbook.py", book, std::to_string(rows)}, "") != 0) {
    std::fprintf(stderr, "openpyxl could not write the workbook\n");
    return 1;
  }
  const uint64_t bookBytes = fs::file_size(book);
  // The rate is worked out from the unpacked XML, which is what has to be parsed, not from the
  // smaller compressed file.
  const uint64_t sheetBytes = entrySize(book, "xl/worksheets/sheet1.xml");
  const Measured x = measure(book);
  std::printf(
      "Workbook  %ld rows, file %.1f MiB, worksheet XML %.1f MiB: best of %d %.3f s = %.0f MB/s of XML, "
      "%.2f M rows/s; %zu entries (%.1f MiB of text), peak memory +%.1f MiB\n",
      rows, mib(bookBytes), mib(sheetBytes), kRepeats, x.seconds, static_cast<double>(sheetBytes) / x.seconds / 1e6,
      static_cast<double>(rows) / x.seconds / 1e6, x.entries, mib(x.entryBytes),
      static_cast<double>(x.peakDeltaKiB) / 1024.0);

  {
    // Unpacked before the clock starts, so the floor leaves out decompression, which the reader's
    // own time includes. The block frees the XML before openpyxl runs.
    const std::string xml = entryBytes(book, "xl/worksheets/sheet1.xml");
    const double floor = expatFloorSeconds(xml);
    std::printf(
        "Expat     alone over the same worksheet XML in memory, handlers doing nothing: best of %d %.3f s "
        "(%.0f MB/s); the reader takes %.2f times that\n",
        kRepeats, floor, static_cast<double>(xml.size()) / floor / 1e6, x.seconds / floor);
  }
  std::fprintf(stderr, "reading the address column with openpyxl (read-only mode) ...\n");
  const std::string out = dir + "/openpyxl.txt";
  if (run({"/usr/bin/python3", bench + "/openpyxl_read_column.py", book, "3"}, out) != 0) {
    std::fprintf(stderr, "openpyxl could not read the workbook\n");
    return 1;
  }
  double pySeconds = 0;
  size_t pyEntries = 0;
  std::istringstream(slurp(out)) >> pySeconds >> pyEntries;
  std::printf("openpyxl  read-only, same column: %.3f s, %zu entries; our reader is %.1f times faster\n", pySeconds,
              pyEntries, pySeconds / x.seconds);
  // The speed ratio above compares like with like only if both readers found the same number of
  // entries.
  if (pyEntries != x.entries) std::printf("WARNING: entry counts differ\n");

  if (!keep)
    fs::remove_all(dir);
  else
    std::printf("kept %s\n", dir.c_str());
  return 0;
}
