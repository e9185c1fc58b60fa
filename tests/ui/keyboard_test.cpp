// The keyboard as a user's hands give it: keys queued to the focused control after a click into it. Escape
// in a multi-line box never closes the window; Tab and Shift+Tab leave every box for the next and previous
// tab stop (Ctrl+Tab types a tab); Enter in the domain input runs "Look up"; after the editor the focus is
// back on the list it was opened from; the current page's tab looks pressed. In both themes; also at
// 144 dpi (run_at_dpi.sh).
#include <gtest/gtest.h>

#include "ui_controls.h"
#include "ui_driver.h"
#include "ui_keys.h"

namespace uitest {
namespace {

constexpr char kOneProvider[] =
    R"({"customProviders": [{"id": "c-a", "name": "Alpha", "domains": "alpha.test", "mxPatterns": ".alpha.test"}]})";

bool noMessageBox(const App& app) {
  return !findProgramWindow(app.pid(), L"#32770");
}

HWND nextTabStop(HWND window, HWND from, bool previous = false) {
  return GetNextDlgTabItem(window, from, previous);
}

TEST(Keyboard, EscapeInAMultiLineBoxLeavesTheWindowAndTheTextAsTheyAre) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  const struct { int tab, box; } boxes[] = {{kSortTab, kPasteBox}, {kProvidersTab, kTestOutput}, {kLogsTab, kLogsBox}};
  for (int theme = 0; theme < 2; ++theme) {
    chooseTheme(app, theme);
    for (const auto& b : boxes) {
      app.click(b.tab);
      HWND box = app.control(b.box);
      if (b.box == kPasteBox) app.type(kPasteBox, L"kept@example.test\r\nalso@example.test");
      const std::wstring before = textOf(box);
      ASSERT_TRUE(clickInto(app, box)) << b.box;
      pressKey(app, VK_ESCAPE);
      EXPECT_TRUE(holdsFor([&] { return IsWindowVisible(app.window()) && noMessageBox(app); }, 700ms))
          << "Escape in box " << b.box << " (theme " << theme << ")";
      if (b.box != kLogsBox) {
        EXPECT_EQ(textOf(box), before) << b.box;
      }
      EXPECT_EQ(focusOf(app), box) << b.box;
    }
  }
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(Keyboard, TabAndShiftTabLeaveEveryBoxAndControlTabTypesATab) {
  App app = App::launch(30s, kOneProvider);
  ASSERT_NE(app.window(), nullptr);
  for (int theme = 0; theme < 2; ++theme) {
    chooseTheme(app, theme);
    // The paste box, the read-only test output and the Logs box, each between two tab stops.
    const struct {
      int tab, box;
    } boxes[] = {{kSortTab, kPasteBox}, {kProvidersTab, kTestOutput}, {kLogsTab, kLogsBox}};
    for (const auto& b : boxes) {
      app.click(b.tab);
      HWND box = app.control(b.box);
      if (b.box == kPasteBox) app.type(kPasteBox, L"one@example.test");
      const std::wstring before = textOf(box);
      ASSERT_TRUE(clickInto(app, box));
      HWND next = nextTabStop(app.window(), box), previous = nextTabStop(app.window(), box, true);
      ASSERT_NE(next, box);
      EXPECT_TRUE(pressKey(app, VK_TAB, Held::None, [&] { return focusOf(app) == next; }))
          << "Tab in box " << b.box << " (theme " << theme << ") left the focus on " << GetDlgCtrlID(focusOf(app));
      EXPECT_TRUE(pressKey(app, VK_TAB, Held::Shift, [&] { return focusOf(app) == box; })) << b.box;
      EXPECT_TRUE(pressKey(app, VK_TAB, Held::Shift, [&] { return focusOf(app) == previous; })) << b.box;
      if (b.box != kLogsBox) {
        EXPECT_EQ(textOf(box), before) << "Tab typed into box " << b.box;
      }
    }

    // Control+Tab types a tab where the caret is: the end of the paste box's text.
    app.click(kSortTab);
    HWND paste = app.control(kPasteBox);
    app.type(kPasteBox, L"one@example.test");
    ASSERT_TRUE(clickInto(app, paste));
    SendMessageW(paste, EM_SETSEL, 16, 16);
    EXPECT_TRUE(pressKey(app, VK_TAB, Held::Control, [&] { return textOf(paste) == L"one@example.test\t"; }))
        << narrow(textOf(paste));
    EXPECT_EQ(focusOf(app), paste);

    // In the editor the keyboard reaches the MX box and "Save provider" from the domain box, and back.
    app.click(kProvidersTab);
    postClick(app, kAddProvider);
    HWND ed = waitForProgramWindow(app, kEditorClass);
    ASSERT_NE(ed, nullptr);
    HWND domains = GetDlgItem(ed, kEditorDomains), mx = GetDlgItem(ed, kEditorMX);
    HWND save = GetDlgItem(ed, kEditorSave);
    ASSERT_TRUE(waitUntil([&] { return focusOfThreadOf(ed) == GetDlgItem(ed, kEditorName); }));
    queueClick(domains);
    ASSERT_TRUE(waitUntil([&] { return focusOfThreadOf(ed) == domains; }));
    EXPECT_TRUE(pressKey(ed, VK_TAB, Held::None, [&] { return focusOfThreadOf(ed) == mx; }));
    EXPECT_TRUE(pressKey(ed, VK_TAB, Held::None, [&] { return focusOfThreadOf(ed) == save; }));
    EXPECT_TRUE(pressKey(ed, VK_TAB, Held::Shift, [&] { return focusOfThreadOf(ed) == mx; }));
    EXPECT_TRUE(pressKey(ed, VK_TAB, Held::Shift, [&] { return focusOfThreadOf(ed) == domains; }));
    EXPECT_EQ(textOf(domains), L"");
    EXPECT_EQ(textOf(mx), L"");
    // Escape in a multi-line box of the editor is its Cancel; the main window stays.
    EXPECT_TRUE(pressKey(ed, VK_ESCAPE, Held::None, [&] { return !IsWindow(ed); }));
    EXPECT_TRUE(holdsFor([&] { return IsWindowVisible(app.window()) && noMessageBox(app); }, 500ms));
  }
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// Enter in the domain input presses "Look up": an input that is no domain is answered at once.
TEST(Keyboard, EnterInTheDomainInputRunsLookUp) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  app.click(kProvidersTab);
  HWND input = app.control(kDomainInput);
  ASSERT_TRUE(clickInto(app, input));
  app.type(kDomainInput, L"not a domain@@");
  EXPECT_TRUE(pressKey(app, VK_RETURN, Held::None, [&] {
    return textOf(app.control(kTestOutput)) == L"That does not look like a domain or email address. (TW-E603)";
  })) << narrow(textOf(app.control(kTestOutput)));
  EXPECT_EQ(focusOf(app), input);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

bool tabPressed(const App& app, int tab) {
  return (SendMessageW(app.control(tab), BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
}

TEST(Keyboard, TheFocusComesBackToTheListAfterTheEditorAndTheCurrentTabLooksPressed) {
  App app = App::launch(30s, kOneProvider);
  ASSERT_NE(app.window(), nullptr);
  for (int tab = kSortTab; tab <= kAboutTab; ++tab) {
    app.click(tab);
    for (int other = kSortTab; other <= kAboutTab; ++other)
      EXPECT_EQ(tabPressed(app, other), other == tab) << "tab " << other << " with page " << tab << " current";
  }
  // Space on a focused tab switches as a click does, and that tab stays pressed.
  HWND providers = app.control(kProvidersTab);
  ASSERT_TRUE(clickInto(app, providers));
  EXPECT_TRUE(pressKey(app, VK_SPACE, Held::None, [&] { return IsWindowVisible(app.control(kCustomList)) != FALSE; }));
  EXPECT_TRUE(waitUntil([&] { return tabPressed(app, kProvidersTab) && !tabPressed(app, kAboutTab); }));

  HWND list = app.control(kCustomList);
  selectRow(list, 0);
  for (int button : {kEditProvider, kAddProvider}) {
    queueClick(app.control(button));
    HWND ed = waitForProgramWindow(app, kEditorClass);
    ASSERT_NE(ed, nullptr) << button;
    ASSERT_TRUE(waitUntil([&] { return focusOfThreadOf(ed) == GetDlgItem(ed, kEditorName); }));
    EXPECT_TRUE(pressKey(ed, VK_ESCAPE, Held::None, [&] { return !IsWindow(ed); }));
    EXPECT_TRUE(waitUntil([&] { return focusOf(app) == list; }))
        << "after " << button << " the focus is on " << GetDlgCtrlID(focusOf(app));
  }
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
