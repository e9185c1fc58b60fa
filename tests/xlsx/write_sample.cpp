// Writes the sample exports that read_back.py checks with a reader of its own (openpyxl): the final
// export of a few awkward rows into a folder with a non-ASCII name under the folder given, one of
// enough rows that the Results sheet is compressed in several chunks, into its folder "large", and the
// workbook of more rows than a sheet holds, into "huge".

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mx/export/export.h"
#include "mx/export/results_workbook.h"
#include "platform/fs.h"
#include "support/classes.h"

using mx::testing::makeClass;

namespace {

constexpr int kLargeRows = 15000;  // about 8 MiB of sheet XML
constexpr int kLargeDomains = 40;
constexpr size_t kHugeRows = 1'048'576 + 1;  // the header and these fill "Results" and spill 2 rows over

bool exportTo(const std::vector<mx::Row>& rows, const std::string& dir) {
  auto res = mx::ExportAll(rows, dir);
  if (!res) {
    std::fprintf(stderr, "export failed: %s\n", res.error().message.c_str());
    return false;
  }
  if (res->XLSXErr) {
    std::fprintf(stderr, "workbook failed: %s\n", res->XLSXErr->message.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_sample FOLDER\n");
    return 2;
  }
  auto gmail = makeClass("gmail.com", "Gmail", "Popular/Known Provider", "mailbox", "gmail-smtp-in.l.google.com",
                         "gmail-smtp-in.l.google.com; alt1.gmail-smtp-in.l.google.com");
  auto own = makeClass("own.example", "Private/Custom Domain", "Private/Custom Domain", "", "", "");
  auto weird = makeClass("bad\xff.example", "R&D \x01Mail", "Popular/Known Provider", "hosting", "mx.weird.example",
                         "mx.weird.example");
  auto umlaut = makeClass(
      "b\xC3\xBC"
      "cher.de",
      "B\xC3\xBC"
      "cher Mail",
      "Popular/Known Provider", "isp",
      "mx.b\xC3\xBC"
      "cher.de",
      "mx.b\xC3\xBC"
      "cher.de");
  std::vector<mx::Row> rows = {
      {"anna@gmail.com", gmail},
      {"  spaced@gmail.com  ", gmail},
      {"cid@gmail.com", gmail},
      {"bob@own.example", own},
      {"x&<y>\"z'@bad\xff.example", weird},
      {"j\xC3\xBCrgen@b\xC3\xBC"
       "cher.de",
       umlaut},
  };
  const std::string dir = platform::joinPath(argv[1], "Ergebnisse \xC3\xA4\xC3\xB6 \xE6\x97\xA5\xE6\x9C\xAC");
  if (!exportTo(rows, dir)) return 1;

  // read_back.py rebuilds these rows from the same pattern.
  std::vector<mx::ClassRef> classes;
  for (int d = 0; d < kLargeDomains; ++d) {
    const std::string domain = "d" + std::to_string(d) + ".example";
    classes.push_back(makeClass(domain, "Provider " + std::to_string(d), "Popular/Known Provider", "mailbox",
                                "mx." + domain, "mx." + domain + "; mx2." + domain));
  }
  std::vector<mx::Row> large;
  for (int i = 0; i < kLargeRows; ++i)
    large.push_back({"user" + std::to_string(i) + "@d" + std::to_string(i % kLargeDomains) + ".example",
                     classes[static_cast<size_t>(i % kLargeDomains)]});
  if (!exportTo(large, platform::joinPath(argv[1], "large"))) return 1;
  large.clear();

  // Rows of an address alone, so that the one test of this size stays quick to write and read.
  std::vector<mx::Row> huge(kHugeRows);
  for (size_t i = 0; i < huge.size(); ++i) huge[i].Email = "u" + std::to_string(i) + "@x.io";
  const std::string hugeDir = platform::joinPath(argv[1], "huge");
  if (auto made = platform::makeDirs(hugeDir); !made) return 1;
  auto res = mx::ExportXLSX(huge, platform::joinPath(hugeDir, mx::kWorkbookName), mx::Summarize(huge));
  if (!res) std::fprintf(stderr, "huge workbook failed: %s\n", res.error().message.c_str());
  return res ? 0 : 1;
}
