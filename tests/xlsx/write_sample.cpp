// Writes the sample export that read_back.py checks with a reader of its own (openpyxl): the final
// export of a few awkward rows into a folder with a non-ASCII name under the folder given.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mx/export.h"
#include "platform/fs.h"
#include "support/classes.h"

using mx::testing::makeClass;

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
  auto res = mx::ExportAll(rows, dir);
  if (!res) {
    std::fprintf(stderr, "export failed: %s\n", res.error().message.c_str());
    return 1;
  }
  if (res->XLSXErr) {
    std::fprintf(stderr, "workbook failed: %s\n", res->XLSXErr->message.c_str());
    return 1;
  }
  return 0;
}
