/*
 * Moves UTF-8 text between the program and the Windows standard handles, and counts presses of the
 * interrupt key. Both write functions go through writeHandle, which asks the handle whether it is
 * a console and then sends wide text or the raw bytes. After installInterruptHandler has
 * registered onCtrl, a first press only raises a shared counter, so callers must poll
 * interruptCount to notice it.
 */
#include <windows.h>
// shellapi.h needs windows.h first
#include <shellapi.h>

#include <atomic>
#include <string>

#include "platform/console.h"
#include "platform/winhandles.h"
#include "platform/wintext.h"

namespace platform {
namespace {

// Atomic because Windows runs onCtrl on a thread of its own while other threads read the count.
std::atomic<int> interrupts{0};

void writeHandle(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {  // a real console: wide text, so any code page shows UTF-8 right
    std::wstring w = widen(text);
    const wchar_t* p = w.data();
    size_t left = w.size();
    while (left > 0) {
      // A call may take fewer units than offered, so the loop advances by done; 40000 units fully
      // taken go out as 16384, 16384 and 7232.
      DWORD chunk = left > 16384 ? 16384 : static_cast<DWORD>(left), done = 0;
      if (!WriteConsoleW(h, p, chunk, &done, nullptr) || done == 0) return;
      p += done;
      left -= done;
    }
    return;
  }
  while (!text.empty()) {
    DWORD chunk = text.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(text.size()), done = 0;
    if (!WriteFile(h, text.data(), chunk, &done, nullptr) || done == 0) return;
    text.remove_prefix(done);
  }
}

BOOL WINAPI onCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  // fetch_add gives the count before this press: the first press gets 0 and returns TRUE, which
  // keeps Windows from ending the process; the second gets 1 and exits.
  if (interrupts.fetch_add(1) >= 1) ExitProcess(130);
  return TRUE;
}

}  // namespace

std::vector<std::string> commandLineArgs(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  const LocalMemory<LPWSTR*> wargv(CommandLineToArgvW(GetCommandLineW(), &n));
  if (!wargv) return out;
  // Starts at 1 because entry 0 is the program name.
  for (int i = 1; i < n; ++i) out.push_back(narrow(wargv.get()[i]));
  return out;
}

void writeStdout(std::string_view text) {
  writeHandle(STD_OUTPUT_HANDLE, text);
}
void writeStderr(std::string_view text) {
  writeHandle(STD_ERROR_HANDLE, text);
}

bool stderrIsTerminal() {
  // The progress bar redraws with VT sequences; a console that cannot take them gets plain lines.
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // Both edges are inclusive, hence the + 1: Left 0 and Right 119 give 120 columns.
    int cols = info.srWindow.Right - info.srWindow.Left + 1;
    if (cols > 0) return cols;
  }
  return 80;
}

std::string readAllStdin() {
  std::string out;
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    // A pipe whose writer has closed ends with a failed read, a file with 0 bytes; either way the
    // bytes gathered so far are returned.
    if (!ReadFile(h, buf, sizeof buf, &got, nullptr) || got == 0) break;
    out.append(buf, got);
  }
  return out;
}

void installInterruptHandler() {
  SetConsoleCtrlHandler(onCtrl, TRUE);
}

int interruptCount() {
  return interrupts.load();
}

}  // namespace platform
