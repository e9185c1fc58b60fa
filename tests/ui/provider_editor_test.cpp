// The provider editor: its validation box keeps it open with the input intact, the three ways out change
// nothing, what it saves (prefixes, repaired colour, cut name), and a quit message while it is open.
#include <gtest/gtest.h>

#include "ui_controls.h"
#include "ui_driver.h"
#include "ui_keys.h"

namespace uitest {
namespace {

// One text answers both failures, no name and no pattern. The test compares it whole, so a change
// of wording in the program has to be made here too.
constexpr wchar_t kInvalid[] = L"Give the provider a name and at least one domain or MX pattern.";

std::string settingsText(const App& app) {
  return readFile(app.dataDir() + L"\\settings.json");
}

// Holds just the window handle and looks the controls up anew at each call. It owns nothing:
// copying or dropping an Editor leaves the window open.
struct Editor {
  HWND window = nullptr;
  HWND name() const { return GetDlgItem(window, kEditorName); }
  HWND color() const { return GetDlgItem(window, kEditorColor); }
  HWND domains() const { return GetDlgItem(window, kEditorDomains); }
  HWND mx() const { return GetDlgItem(window, kEditorMX); }
  // WM_SETTEXT needs a terminated string, which a view does not promise, hence the copy. The
  // message is sent, not posted, so the copy outlives its use and the box holds the new text on
  // return.
  void set(HWND box, std::wstring_view text) const {
    const std::wstring copy(text);
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
  }
  void save() const { postPress(GetDlgItem(window, kEditorSave)); }
  // A null handle counts as closed at once, so callers assert that the window was found before
  // they rely on this.
  bool closed() const {
    return waitUntil([&] { return !IsWindow(window); });
  }
  // Gone, and the main window usable again: it is enabled just after the editor goes.
  bool closedAndOwnerEnabled(const App& app) const {
    return waitUntil([&] { return !IsWindow(window) && IsWindowEnabled(app.window()); });
  }
};

// The title tells adding from editing, as both use the same window class. A function that returns
// a value cannot use ASSERT_NE, so each caller has to stop on a null window itself.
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
  Editor ed = openEditor(app, kAddProvider, L"Add provider");
  ASSERT_NE(ed.window, nullptr);
  EXPECT_FALSE(IsWindowEnabled(app.window()));

  // Domains without a name are refused first, then a name with nothing but blank lines for
  // domains.
  ed.set(ed.domains(), L"nameless.test");
  ed.save();
  EXPECT_EQ(app.answerMessageBox(IDOK), std::optional<std::wstring>(kInvalid));
  // Longer than the 80 characters that are saved: after the refusal the box must still hold all
  // 100, since the cut belongs to saving.
  const std::wstring longName(100, L'n');
  ed.set(ed.name(), longName);
  ed.set(ed.domains(), L"\r\n  \r\n");
  ed.save();
  EXPECT_EQ(app.answerMessageBox(IDOK), std::optional<std::wstring>(kInvalid));
  ASSERT_TRUE(IsWindow(ed.window));
  EXPECT_EQ(textOf(ed.name()), longName);

  // A colour that is no hex value does not block saving; the default replaces it. The domains box
  // still holds its blank lines, so the MX patterns alone make this input valid.
  ed.set(ed.color(), L"red");
  ed.set(ed.mx(), L".mail.acme.test\r\ncontains: acmemx");
  ed.save();
  ASSERT_TRUE(ed.closedAndOwnerEnabled(app));
  // The provider is saved, then the list refreshed.
  ASSERT_TRUE(waitUntil([&] { return listCount(app.control(kCustomList)) == 1; }));
  const std::string saved = settingsText(app);
  // The quotes on both sides make this an exact length: 79 or 81 letters would not match.
  EXPECT_NE(saved.find("\"name\":\"" + std::string(80, 'n') + "\""), std::string::npos) << saved;
  EXPECT_EQ(jsonValue(saved, "color"), "\"#d6ff4a\"");
  EXPECT_EQ(jsonValue(saved, "mxPatterns"),
            R"([{"pattern":".mail.acme.test","match":"ends-with"},"acmemx"])");  // "contains" is the default

