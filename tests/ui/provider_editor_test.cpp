// The provider editor: its validation box keeps it open with the input intact, the three ways out change
// nothing, what it saves (prefixes, repaired colour, cut name), and a quit message while it is open.
#include <gtest/gtest.h>

#include "ui_controls.h"
#include "ui_driver.h"

namespace uitest {
namespace {

// Drives the provider editor from another process by filling its controls, pressing its buttons
// and then reading settings.json and the main window's list. Each test starts its own program,
// opens the editor through openEditor and works on it through the Editor helper. Presses only
// start an action, so a test has to wait for a message box or for the window to vanish before it
// checks the outcome.
constexpr int kProvidersTab = 1003, kAdd = 1303, kEdit = 1304, kCustomList = 1311;
constexpr wchar_t kEditorClass[] = L"VellimoreTarnwickProvider";
constexpr wchar_t kInvalid[] = L"Give the provider a name and at least one domain or MX pattern.";

std::string settingsText(const App& app) {
  return readFile(app.dataDir() + L"\\settings.json");
}

// The editor's controls, in the order it creates them.
struct Editor {
  HWND window = nullptr;
  // Walks the sibling chain from the first child, so child(1) is one step along it, and gives null
  // past the end. The indices below count every control, labels included: a control added to the
  // editor ahead of them shifts them all.
  HWND child(int index) const {
    HWND h = GetWindow(window, GW_CHILD);
    for (int i = 0; h && i < index; ++i) h = GetWindow(h, GW_HWNDNEXT);
    return h;
  }
  HWND name() const { return child(1); }
  HWND color() const { return child(5); }
  HWND domains() const { return child(8); }
  HWND mx() const { return child(10); }
  // The copy supplies the terminating zero that a string_view need not have. The message is sent,
  // not posted, so the text is in place before a following save() is handled.
  void set(HWND box, std::wstring_view text) const {
    const std::wstring copy(text);
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
  }
  // Does not wait for the result: refused input opens a message box that the test itself must
  // answer, and accepted input is awaited with closed().
  void save() const { postPress(GetDlgItem(window, 2102)); }
  bool closed() const {
    return waitUntil([&] { return !IsWindow(window); });
  }
};

// The title tells adding from editing, since both use the same window class. A missing editor is
// recorded here without ending the test, so callers assert on the window before using it.
Editor openEditor(const App& app, int button, std::wstring_view title) {
  postClick(app, button);
  Editor ed{waitForProgramWindow(app, kEditorClass, 10s, title)};
  EXPECT_NE(ed.window, nullptr) << "no editor";
  return ed;
}

constexpr char kOneProvider[] =
    R"({"customProviders": [{"id": "c-a", "name": "Alpha", "domains": "alpha.test", "mxPatterns": ".alpha.test"}]})";

TEST(ProviderEditor, InvalidInputKeepsItOpenAndSavedFieldsAreNormalised) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  app.click(kProvidersTab);
  Editor ed = openEditor(app, kAdd, L"Add provider");
  ASSERT_NE(ed.window, nullptr);
  // The main window is disabled while the editor is open, which is what makes it modal.
  EXPECT_FALSE(IsWindowEnabled(app.window()));

  ed.set(ed.domains(), L"nameless.test");
  ed.save();
  EXPECT_EQ(app.answerMessageBox(IDOK), std::optional<std::wstring>(kInvalid));
  const std::wstring longName(100, L'n');
  ed.set(ed.name(), longName);
  // Blank lines count as no domain at all, so a name alone is refused just as a domain alone was.
  ed.set(ed.domains(), L"\r\n  \r\n");
  ed.save();
  EXPECT_EQ(app.answerMessageBox(IDOK), std::optional<std::wstring>(kInvalid));
  ASSERT_TRUE(IsWindow(ed.window));
  // All 100 characters are still in the box: the cut to 80 shows only in what is saved.
  EXPECT_EQ(textOf(ed.name()), longName);

