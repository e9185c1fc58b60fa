/*
 * Tests how settings travel between the Settings record and settings.json: reading with defaults,
 * clamping, keeping damaged files, saving, and turning settings into classifier options. Most
 * checks compare records through encodeSettings, so two records count as equal when they would
 * give the same file text. Each test works in scratch folders of its own, and failures are
 * provoked with real files and folders standing in the way.
 */
#include "mx/config/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "mx/rules/custom.h"
#include "mx/text/json.h"
#include "platform/process.h"
#include "support/test_files.h"

namespace mx {
namespace {

using mx::testing::ScratchDir;

// Compared byte for byte, so key order, indentation and the missing final newline are part of the
// expected form. There is no annotateCopies key although Settings has that field: the encoder
// leaves it out at its default.
constexpr std::string_view kDefaultFile = R"({
  "dnsMode": "auto",
  "dnsServers": [
    "1.1.1.1",
    "8.8.8.8",
    "9.9.9.9"
  ],
  "timeoutMs": 4000,
  "retries": 2,
  "workers": 10,
  "fallbackA": true,
  "dedupe": true,
  "outputFolder": "",
  "customProviders": [],
  "disabledBuiltinIds": [],
  "theme": "light"
})";

TEST(Settings, DefaultsAndTheirFileForm) {
  const Settings d = DefaultSettings();
  EXPECT_EQ(encodeSettings(d), kDefaultFile);
  ScratchDir dir;
  EXPECT_EQ(encodeSettings(LoadSettings(dir.path())), kDefaultFile) << "no file";
  // A data folder that does not exist reads like one without a file.
  EXPECT_EQ(encodeSettings(LoadSettings(dir.path("missing/folder"))), kDefaultFile);
}

TEST(Settings, UnreadableOrDamagedFilesGiveEveryDefault) {
  // The valid JSON among these, an array, null and a string, is still damage because the top level
  // must be an object. A sound object followed by more text is damage too, so its workers value of
  // 3 is not taken. The last entry nests 100,000 brackets, which the parser has to refuse rather
  // than follow down.
  const std::string contents[] = {
      "",
      "[1,2]",
      R"({"dnsMode":"doh","timeoutMs":)",
      "null",
      R"("text")",
      "\xff\xfe{",
      "{} trailing",
      R"({"workers":3}})",
      R"({"workers":3,"customProviders":[{"name":)" + std::string(100000, '[') + std::string(100000, ']') + "}]}",
  };
  for (const std::string& content : contents) {
    ScratchDir dir;
    dir.write("settings.json", content);
    const SettingsRead read = ReadSettings(dir.path());
    EXPECT_EQ(encodeSettings(read.Value), kDefaultFile) << content.substr(0, 60);
    // The next save replaces the file: what was in it is kept beside it, unless there was nothing.
    EXPECT_EQ(read.Damaged, !content.empty());
    // An empty file also gives the defaults but does not count as damaged, since it has no content
    // worth a copy.
    if (content.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir.fs() / "settings.json.bad"));
    } else {
      EXPECT_EQ(read.KeptCopy, dir.path("settings.json.bad"));
      EXPECT_EQ(dir.read("settings.json.bad"), content) << content.substr(0, 60);
    }
  }
  ScratchDir sound;
  sound.write("settings.json", R"({"workers":3})");
  EXPECT_EQ(LoadSettings(sound.path()).Workers, 3);
  EXPECT_FALSE(std::filesystem::exists(sound.fs() / "settings.json.bad")) << "a sound file is not copied";
  ScratchDir dir;
  // Opening a folder as a file fails; that has to end in the defaults as well, not in an error.
  std::filesystem::create_directory(dir.fs() / "settings.json");
  EXPECT_EQ(encodeSettings(LoadSettings(dir.path())), kDefaultFile) << "a folder in the file's place";
}

