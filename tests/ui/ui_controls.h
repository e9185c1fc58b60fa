#pragma once
// What the Providers, editor, Settings, Logs and About tests need beyond page_driver.h: texts of edit
// boxes, commands posted to the main window, the program's other windows (the provider editor, the open
// and save dialogs), values in settings.json, and settings that keep every lookup on a loopback server.
// Win32 only; runs under Wine here.

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

#include "page_driver.h"
#include "ui_driver.h"

namespace uitest {

// A control's text through WM_GETTEXT (GetWindowText of another process's edit box sees only its first text).
std::wstring textOf(HWND control);

// Queues a click on a button that is not the main window's own child (the editor's), or a command to the
// main window as its controls send it.
void postPress(HWND button);
void postCommand(const App& app, int id);

// A visible top-level window of the program's process with this class (and, when given, this title).
HWND waitForProgramWindow(const App& app, const wchar_t* className, std::chrono::milliseconds timeout = 10s,
                          std::wstring_view title = {});

// Answers the open or save dialog that the program shows: types the path and presses OK; with an empty
// path presses Cancel. False when no dialog appeared or it did not close.
bool answerFileDialog(const App& app, const std::wstring& path, std::chrono::milliseconds timeout = 15s);

// The value of a key of a JSON text, first occurrence, with its white space removed ("[5,1]", "500",
// "null"), for checking settings.json; empty when the key is missing.
std::string jsonValue(const std::string& json, const std::string& key);

// settings.json text that sends every lookup to one loopback server in mode "system", without retries.
std::string loopbackSettings(const std::string& serverPort, int timeoutMs = 1000);

}  // namespace uitest