  ed.set(ed.color(), L"red");
  ed.set(ed.mx(), L".mail.acme.test\r\ncontains: acmemx");
  ed.save();
  ASSERT_TRUE(ed.closed());
  EXPECT_TRUE(IsWindowEnabled(app.window()));
  const std::string saved = settingsText(app);
  // The quotes on both sides make this an exact length check: 81 letters would not match.
  EXPECT_NE(saved.find("\"name\": \"" + std::string(80, 'n') + "\""), std::string::npos) << saved;
  // "red" is not kept as a colour; this value is stored in its place.
  EXPECT_EQ(jsonValue(saved, "color"), "\"#d6ff4a\"");
  EXPECT_NE(saved.find(R"("pattern": ".mail.acme.test",)"), std::string::npos) << saved;
  // A bare line is stored as an ends-with pattern, while the "contains:" prefix is taken off and
  // becomes the match kind.
  EXPECT_EQ(jsonValue(saved, "mxPatterns"),
            R"([{"pattern":".mail.acme.test","match":"ends-with"},{"pattern":"acmemx","match":"contains"}])");
  EXPECT_EQ(listCount(app.control(kCustomList)), 1);

  // Opened again: the bare line stays bare, the other keeps its prefix.
  selectRow(app.control(kCustomList), 0);
  Editor again = openEditor(app, kEdit, L"Edit provider");
  ASSERT_NE(again.window, nullptr);
  EXPECT_EQ(textOf(again.mx()), L".mail.acme.test\r\ncontains: acmemx");
  postPress(GetDlgItem(again.window, 2103));
  EXPECT_TRUE(again.closed());
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(ProviderEditor, CancelEscapeAndTheCloseBoxLeaveTheProviderUnchanged) {
  App app = App::launch(30s, kOneProvider);
  ASSERT_NE(app.window(), nullptr);
  app.click(kProvidersTab);
  selectRow(app.control(kCustomList), 0);
  // Taken once, before the first round, so the comparison at the end covers all three ways out.
  const std::string before = settingsText(app);
  // The key and the close command are posted so that they pass through the program's own message
  // loop, as real input does.
  const std::function<void(const Editor&)> waysOut[] = {
      [](const Editor& ed) { postPress(GetDlgItem(ed.window, 2103)); },
      [](const Editor& ed) { PostMessageW(ed.name(), WM_KEYDOWN, VK_ESCAPE, 0); },
      [](const Editor& ed) { PostMessageW(ed.window, WM_SYSCOMMAND, SC_CLOSE, 0); },
  };
  for (const auto& leave : waysOut) {
    Editor ed = openEditor(app, kEdit, L"Edit provider");
    ASSERT_NE(ed.window, nullptr);
    EXPECT_EQ(textOf(ed.name()), L"Alpha");
    // Without real edits, a way out that saved by mistake would leave the same file and go
    // unnoticed.
    ed.set(ed.name(), L"Changed");
    ed.set(ed.domains(), L"changed.test");
    leave(ed);
    ASSERT_TRUE(ed.closed());
    EXPECT_TRUE(IsWindowEnabled(app.window()));
  }
  EXPECT_EQ(settingsText(app), before);
  EXPECT_EQ(listCell(app.control(kCustomList), 0, 0), L"Alpha");
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(ProviderEditor, QuitWhileOpenClosesItUnsavedAndEndsTheProgram) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  app.click(kProvidersTab);
  Editor ed = openEditor(app, kAdd, L"Add provider");
  ASSERT_NE(ed.window, nullptr);
  ed.set(ed.name(), L"Never saved");
  ed.set(ed.domains(), L"never.test");
  // WM_QUIT goes to the thread, not to a window, so the editor's message loop is the one that
  // receives it. That loop has to pass the quit on: if it merely ended, the main window would live
  // on and the wait below would run out.
  PostThreadMessageW(GetWindowThreadProcessId(app.window(), nullptr), WM_QUIT, 0, 0);
  EXPECT_TRUE(waitUntil([&] { return !IsWindow(app.window()); }, 15s)) << "the program did not end";
  EXPECT_EQ(settingsText(app).find("Never saved"), std::string::npos);
}

}  // namespace
}  // namespace uitest
