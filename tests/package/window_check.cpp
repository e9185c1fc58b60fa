// Opens Tarnwick the way its Start-menu shortcut does and closes it again, under Wine in the prefix that the
// package test installed into.
//   package_window_check SHORTCUT.lnk EXPECTED_TARGET
// Exits 0 when the shortcut points at EXPECTED_TARGET and has an icon that exists, the program's main window
// (its window class) appears within 30 s, and the program ends with exit code 0 after WM_CLOSE.
// Otherwise exits 1 and says why on standard error.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/pages/control_ids.h"

namespace {

// Applies separately to the wait for the window and to the wait for the end, so a slow run can
// take about twice this long.
constexpr DWORD kTimeoutMs = 30000;

int fail(const wchar_t* what, const std::wstring& detail = {}) {
  std::fwprintf(stderr, L"window check: %ls %ls\n", what, detail.c_str());
  return 1;
}

struct ComScope {
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

struct Shortcut {
  std::wstring target, workingDir, icon;
};

// True means that the shortcut file was loaded, not that each field was read: a field whose getter
// fails stays empty, and the caller's checks deal with that. COM must be initialised on this
// thread first. Both interfaces are released before returning, so none outlives the caller's
// ComScope.
bool readShortcut(const wchar_t* path, Shortcut& out) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* file = nullptr;
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(path, STGM_READ));
  wchar_t buf[MAX_PATH] = {};
  int iconIndex = 0;
  if (ok && SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, 0))) out.target = buf;
  if (ok && SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH))) out.workingDir = buf;
  if (ok && SUCCEEDED(link->GetIconLocation(buf, MAX_PATH, &iconIndex))) out.icon = buf;
  if (file) file->Release();
  link->Release();
  return ok;
}

struct WindowSearch {
  DWORD pid;
  HWND found = nullptr;
};

// Called by EnumWindows for each top-level window; FALSE ends the enumeration at the first match.
// The process id is compared as well as the class, so a window of another running instance is not
// taken for ours.
BOOL CALLBACK findMainWindow(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (pid == search->pid && std::wstring(cls) == app::kMainWindowClass) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return fail(L"usage: package_window_check SHORTCUT.lnk EXPECTED_TARGET");
  ComScope com;
  Shortcut link;
  if (!readShortcut(argv[1], link)) return fail(L"cannot read the shortcut", argv[1]);
  // Ignores case, as Windows paths do, so C:\App\x.exe matches c:\app\X.EXE.
  if (CompareStringOrdinal(link.target.c_str(), -1, argv[2], -1, TRUE) != CSTR_EQUAL)
    return fail(L"the shortcut points at", link.target);
  if (link.icon.empty() || GetFileAttributesW(link.icon.c_str()) == INVALID_FILE_ATTRIBUTES)
    return fail(L"the shortcut's icon is missing:", link.icon);

  // The quotes keep a path with spaces together as one argument. The string is a named, non-const
  // variable because CreateProcessW may write into the command line buffer.
  std::wstring commandLine = L"\"" + link.target + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(link.target.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      link.workingDir.empty() ? nullptr : link.workingDir.c_str(), &si, &pi))
    return fail(L"cannot start", link.target);
  Handle process{pi.hProcess}, thread{pi.hThread};

  WindowSearch search{pi.dwProcessId};
  // Waiting on the process doubles as the pause between searches, so an early exit is noticed at
  // once. With 100 ms a round there are at most 300 rounds; the time spent enumerating is not
  // counted.
  for (DWORD waited = 0; !search.found && waited < kTimeoutMs; waited += 100) {
    if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) return fail(L"the program ended without a window");
    EnumWindows(findMainWindow, reinterpret_cast<LPARAM>(&search));
  }
  if (!search.found) {
    // Ends the program before reporting, so that a failed check leaves no instance running.
    TerminateProcess(pi.hProcess, 1);
    return fail(L"no main window within 30 s");
  }
  PostMessageW(search.found, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, kTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    return fail(L"the program did not end within 30 s of WM_CLOSE");
  }
  // Starts as a failure, so a GetExitCodeProcess call that fails is not taken for exit code 0.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  if (code != 0) return fail(L"exit code", std::to_wstring(code));
  std::fwprintf(stdout, L"main window opened and closed; exit code 0\n");
  return 0;
}
