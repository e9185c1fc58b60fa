/*
 * Works the program's windows and dialogs from the test process through window messages, and
 * builds and reads settings text. Actions that may open a dialog are posted, so the test goes on
 * and can answer that dialog, while texts are read and set with sent messages, which return when
 * handled. A file dialog is first found by window class, then recognised by its file name box,
 * filled in, and watched until it closes.
 */
#include "ui_controls.h"

namespace uitest {

namespace {

constexpr int kFileNameCombo = 0x47C;  // cmb13: the file name box of the explorer-style dialogs
constexpr int kFileNameEdit = 0x480;   // edt1: the same in the older template

}  // namespace

std::wstring textOf(HWND control) {
  // The length leaves out the terminating null, hence n + 1 for the buffer; the resize then cuts
  // the text to the characters really copied.
  const auto n = static_cast<size_t>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(n + 1, L'\0');
  text.resize(static_cast<size_t>(
      SendMessageW(control, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

void postPress(HWND button) {
  // A sent click would not return while a modal dialog it opened is up, and the test could never
  // answer that dialog.
  PostMessageW(button, BM_CLICK, 0, 0);
}

void postCommand(const App& app, int id) {
  PostMessageW(app.window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(app.control(id)));
}

HWND waitForProgramWindow(const App& app, const wchar_t* className, std::chrono::milliseconds timeout,
                          std::wstring_view title) {
  DWORD pid = 0;
  GetWindowThreadProcessId(app.window(), &pid);
  HWND found = nullptr;
  waitUntil(
      [&] {
        found = findProgramWindow(pid, className, title);
        return found != nullptr;
      },
      timeout);
  return found;
}

bool answerFileDialog(const App& app, const std::wstring& path, std::chrono::milliseconds timeout) {
  HWND dialog = nullptr;
  const bool seen = waitUntil(
      [&] {
        // Message boxes share this class, so the file name box is checked as well. The short inner
        // wait lets the outer one look again for a fresh dialog and keep its own timeout.
        dialog = waitForProgramWindow(app, L"#32770", 100ms);
        return dialog && (GetDlgItem(dialog, kFileNameCombo) || GetDlgItem(dialog, kFileNameEdit));
      },
      timeout);
  if (!seen) return false;
  Sleep(300);  // the dialog fills its controls after it appears
  if (path.empty()) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  } else {
    HWND name =
        GetDlgItem(dialog, kFileNameCombo) ? GetDlgItem(dialog, kFileNameCombo) : GetDlgItem(dialog, kFileNameEdit);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  }
  // A dialog that is hidden but not yet destroyed counts as closed.
  return waitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, timeout);
}

std::string jsonValue(const std::string& json, const std::string& key) {
  // The quotes and colon are part of the search, so a key is not found inside a longer one; the 3
  // added below skips them.
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  std::string out;
  int depth = 0;
  bool inText = false;
  for (size_t i = at + key.size() + 3; i < json.size(); ++i) {
    const char c = json[i];
    // Ends a plain value: in {"timeoutMs": 500, "retries": 0} the space is skipped and the comma
    // after 500 stops the loop. In [5, 1] the comma is at depth 1 and is kept; the closing bracket
    // ends that value. Text values keep their quotes.
    if (!inText && depth == 0 && (c == ',' || c == '}') && !out.empty()) break;
    if (c == '"' && (i == 0 || json[i - 1] != '\\')) inText = !inText;
    if (!inText && (c == ' ' || c == '\n' || c == '\r' || c == '\t')) continue;
    if (!inText && (c == '[' || c == '{')) ++depth;
    if (!inText && (c == ']' || c == '}')) --depth;
    out += c;
    if (depth == 0 && !inText && (c == ']' || c == '}')) break;
  }
  return out;
}

std::string loopbackSettings(const std::string& serverPort, int timeoutMs) {
  return "{\"dnsMode\": \"system\", \"dnsServers\": [\"127.0.0.1:" + serverPort +
         "\"], \"timeoutMs\": " + std::to_string(timeoutMs) + ", \"retries\": 0}";
}

}  // namespace uitest
