#pragma once
// More of a user's hands for the page tests: clicks that open modal windows, drop-down choices, list-view
// cells read across processes, the Open dialog, the clipboard, the loopback DNS servers of the fixture
// and files for the lists. Win32 only; runs under Wine here.

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui_driver.h"

namespace uitest {

// UTF-8 and UTF-16.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Polls until the condition holds; false when the time ran out.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);
// Polls the condition for the whole time, for what must not change meanwhile; false as soon as it fails.
bool holdsFor(const std::function<bool()>& condition, std::chrono::milliseconds duration);

// A click that returns at once (for buttons that open a modal window).
void postClick(const App& app, int id);
// Selects an item of a drop-down list and tells the window, as a user's choice does.
void choose(const App& app, int id, int index);
std::vector<std::wstring> comboItems(HWND combo);
int comboSelection(HWND combo);
bool enabled(const App& app, int id);
// Switches to a tab and waits until the window has handled it.
void showPage(const App& app, int tabID);
// "Theme: Light" (0) or "Theme: Dark" (1).
void chooseTheme(const App& app, int index);

// The Sort page's file label and status line, the Results count line, the Summary header.
std::wstring fileLabel(const App& app);
std::wstring statusText(const App& app);
std::wstring countLine(const App& app);
std::wstring summaryHeader(const App& app);

// Row count and one cell of a list view of the program (read through its own memory).
int listCount(HWND list);
std::wstring listCell(HWND list, int row, int column);
int listTopIndex(HWND list);
// The width in pixels a text takes in a list view of the program (its font), and a column's width.
int listStringWidth(HWND list, std::wstring_view text);
int listColumnWidth(HWND list, int column);
void selectRow(HWND list, int row);
// Tells the window it moved to a monitor of this scale, with the box the system suggests there (the
// rectangle is handed over in the program's own memory, as the system does).
void sendDPIChanged(HWND window, int dpi, const RECT& suggested);
// A cell's rectangle in a list view of the program (column 0: its label), in screen coordinates.
RECT listCellRect(HWND list, int row, int column);
// Gives a column of a list view of the program a width from outside the program, as the list's header
// does when the user drags the column's divider.
void setColumnWidthAsTheUser(HWND list, int column, int width);
// The leftmost and rightmost x of the screen rectangle whose pixels differ from the rectangle's most
// common colour (its background): where its text is drawn. None when nothing differs.
std::optional<std::pair<int, int>> inkSpan(const RECT& screenRect);

// A key pressed in a control of the program while Control is held: the test thread shares the program's
// input state for the moment, so the program sees Control down as a user's keyboard would show it.
void pressWithControl(HWND control, WPARAM key);

// Opens the file through "Open file…" and the shell's Open dialog: types the path, presses Open.
// False when the dialog did not appear or did not close.
bool openThroughDialog(const App& app, const std::wstring& path);

// Answers the shell's folder chooser that the program shows: checks that it starts in the folder named
// startsIn (its last component, as the chooser's tree names it), selects its subfolder of that name when
// one is given, and presses OK. False (with a failure) when the chooser did not appear, start there or close.
bool answerFolderChooser(const App& app, std::wstring_view startsIn, std::wstring_view subfolder = {});

std::wstring clipboardText();
void setClipboardText(std::wstring_view text);

// Closes the file manager windows that the shell opened for a folder (waits a few seconds for one).
void closeFileManager();

// Waits a moment for the window to paint, then saves the display as screenshots/<name>.png.
void screenshot(std::wstring_view name);

// The loopback servers of the DNS fixture (tests/dns/fixture.py), from the file TARNWICK_DNS_ENV names.
std::map<std::string, std::string> dnsServers();

// writeFile and readFile come from ui_driver.h.
bool isFolder(const std::wstring& path);
// The names in a folder, sorted (no "." and "..").
std::vector<std::wstring> folderEntries(const std::wstring& folder);
// A text as a JSON string literal.
std::string jsonString(std::string_view text);

// Runs a program of the build folder with arguments and an environment variable set, feeding stdin;
// returns its exit code (nullopt when it could not start or did not end in time).
std::optional<DWORD> runProgram(const std::wstring& name, const std::wstring& arguments, std::wstring_view envName,
                                std::wstring_view envValue, std::string_view input,
                                std::chrono::milliseconds timeout = 120s);

}  // namespace uitest
