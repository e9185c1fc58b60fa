/*
 * Checks what an import of custom providers does with a file, from reading it to the texts shown
 * and logged, and that an export can be read back. An import starts with readImport, which parses
 * the file and merges it with the list it is given; the ImportRead it returns then feeds the
 * message, refusal and log functions. importedList settles the final list when the current one may
 * have changed since the read. The tests write their input into a ScratchDir of their own, so real
 * files go through the reader.
 */
#include "app/model/provider_files.h"

#include <gtest/gtest.h>

#include "custom_provider.h"
#include "mx/rules/custom.h"
#include "support/test_files.h"

namespace app {
namespace {

using mx::testing::ScratchDir;
using testing::customProvider;

// Reduces a list to its names, so that one comparison checks both membership and order and a
// failure prints something readable.
std::vector<std::string> names(std::span<const mx::Provider> list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.Name);
  return out;
}

TEST(ProviderFiles, ImportMergesOrReplacesAndNamesTheSkippedEntries) {
  const ScratchDir dir;
  // The second entry has domains but no name, so it is skipped. Skipped entries are numbered from
  // 1 by their place in the file, hence "Entry 2".
  const std::string file =
      dir.write("three.json", R"([{"name":"A","domains":"a.test"},{"domains":"x.test"},{"name":"B"}])");
  const std::vector<mx::Provider> current{customProvider("c-old", "Old")};

  // With false the current list is kept in front and the accepted entries follow in file order.
  ImportRead merged = readImport(file, current, false);
  EXPECT_TRUE(merged.readError.empty());
  EXPECT_EQ(names(merged.merged), (std::vector<std::string>{"Old", "A", "B"}));
  // The total is handed in by the caller: 2 imported plus the 1 already there gives 3.
  EXPECT_EQ(importMessage(merged, merged.merged.size()),
            "Imported 2 custom providers (3 total). 1 entries were skipped.\n\nEntry 2 is missing a name.");
  EXPECT_EQ(skippedLogLines("three.json", merged.skipped),
            std::vector<std::string>{"Skipped in three.json: Entry 2 is missing a name."});

  // With true nothing of the current list survives, so "Old" is gone.
  ImportRead replaced = readImport(file, current, true);
  EXPECT_EQ(names(replaced.merged), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(replaceQuestion(50043, 2, "three.json"),
            "Replace all 50,043 custom providers with the 2 of three.json?\n\nThe custom providers that are not in "
            "the file are removed.");
}

// The list may change while the file is read (a rule added from the Results page): that change is kept.
TEST(ProviderFiles, AListChangedDuringTheImportIsMergedAgain) {
  const ScratchDir dir;
  const std::string file = dir.write("one.json", R"([{"id":"c-new","name":"New"}])");
  // given is the list the file was read against; now stands for the list as it is when the import
  // ends.
  const std::vector<mx::Provider> given{customProvider("c-old", "Old")};
  const std::vector<mx::Provider> now{customProvider("c-old", "Old"), customProvider("c-added", "Added")};

  struct Case {
    // A reference, so the lists must outlive the table; both are locals declared above it.
    const std::vector<mx::Provider>& now;
    bool replace;
    std::vector<std::string> names;
  } cases[] = {{given, false, {"Old", "New"}}, {now, false, {"Old", "Added", "New"}}, {now, true, {"New"}}};
  for (const Case& c : cases) {
    ImportRead read = readImport(file, given, c.replace);
    // In the second case the merge is made anew on now, which keeps "Added" ahead of "New". In the
    // third, replacing drops the late addition as well.
    EXPECT_EQ(names(importedList(read, given, c.now, c.replace)), c.names);
  }
}

TEST(ProviderFiles, AFileWithoutAnAcceptedProviderSaysWhatWasWrong) {
  struct Case {
    // refusal is the text for the user, with skipped entries on separate lines; record is the
    // one-line form, joined with "; ". A file that is valid but holds no list, or an empty one,
    // leaves the record empty.
    std::string text, refusal, record;
  } cases[] = {
      {"not json {", "File is not valid JSON.", "File is not valid JSON."},
      {R"("abc")", "Expected a JSON array of providers.", "Expected a JSON array of providers."},
      {R"({"other": []})", "The file holds no list of providers (\"customProviders\", \"providers\" or \"rules\").",
       ""},
      {R"({"providers": []})", "The file's list of providers is empty.", ""},
      {"[]", "The file's list of providers is empty.", ""},
      {R"([{"domains":"a"}, 5])", "Entry 1 is missing a name.\nEntry 2 is not an object.",
       "Entry 1 is missing a name.; Entry 2 is not an object."},
  };
  const ScratchDir dir;
  for (const auto& c : cases) {
    const ImportRead read = readImport(dir.write("refused.json", c.text), {}, false);
    EXPECT_TRUE(read.accepted.empty()) << c.text;
    EXPECT_EQ(importRefusal(read), c.refusal) << c.text;
    EXPECT_EQ(importRecord(read), c.record) << c.text;
  }

  // A file that cannot be opened is told apart from one with bad content: readError is set, and
  // the caller words it through unreadableProviderFileText.
  const ImportRead missing = readImport(dir.path("missing.json"), {}, false);
  EXPECT_FALSE(missing.readError.empty());
  EXPECT_TRUE(missing.accepted.empty());
  EXPECT_EQ(unreadableProviderFileText("no such file"),
            "The provider file could not be read. (Error code TW-E401)\n\nno such file");
}

// A file of many bad entries names the first ones in the box and a hundred in the log, and counts the rest.
TEST(ProviderFiles, ManySkippedEntriesAreNamedUpToALimitAndCounted) {
  // One good entry and 149 without a name, so the skipped ones are entries 2 to 150.
  std::string text = R"([{"name":"Good"})";
  for (int i = 0; i < 149; ++i) text += R"(, {"domains":"x"})";
  text += "]";
  const ScratchDir dir;
  const ImportRead read = readImport(dir.write("many.json", text), {}, false);
  ASSERT_EQ(read.skipped.size(), 149u);

  const std::string box = importMessage(read, 1);
  EXPECT_TRUE(
      box.starts_with("Imported 1 custom providers (1 total). 149 entries were skipped.\n\nEntry 2 is "
                      "missing a name.\nEntry 3 is missing a name.\n"))
      << box;
  // The box names ten entries, 2 to 11, and counts the other 149 - 10 = 139.
  EXPECT_TRUE(box.ends_with("\nEntry 11 is missing a name.\n\u2026 and 139 more, named in the application log."))
      << box;

  const std::vector<std::string> lines = skippedLogLines("many.json", read.skipped);
  // A hundred named lines and one that counts the rest. The assertion ends the test on a shorter
  // list, before the fixed indexes below would read past its end.
  ASSERT_EQ(lines.size(), 101u);
  // The hundredth line, at index 99, names entry 101 because the naming starts at entry 2; 149 -
  // 100 = 49 remain for the last line.
  EXPECT_EQ(lines[99], "Skipped in many.json: Entry 101 is missing a name.");
  EXPECT_EQ(lines[100], "Skipped in many.json: 49 more entries.");
}

TEST(ProviderFiles, AnExportImportsBackUnchangedAndAFailedOneLeavesNoFile) {
  const ScratchDir dir;
  // Normalized before the export, so that the equality below compares the list read back with the
  // normalized form and not with the raw fixtures.
  const std::vector<mx::Provider> list =
      mx::NormalizeList(std::vector{customProvider("c-2", "Two"), customProvider("c-1", "One")});
  const std::string file = dir.path(std::string(kCustomExportName));
  ASSERT_TRUE(writeExport(file, list).has_value());
  // Merging an export into the list it came from must not double anything: two entries stay two.
  ImportRead back = readImport(file, list, false);
  EXPECT_TRUE(back.skipped.empty());
  EXPECT_EQ(back.merged, list);
  EXPECT_EQ(exportedMessage(2), "Exported 2 custom providers.");

  // The parent folder does not exist. The export has to fail without creating it on the way.
  EXPECT_FALSE(writeExport(dir.path("no such folder/out.json"), list).has_value());
  EXPECT_FALSE(mx::testing::pathExists(dir.path("no such folder")));
}

}  // namespace
}  // namespace app