// A copy of other damaged bytes is never replaced: each damaged file gets a name of its own, and the same
// damaged file read at every start keeps the one copy it has.
TEST(Settings, EachDamagedFileKeepsACopyOfItsOwn) {
  ScratchDir dir;
  const std::string first = R"({"customProviders": [{"name": "Mine")", second = "{not json";
  dir.write("settings.json", first);
  EXPECT_EQ(ReadSettings(dir.path()).KeptCopy, dir.path("settings.json.bad"));
  EXPECT_EQ(ReadSettings(dir.path()).KeptCopy, dir.path("settings.json.bad")) << "read again";
  dir.write("settings.json", second);
  EXPECT_EQ(ReadSettings(dir.path()).KeptCopy, dir.path("settings.json.bad.2"));
  EXPECT_EQ(dir.read("settings.json.bad"), first);
  EXPECT_EQ(dir.read("settings.json.bad.2"), second);
  // Three reads of two different contents made two copies, so the third name stays unused.
  EXPECT_FALSE(std::filesystem::exists(dir.fs() / "settings.json.bad.3"));
}

TEST(Settings, ValuesAreReadKeyByKeyAndClamped) {
  struct Case {
    const char* file;
    // Changes just the fields the file should affect; the rest of the comparison then proves that
    // the other keys kept their defaults.
    std::function<void(Settings&)> want;  // applied to the defaults
  };
  // A whole number out of range is clamped: timeoutMs 100 becomes 500 and 60000 becomes 30000.
  // Text, a fraction, an exponent form, null or a value one past the int64_t maximum leaves the
  // default of 4000 instead. Key names must match in letter case, so TimeoutMs is an unknown key
  // here.
  const Case cases[] = {
      {R"({"timeoutMs":100})", [](Settings& s) { s.TimeoutMs = 500; }},
      {R"({"timeoutMs":60000})", [](Settings& s) { s.TimeoutMs = 30000; }},
      {R"({"timeoutMs":"1500"})", [](Settings&) {}},
      {R"({"timeoutMs":1500.5})", [](Settings&) {}},
      {R"({"timeoutMs":1e3})", [](Settings&) {}},
      {R"({"timeoutMs":null})", [](Settings&) {}},
      {R"({"timeoutMs":9223372036854775808})", [](Settings&) {}},
      {R"({"TimeoutMs":1500})", [](Settings&) {}},
      {R"({"retries":-1,"workers":0})",
       [](Settings& s) {
         // Both values lie below their lower bounds, which are 0 for retries and 1 for workers.
         s.Retries = 0;
         s.Workers = 1;
       }},
      {R"({"retries":9,"workers":5000})",
       [](Settings& s) {
         // Retries stop at 8, while 5000 workers pass unchanged.
         s.Retries = 8;
         s.Workers = 5000;
       }},
      {R"({"workers":3,"workers":4})", [](Settings& s) { s.Workers = 4; }},
      {R"({"dnsMode":"DOH","theme":"Dark"})", [](Settings&) {}},
      {R"({"dnsMode":"doh","theme":"dark"})",
       [](Settings& s) {
         // The accepted words are matched in exact case: these two are taken, while DOH and Dark
         // in the case before leave the defaults.
         s.DNSMode = "doh";
         s.Theme = "dark";
       }},
      {R"({"dnsMode":"system","theme":7})", [](Settings& s) { s.DNSMode = "system"; }},
      {R"({"dnsServers":["10.0.0.1",5]})", [](Settings&) {}},
      {R"({"dnsServers":"10.0.0.1"})", [](Settings&) {}},
      {R"({"dnsServers":[]})", [](Settings& s) { s.DNSServers.clear(); }},
      {R"({"dnsServers":null})", [](Settings& s) { s.DNSServers.clear(); }},
      // A null element damages the list like an element of another type.
      {R"({"dnsServers":["10.0.0.1:5353",null]})", [](Settings&) {}},
      {R"({"disabledBuiltinIds":[3,null]})", [](Settings&) {}},
      {R"({"disabledBuiltinIds":[3,2.5,1e3]})",
       [](Settings& s) {
         // Identifiers are read as doubles, so 2.5 is valid and 1e3 gives 1000, though the same
         // spelling is refused for timeoutMs. One element of another type, as in the next case,
         // drops the whole list.
         s.DisabledBuiltinIDs = {3, 2.5, 1000};
       }},
      {R"({"disabledBuiltinIds":[3,"4"]})", [](Settings&) {}},
      {R"({"fallbackA":false,"dedupe":"no","outputFolder":"D:\\Résultats"})",
       [](Settings& s) {
         // The text "no" is not a boolean, so dedupe keeps its default while its neighbours in the
         // same file still take effect.
         s.FallbackA = false;
         s.OutputFolder = "D:\\Résultats";
       }},
      {R"({"outputFolder":5,"dedupe":false,"unknown":{"x":1}})", [](Settings& s) { s.Dedupe = false; }},
      {R"({"annotateCopies":true})", [](Settings& s) { s.AnnotateCopies = true; }},
      {R"({"annotateCopies":"true"})", [](Settings&) {}},
      {R"({"annotateCopies":1,"theme":"dark"})", [](Settings& s) { s.Theme = "dark"; }},
      {R"({"customProviders":[{"id":"c-1","name":"Kept"},{"id":"c-2"}]})",
       [](Settings& s) { s.CustomProviders = NormalizeCustomProviders(R"([{"id":"c-1","name":"Kept"}])").providers; }},
      {R"({"customProviders":null,"disabledBuiltinIds":null})", [](Settings&) {}},
      {R"({"customProviders":"x"})", [](Settings&) {}},
      // A number too large for a double is a damaged value of its key, never a damaged file.
      {R"({"timeoutMs":1e400,"workers":4,"other":[-1e400]})", [](Settings& s) { s.Workers = 4; }},
      {R"({"disabledBuiltinIds":[3,1e400],"retries":1})", [](Settings& s) { s.Retries = 1; }},
      {R"({"customProviders":[{"id":"c-1","name":"Kept","color":1e400}],"theme":"dark"})",
       [](Settings& s) {
         // The oversized colour counts as if it were absent: the expected provider is normalised
         // from text without a colour, and the theme after it is still read.
         s.CustomProviders = NormalizeCustomProviders(R"([{"id":"c-1","name":"Kept"}])").providers;
         s.Theme = "dark";
       }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("settings.json", c.file);
    Settings want = DefaultSettings();
    c.want(want);
    EXPECT_EQ(encodeSettings(LoadSettings(dir.path())), encodeSettings(want)) << c.file;
  }
}

// Builds a record that needs correcting on save: 0 workers, a timeout of 100000, a name with
// spaces around it and a provider without identifier or colour.
Settings edited() {
  Settings s = DefaultSettings();
  s.DNSMode = "doh";
  s.DNSServers = {"10.0.0.1", "[::1]:5353"};
  s.Workers = 0;
  s.TimeoutMs = 100000;
  s.OutputFolder = "C:\\Users\\Zoë\\Results";
  s.DisabledBuiltinIDs = {4, 17.5};
  s.Theme = "dark";
  s.AnnotateCopies = true;
  s.CustomProviders =
      NormalizeCustomProviders(
          R"([{"id":"c-1","name":" Acme ","domains":["acme.test",{"pattern":"acme","match":"contains"}]}])")
          .providers;
  Provider loose;  // as the editor may hand it over: no identifier, no colour
  loose.Name = "Loose";
  // The spaces should be trimmed and the empty type taken as the default of the mxPatterns list,
  // so that the pattern is written as plain text.
  loose.MXPatterns = {Pattern{" mx.loose.test ", ""}};
  s.CustomProviders.push_back(loose);
  return s;
}

TEST(Settings, SaveWritesTheClampedNormalisedRecordAndLoadsItBack) {
  ScratchDir dir;
  const std::string data = dir.path("Tarnwick data/nested");  // made with its parents
  const auto saved = SaveSettings(data, edited());
  ASSERT_TRUE(saved) << saved.error().message;
  // SaveSettings returns the record as corrected, not as passed in: 0 workers become 1 and 100000
  // ms become 30000.
  EXPECT_EQ(saved->Workers, 1);
  EXPECT_EQ(saved->TimeoutMs, 30000);
  ASSERT_EQ(saved->CustomProviders.size(), 2u);
  EXPECT_EQ(saved->CustomProviders[0].Name, "Acme");
  EXPECT_EQ(saved->CustomProviders[1].Color, "#d6ff4a");
  // The rest of the identifier is made up during the save, so only its prefix can be checked, and
  // the expected file text below stops right after the second provider's opening quote.
  EXPECT_EQ(saved->CustomProviders[1].ID.Text.substr(0, 2), "c-");

  const std::string file = dir.read("Tarnwick data/nested/settings.json");
  EXPECT_EQ(file, encodeSettings(*saved));
  EXPECT_NE(file.find(R"("workers": 1,)"), std::string::npos);
  // One line per provider, a pattern of its list's default type as its text.
  EXPECT_NE(file.find(R"(
  "customProviders": [
    {"id":"c-1","name":"Acme","category":"mailbox","color":"#d6ff4a","enabled":true,)"
                      R"("domains":["acme.test",{"pattern":"acme","match":"contains"}],"mxPatterns":null},
    {"id":")"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find(R"("domains":null,"mxPatterns":["mx.loose.test"]})"), std::string::npos) << file;
  EXPECT_NE(file.back(), '\n');
  EXPECT_EQ(dir.list("Tarnwick data/nested"), std::vector<std::string>{"settings.json"}) << "no temporary file left";

  EXPECT_EQ(encodeSettings(LoadSettings(data)), file);
  // The generated identifier comes back from the file, so saving again must not create a new one;
  // otherwise the text would differ.
  const auto again = SaveSettings(data, LoadSettings(data));
  ASSERT_TRUE(again);
  EXPECT_EQ(dir.read("Tarnwick data/nested/settings.json"), file) << "a second save replaces the file unchanged";
}

// Guards the compact form of patterns: 20,000 short domains may grow the file by at most a tenth
// when it is read and saved again.
TEST(Settings, ARecordReadBackAndSavedKeepsTheSizeOfItsFile) {
  // Many short patterns, as an import file or a hand edit holds them.
  std::string domains;
  for (int i = 0; i < 20'000; ++i) domains += (i ? ",\"d" : "\"d") + std::to_string(i) + ".example\"";
  const std::string file = R"({"customProviders":[{"id":"c-1","name":"Many","domains":[)" + domains + "]}]}";
  ScratchDir dir;
  dir.write("settings.json", file);
  const Settings read = LoadSettings(dir.path());
  ASSERT_EQ(read.CustomProviders.size(), 1u);
  ASSERT_TRUE(SaveSettings(dir.path(), read));
  const std::string saved = dir.read("settings.json");
  EXPECT_LT(saved.size(), file.size() + file.size() / 10) << "indented objects per pattern took five times the room";
  // EXPECT_TRUE on the comparison keeps a failure from printing both long texts.
  EXPECT_TRUE(encodeSettings(LoadSettings(dir.path())) == saved) << "reads back as the record saved";
}

TEST(Settings, AFileTooLargeToReadIsKeptAndARecordTooLargeIsNotSaved) {
  // Past the loader's limit: read as the defaults, kept beside, and a guard tells it from a sound file.
  ScratchDir dir;
  // The folder value alone has as many bytes as the limit, so the text around it pushes the file
  // over. The JSON itself is sound, which leaves size as the one reason to refuse it.
  const std::string big = R"({"workers":3,"outputFolder":")" + std::string(kMaxJSONFileBytes, 'x') + "\"}";
  dir.write("settings.json", big);
  const SettingsRead read = ReadSettings(dir.path());
  EXPECT_EQ(encodeSettings(read.Value), kDefaultFile);
  EXPECT_TRUE(read.Damaged);
  EXPECT_EQ(read.KeptCopy, dir.path("settings.json.bad"));
  EXPECT_TRUE(dir.read("settings.json.bad") == big) << "not kept beside";
  EXPECT_EQ(ReadSettings(dir.path()).KeptCopy, read.KeptCopy) << "read again: the same copy, not a second one";
  EXPECT_TRUE(UnreadSettingsFile(dir.path()));
  // Content that is cut short or is not an object also counts as unread.
  for (const char* content : {"{\"workers\":", "[]"}) {
    dir.write("settings.json", content);
    EXPECT_TRUE(UnreadSettingsFile(dir.path())) << content;
  }
  // An empty file holds nothing to lose and a sound one can be read, so neither is reported. The
  // last content written here is the old file that the refused save below must leave in place.
  for (const char* content : {"", R"({"workers":3})"}) {
    dir.write("settings.json", content);
    EXPECT_FALSE(UnreadSettingsFile(dir.path())) << content;
  }
  ScratchDir none;
  EXPECT_FALSE(UnreadSettingsFile(none.path()));

  // A record whose file would pass the limit is refused, the old file kept.
  Settings huge = DefaultSettings();
  // Valid in memory, but its encoded form would pass the limit and could not be read back after
  // saving.
  huge.OutputFolder = std::string(kMaxJSONFileBytes, 'x');
  const auto refused = SaveSettings(dir.path(), huge);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("64 MiB"), std::string::npos) << refused.error().message;
  EXPECT_EQ(dir.read("settings.json"), R"({"workers":3})");
}

TEST(Settings, AFailedSaveLeavesTheOldFile) {
  ScratchDir dir;
  // A plain file where a parent folder is needed makes creating the data folder fail, and the
  // message has to name the path.
  dir.write("plain-file", "x");
  const auto underFile = SaveSettings(dir.path("plain-file/data"), DefaultSettings());
  ASSERT_FALSE(underFile);
  EXPECT_NE(underFile.error().message.find("plain-file"), std::string::npos) << underFile.error().message;

  // The target is a folder: the rename fails and the temporary file goes.
  ScratchDir occupied;
  std::filesystem::create_directory(occupied.fs() / "settings.json");
  EXPECT_FALSE(SaveSettings(occupied.path(), DefaultSettings()));
  EXPECT_EQ(occupied.list(), std::vector<std::string>{"settings.json"});

  // The temporary file cannot be written (folders hold every name this process can pick next).
  ScratchDir blocked;
  blocked.write("settings.json", "old");
  // Temporary names end in the process id and a running number. The folders cover numbers 1 to
  // 300, so this case depends on the process not having used up that range in earlier saves.
  const std::string stem = "settings.json.tmp." + std::to_string(platform::processID()) + ".";
  for (int i = 1; i <= 300; ++i) std::filesystem::create_directory(blocked.fs() / (stem + std::to_string(i)));
  EXPECT_FALSE(SaveSettings(blocked.path(), DefaultSettings()));
  EXPECT_EQ(blocked.read("settings.json"), "old");
}

// Checks that disabling goes by list as well as by identifier: 7 removes the built-in Seven, while
// the custom provider with the identifier "7" stays.
TEST(Settings, OptionsForDisablesOnlyBuiltinRules) {
  const auto active = *ParseProviders(R"([
    {"id":7,"name":"Seven","category":"mailbox","domains":["seven.test"],"mxPatterns":["mx.seven.test"]},
    {"id":8,"name":"Eight","category":"mailbox","domains":["eight.test"]}])");
  Settings s = DefaultSettings();
  s.DisabledBuiltinIDs = {7};
  s.CustomProviders = NormalizeCustomProviders(R"([{"id":"7","name":"Mine","domains":["mine.test"]},
      {"id":"c-off","name":"Off","enabled":false,"domains":["off.test"]}])")
                          .providers;
  const ClassifyOptions o = OptionsFor(active, s);
  ASSERT_EQ(o.Builtin.Domain.size(), 1u);
  EXPECT_EQ(o.Builtin.Domain[0].Name, "Eight");
  // Seven had the one MX pattern in the built-in list, and Eight has none, so nothing remains
  // here.
  EXPECT_TRUE(o.Builtin.MX.empty());
  // Off is missing because its own enabled flag is false, not because of the disabled identifiers.
  ASSERT_EQ(o.Custom.Domain.size(), 1u);
  EXPECT_EQ(o.Custom.Domain[0].Name, "Mine");
  EXPECT_EQ(o.Custom.Domain[0].Source, "custom");
}

}  // namespace
}  // namespace mx