  // Opened again: the bare line stays bare, the other keeps its prefix.
  selectRow(app.control(kCustomList), 0);
  Editor again = openEditor(app, kEditProvider, L"Edit provider");
  ASSERT_NE(again.window, nullptr);
  EXPECT_EQ(textOf(again.mx()), L".mail.acme.test\r\ncontains: acmemx");
  postPress(GetDlgItem(again.window, kEditorCancel));
  EXPECT_TRUE(again.closed());
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// A pasted list of 5,000 domains (over 100,000 characters, past an edit box's default limit) is saved whole.
TEST(ProviderEditor, APastedListOfThousandsOfDomainsIsNeverCut) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  app.click(kProvidersTab);
  Editor ed = openEditor(app, kAddProvider, L"Add provider");
  ASSERT_NE(ed.window, nullptr);
  ed.set(ed.name(), L"Many domains");
  std::wstring list;
  // Each line has 31 characters besides its number, line end included, so the list comes to
  // 155,000 + 18,890 digits = 173,890 characters.
  for (int i = 0; i < 5000; ++i) list += L"customer-domain-" + std::to_wstring(i) + L".example.test\r\n";
  ASSERT_GT(list.size(), 100000u);
  // Pasted rather than set: an edit box's limit holds for typed and pasted text but not for
  // WM_SETTEXT, which would pass even with the limit left in place.
  setClipboardText(list);
  ASSERT_TRUE(clickInto(app, ed.domains()));
  // This wait ends at the first text to appear; the next one asks for the full length, which a cut
  // paste never reaches.
  pressKey(ed.window, 'V', Held::Control, [&] { return !textOf(ed.domains()).empty(); });
  ASSERT_TRUE(waitUntil([&] { return textOf(ed.domains()).size() == list.size(); }, 10s))
      << textOf(ed.domains()).size() << " of " << list.size() << " characters";
  ed.save();
  ASSERT_TRUE(ed.closedAndOwnerEnabled(app));
  std::string saved;
  ASSERT_TRUE(waitUntil([&] {
    saved = settingsText(app);
    return saved.find("customer-domain-4999.example.test") != std::string::npos;
  })) << saved.substr(saved.size() > 300 ? saved.size() - 300 : 0);
  // Finding the last domain shows only that the end was saved; the count shows that none is lost
  // or doubled before it.
  size_t patterns = 0;  // each its bare text: "exact" is a domain's default type
  for (size_t at = saved.find("\"customer-domain-"); at != std::string::npos;
       at = saved.find("\"customer-domain-", at + 1))
    ++patterns;
  EXPECT_EQ(patterns, 5000u);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(ProviderEditor, CancelEscapeAndTheCloseBoxLeaveTheProviderUnchanged) {
  App app = App::launch(30s, kOneProvider);
  ASSERT_NE(app.window(), nullptr);
  app.click(kProvidersTab);
  selectRow(app.control(kCustomList), 0);
  const std::string before = settingsText(app);
  // Escape is posted because a message loop can treat it as a dialog key only when it takes it
  // from the queue; a sent key would go straight to the name box.
  const std::function<void(const Editor&)> waysOut[] = {
      [](const Editor& ed) { postPress(GetDlgItem(ed.window, kEditorCancel)); },
      [](const Editor& ed) { PostMessageW(ed.name(), WM_KEYDOWN, VK_ESCAPE, 0); },
      [](const Editor& ed) { PostMessageW(ed.window, WM_SYSCOMMAND, SC_CLOSE, 0); },
  };
  // Every round starts by expecting "Alpha", so an edit that leaked from the round before shows up
  // there, next to the way out that caused it.
  for (const auto& leave : waysOut) {
    Editor ed = openEditor(app, kEditProvider, L"Edit provider");
    ASSERT_NE(ed.window, nullptr);
    EXPECT_EQ(textOf(ed.name()), L"Alpha");
    ed.set(ed.name(), L"Changed");
    ed.set(ed.domains(), L"changed.test");
    leave(ed);
    ASSERT_TRUE(ed.closedAndOwnerEnabled(app));
  }
  EXPECT_EQ(settingsText(app), before);
  EXPECT_EQ(listCell(app.control(kCustomList), 0, 0), L"Alpha");
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(ProviderEditor, QuitWhileOpenClosesItUnsavedAndEndsTheProgram) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  app.click(kProvidersTab);
  Editor ed = openEditor(app, kAddProvider, L"Add provider");
  ASSERT_NE(ed.window, nullptr);
  ed.set(ed.name(), L"Never saved");
  ed.set(ed.domains(), L"never.test");
  // Goes to the thread, not to a window, so the loop running at that moment takes it, here with
  // the editor open. The main window must still go, so the quit may not end with the editor.
  PostThreadMessageW(GetWindowThreadProcessId(app.window(), nullptr), WM_QUIT, 0, 0);
  EXPECT_TRUE(waitUntil([&] { return !IsWindow(app.window()); }, 15s)) << "the program did not end";
  EXPECT_EQ(settingsText(app).find("Never saved"), std::string::npos);
}

}  // namespace
}  // namespace uitest
