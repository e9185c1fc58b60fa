#pragma once
// More of the driver: list views, combo boxes and check boxes of the program, its other windows (the
// provider editor, file dialogs), posting commands that open modal windows, files in UTF-8 and the
// loopback DNS servers of the test fixture. Win32 only; runs under Wine here.

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ui_driver.h"

namespace uitest {

// List views of another process: the row count, one cell's text, selecting one row (deselecting the rest).
int listCount(HWND list);
std::wstring listCell(HWND list, int row, int col);
void selectRow(HWND list, int row);

// Selects a combo box row and tells the main window, as a user's choice does (CBN_SELCHANGE).
void chooseComboRow(const App& app, int id, int row);
bool isChecked(HWND box);

// A control's text through WM_GETTEXT (GetWindowText of another process's edit box sees only its first text).
std::wstring textOf(HWND control);

// Queues a button click or a command instead of sending it, for buttons that open a modal window (the
// sender would wait for the window to close).
void postClick(HWND button);
void postCommand(const App& app, int id);

// A visible top-level window of the program's process with this class (and, when given, this title).
HWND waitForProgramWindow(const App& app, const wchar_t* className, std::chrono::milliseconds timeout = 10s,
                          std::wstring_view title = {});

// Answers the open or save dialog that the program shows: types the path and presses OK; with an empty
// path presses Cancel. False when no dialog appeared.
bool answerFileDialog(const App& app, const std::wstring& path, std::chrono::milliseconds timeout = 10s);

// Polls until done() holds or the time is up; gives done()'s last answer.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

// Whole files as UTF-8 bytes; readFile gives nullopt for a file that cannot be read.
std::optional<std::string> readFile(const std::wstring& path);
bool writeFile(const std::wstring& path, std::string_view bytes);

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view text);

// The KEY=VALUE lines of the DNS fixture (the file named by TARNWICK_DNS_ENV); empty when not set.
std::map<std::string, std::string> dnsFixture();

// The value of a top-level key of a JSON text with its white space removed ("[5,1]", "500", "null"), for
// checking settings.json; empty when the key is missing.
std::string jsonValue(const std::string& json, const std::string& key);

// The first child of the window whose text begins with prefix; null when none.
HWND childWithText(HWND parent, std::wstring_view prefix);

// settings.json text that sends every lookup to one loopback server in mode "system", without retries.
std::string loopbackSettings(const std::string& serverPort, int timeoutMs = 1000, std::string_view extraKeys = {});

}  // namespace uitest
