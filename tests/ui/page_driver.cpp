/*
 * Drives another process's windows with Win32 messages and reads back what they show. Numbers and
 * plain strings cross the process border in ordinary messages, while list-view, tree-view and DPI
 * messages that carry pointers go through a RemoteBuffer inside the program. Dialogs appear and
 * close in their own time, so the helpers find them by process id and window class and poll with
 * waitUntil instead of assuming that a step has finished. Clicks that open or close a modal window
 * are posted, because a sent one could block the test until the window's handler returns. The rest
 * works on the clipboard, files and child processes.
 */
#include "page_driver.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace uitest {

namespace {

// Zero for a handle that names no window.
DWORD processOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

// A block of memory inside the program's process, for list-view messages whose pointers it dereferences.
class RemoteBuffer {
 public:
  // If opening the process fails, no allocation is tried and at_ stays null. The caller learns of
  // either failure through ok().
  RemoteBuffer(HWND window, size_t bytes) : size_(bytes) {
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processOf(window));
    if (process_) at_ = VirtualAllocEx(process_, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  // A copy would release the same remote block and close the same handle a second time.
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  ~RemoteBuffer() {
    // MEM_RELEASE demands a size of 0 and frees the whole reservation.
    if (at_) VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  bool ok() const { return at_ != nullptr; }
  char* at() const { return static_cast<char*>(at_); }
  // The offset counts in bytes from the start of the block, and the caller keeps offset + n inside
  // it. A transfer of fewer bytes than asked counts as a failure.
  bool write(size_t offset, const void* data, size_t n) const {
    SIZE_T done = 0;
    return WriteProcessMemory(process_, at() + offset, data, n, &done) && done == n;
  }
  bool read(size_t offset, void* data, size_t n) const {
    SIZE_T done = 0;
    return ReadProcessMemory(process_, at() + offset, data, n, &done) && done == n;
  }

 private:
  HANDLE process_ = nullptr;
  void* at_ = nullptr;
  size_t size_;
};

// Passed through the LPARAM of EnumWindows: pid goes in, found comes out.
struct FindDialog {
  DWORD pid;
  HWND found;
};

// #32770 is the system's dialog class, shared by message boxes and common dialogs, so the process
// id is what ties a match to the program. Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK findDialog(HWND hwnd, LPARAM param) {
  auto* ctx = reinterpret_cast<FindDialog*>(param);
  wchar_t cls[16];
  if (processOf(hwnd) == ctx->pid && IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 16) &&
      wcscmp(cls, L"#32770") == 0) {
    ctx->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND visibleDialog(DWORD pid) {
  FindDialog ctx{pid, nullptr};
  EnumWindows(findDialog, reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

// EnumChildWindows also descends into nested children, so the edit may sit at any depth. The HWND
// behind param stays untouched when nothing matches, so callers set it to null first.
BOOL CALLBACK findEdit(HWND hwnd, LPARAM param) {
  wchar_t cls[16];
  if (GetClassNameW(hwnd, cls, 16) && _wcsicmp(cls, L"Edit") == 0 && IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(param) = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// The first call measures, the second fills. The length is passed explicitly, so the view needs no
// terminator and none is counted: the two bytes of "é" give n = 1. Empty text returns early
// because the API treats a length of 0 as an error.
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Measures and fills as wide does, in the other direction: the single unit "é" gives n = 2 bytes.
std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// a change during the last sleep still counts. It runs on the calling thread, which lets callers
// store what they found in captured variables.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// The mirror of waitUntil: success needs the time to run out. The checks are 50 ms apart, so a
// change that comes and goes between two of them is not seen.
bool holdsFor(const std::function<bool()>& condition, std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (!condition()) return false;
    if (std::chrono::steady_clock::now() >= end) return true;
    std::this_thread::sleep_for(50ms);
  }
}

// The command a click sends to the main window, queued (a queued BM_CLICK was lost now and then).
void postClick(const App& app, int id) {
  PostMessageW(app.window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(app.control(id)));
}

void choose(const App& app, int id, int index) {
  HWND combo = app.control(id);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL does not notify the parent, so the selection change is reported by hand. It is
  // sent, so the window has handled it when this returns.
  SendMessageW(app.window(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

std::vector<std::wstring> comboItems(HWND combo) {
  std::vector<std::wstring> items;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT len = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // The reported length leaves out the terminator, which CB_GETLBTEXT writes too: a 5-character
    // item needs 6 places and is cut back to 5 below. An error length of -1 is raised to 0 and
    // gives an empty item.
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
    items.push_back(text);
  }
  return items;
}

// -1 (CB_ERR) when nothing is selected.
int comboSelection(HWND combo) {
  return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

bool enabled(const App& app, int id) {
  return IsWindowEnabled(app.control(id)) != FALSE;
}

void showPage(const App& app, int tabID) {
  app.click(tabID);
}

void chooseTheme(const App& app, int index) {
  choose(app, kThemeChooser, index);
}

std::wstring fileLabel(const App& app) {
  return app.read(kFileLabel);
}
std::wstring statusText(const App& app) {
  return app.read(kStatusLine);
}
std::wstring countLine(const App& app) {
  return app.read(kCountLine);
}
std::wstring summaryHeader(const App& app) {
  return app.read(kSummaryHeader);
}

int listCount(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

// The remote block holds the LVITEMW first and the 512-character text area right behind it. The
// control fills that area in its own process, and the text is then copied back.
std::wstring listCell(HWND list, int row, int column) {
  constexpr size_t kChars = 512;
  RemoteBuffer remote(list, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
  if (!remote.ok()) return L"<no remote memory>";
  LVITEMW item{};
  item.iSubItem = column;
  item.cchTextMax = kChars;
  // This address is valid in the program's process, not here, so it must not be dereferenced on
  // this side.
  item.pszText = reinterpret_cast<wchar_t*>(remote.at() + sizeof(LVITEMW));
  remote.write(0, &item, sizeof item);
  const LRESULT n =
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.at()));
  std::wstring text(kChars, L'\0');
  remote.read(sizeof(LVITEMW), text.data(), kChars * sizeof(wchar_t));
  // The message returns the length without the terminator, so 511 is the most that fits. The clamp
  // keeps an odd return value from resizing the text beyond what was read.
  text.resize(static_cast<size_t>(std::clamp<LRESULT>(n, 0, kChars - 1)));
  return text;
}

// The copy supplies the terminator that a view may lack: "abc" takes 4 characters, or 8 bytes.
// Returns -1 when the text could not be placed in the program's memory.
int listStringWidth(HWND list, std::wstring_view text) {
  const std::wstring copy(text);
  const size_t bytes = (copy.size() + 1) * sizeof(wchar_t);
  RemoteBuffer remote(list, bytes);
  if (!remote.ok() || !remote.write(0, copy.c_str(), bytes)) return -1;
  return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(remote.at())));
}

int listColumnWidth(HWND list, int column) {
  return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

int listTopIndex(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
}

// stateMask names the bits to change and state gives their new values, so the row becomes selected
// and focused while its other state bits stay as they are.
void selectRow(HWND list, int row) {
  RemoteBuffer remote(list, sizeof(LVITEMW));
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  remote.write(0, &item, sizeof item);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.at()));
}

// The ASSERT leaves only this helper, so the calling test runs on after a failure. The message
// carries the horizontal and vertical scale in one word each, both the same here. Sending keeps
// the remote rectangle alive until the window has handled it.
void sendDPIChanged(HWND window, int dpi, const RECT& suggested) {
  RemoteBuffer remote(window, sizeof(RECT));
  ASSERT_TRUE(remote.ok() && remote.write(0, &suggested, sizeof suggested)) << "no remote memory";
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote.at()));
}

RECT listCellRect(HWND list, int row, int column) {
  RemoteBuffer remote(list, sizeof(RECT));
  RECT r{};
  // The message takes its input in the rectangle it later overwrites: top holds the column and
  // left the part wanted. For column 0 the bounds would span the whole row, hence the label there.
  r.top = column;
  r.left = column == 0 ? LVIR_LABEL : LVIR_BOUNDS;
  remote.write(0, &r, sizeof r);
  SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.at()));
  remote.read(0, &r, sizeof r);
  // Treats the rectangle as two points and moves both from the list's client area to the screen.
  MapWindowPoints(list, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void setColumnWidthAsTheUser(HWND list, int column, int width) {
  SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
}

// Both ends are inclusive screen positions. With r.left = 100 and differing pixels from x = 4 to x
// = 20, the result is {104, 120}. The top byte of each pixel is masked off, so only the colour is
// compared.
std::optional<std::pair<int, int>> inkSpan(const RECT& r) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  const std::vector<uint32_t> pixels = screenPixels(r);
  if (pixels.empty()) return std::nullopt;
  std::map<uint32_t, size_t> counts;
  for (uint32_t p : pixels) ++counts[p & 0xFFFFFF];
  // On a tie the lower colour value wins, since the map is ordered and max_element keeps the first
  // maximum.
  const uint32_t background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  // Start values outside the range let the first differing pixel set both ends. A right still at
  // -1 means that none was found.
  int left = width, right = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] & 0xFFFFFF) !=
          background) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  if (right < 0) return std::nullopt;
  return std::pair{r.left + left, r.left + right};
}

// The keys are sent, not posted, so the control handles them before Control is released again.
// They bypass the program's message loop, so no WM_CHAR is made from them and no accelerator table
// sees them.
void pressWithControl(HWND control, WPARAM key) {
  const DWORD programThread = GetWindowThreadProcessId(control, nullptr);
  const DWORD self = GetCurrentThreadId();
  // Attached threads share one key state, so the SetKeyboardState below also changes what the
  // program's thread reads.
  const bool attached = AttachThreadInput(self, programThread, TRUE) != FALSE;
  EXPECT_TRUE(attached) << "cannot share the program's input state";
  BYTE keys[256];
  GetKeyboardState(keys);
  // The high bit means "down". The rest of the table is written back as it was read.
  keys[VK_CONTROL] |= 0x80;
  SetKeyboardState(keys);
  SendMessageW(control, WM_KEYDOWN, key, 0);
  SendMessageW(control, WM_KEYUP, key, 0);
  // Control goes up before the threads part, so the program is not left with the key held down.
  keys[VK_CONTROL] &= 0x7F;
  SetKeyboardState(keys);
  if (attached) AttachThreadInput(self, programThread, FALSE);
}

namespace {

BOOL CALLBACK findTree(HWND hwnd, LPARAM param) {
  wchar_t cls[32];
  if (GetClassNameW(hwnd, cls, 32) && wcscmp(cls, WC_TREEVIEWW) == 0) {
    *reinterpret_cast<HWND*>(param) = hwnd;
    return FALSE;
  }
  return TRUE;
}

// The text of an item of a tree view of the program (read through its own memory).
std::wstring treeItemText(HWND tree, HTREEITEM item) {
  // Same layout as in listCell: the structure first, its text area behind it. Each failure returns
  // an empty text, which a polling caller sees as "not there yet".
  constexpr size_t kChars = 260;
  RemoteBuffer buf(tree, sizeof(TVITEMW) + kChars * sizeof(wchar_t));
  if (!buf.ok()) return {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = reinterpret_cast<wchar_t*>(buf.at() + sizeof(TVITEMW));
  tv.cchTextMax = kChars;
  if (!buf.write(0, &tv, sizeof tv)) return {};
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buf.at()))) return {};
  std::wstring text(kChars, L'\0');
  if (!buf.read(sizeof(TVITEMW), text.data(), kChars * sizeof(wchar_t))) return {};
  // TVM_GETITEMW reports success, not a length, so the text ends at its terminator.
  text.resize(wcsnlen(text.c_str(), kChars));
  return text;
}

// which is a TVGN_ relation: TVGN_CHILD and TVGN_NEXT start from the given item, TVGN_CARET needs
// none. Null when there is no such item.
HTREEITEM treeItem(HWND tree, WPARAM which, HTREEITEM from = nullptr) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(from)));
}

}  // namespace

// Works in stages that each wait for the one before: the dialog with its tree, the starting
// folder, the optional subfolder, then closing. ADD_FAILURE records a reason without ending the
// test, so the caller decides on the result.
bool answerFolderChooser(const App& app, std::wstring_view startsIn, std::wstring_view subfolder) {
  const DWORD pid = processOf(app.window());
  HWND dialog = nullptr, tree = nullptr;
  const bool seen = waitUntil(
      [&] {
        // Looked up afresh on each poll, since the dialog can be visible before its tree exists.
        dialog = visibleDialog(pid);
        if (dialog) EnumChildWindows(dialog, findTree, reinterpret_cast<LPARAM>(&tree));
        return tree != nullptr;
      },
      30s);
  if (!seen) {
    ADD_FAILURE() << "no folder chooser";
    return false;
  }
  // The chooser selects the folder it starts in once it is up.
  HTREEITEM at = nullptr;
  // The item stays in at after the wait, for the failure text and as the parent of the subfolder
  // search.
  if (!waitUntil([&] { return (at = treeItem(tree, TVGN_CARET)) && treeItemText(tree, at) == startsIn; }, 10s)) {
    screenshot(L"folder_chooser_start");
    ADD_FAILURE() << "the folder chooser starts in " << narrow(at ? treeItemText(tree, at) : L"nothing") << ", not "
                  << narrow(startsIn);
    return false;
  }
  if (!subfolder.empty()) {
    // As a user does: open the folder and click the subfolder.
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(at));
    HTREEITEM child = nullptr;
    const bool found = waitUntil(
        [&] {
          // Each poll starts again from the first child, as the tree may still be filling. On
          // success child is left at the match for the selection below.
          for (child = treeItem(tree, TVGN_CHILD, at); child; child = treeItem(tree, TVGN_NEXT, child))
            if (treeItemText(tree, child) == subfolder) return true;
          return false;
        },
        10s);
    if (!found) {
      ADD_FAILURE() << "no subfolder " << narrow(subfolder) << " in the folder chooser";
      return false;
    }
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
  }
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  // A dialog that is hidden but not yet destroyed counts as closed.
  if (waitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 15s)) return true;
  ADD_FAILURE() << "the folder chooser did not close";
  return false;
}

// The path goes straight into the dialog's name box, so the dialog's current folder does not
// matter for a full path. The wait for the closing shows whether the dialog accepted it.
bool openThroughDialog(const App& app, const std::wstring& path) {
  postClick(app, kOpenFile);
  const DWORD pid = processOf(app.window());
  HWND dialog = nullptr;
  if (!waitUntil([&] { return (dialog = visibleDialog(pid)) != nullptr; }, 30s)) {
    ADD_FAILURE() << "no Open dialog";
    return false;
  }
  EXPECT_EQ(windowText(dialog), L"Open email list");
  // The file name box: the combo box cmb13 with its edit, or a plain edit edt1 in older dialogs.
  HWND name = nullptr;
  if (HWND combo = GetDlgItem(dialog, 0x47C)) name = FindWindowExW(combo, nullptr, L"Edit", nullptr);
  if (!name) name = GetDlgItem(dialog, 0x480);
  // The last resort, the first visible edit anywhere in the dialog, runs only when both control
  // ids gave nothing.
  if (!name) EnumChildWindows(dialog, findEdit, reinterpret_cast<LPARAM>(&name));
  if (!name) return false;
  // The system carries WM_SETTEXT strings across processes itself, so no RemoteBuffer is needed.
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  if (waitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 15s)) return true;
  screenshot(L"open_dialog_stuck");
  ADD_FAILURE() << "the Open dialog did not close for " << narrow(path);
  return false;
}

namespace {

// Goes on after a match, unlike the other callbacks, to collect all of the windows.
BOOL CALLBACK findFileManager(HWND hwnd, LPARAM param) {
  wchar_t cls[32];
  if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 32) &&
      (wcscmp(cls, L"ExplorerWClass") == 0 || wcscmp(cls, L"CabinetWClass") == 0))
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> fileManagers() {
  std::vector<HWND> found;
  EnumWindows(findFileManager, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

void closeFileManager() {
  // The shell opens its window some time after the request. If none comes within 5 s, the loop has
  // nothing to close and the second wait ends at once. The loop closes every visible file manager
  // window, whoever opened it.
  waitUntil([] { return !fileManagers().empty(); }, 5s);
  for (HWND w : fileManagers()) PostMessageW(w, WM_CLOSE, 0, 0);
  waitUntil([] { return fileManagers().empty(); }, 5s);
}

std::wstring clipboardText() {
  std::wstring text;
  // Another process may hold the clipboard for a moment: 50 tries 20 ms apart give it about a
  // second.
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(20);
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      // Copied while the memory is locked. The handle belongs to the clipboard, so it is unlocked
      // but not freed.
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void setClipboardText(std::wstring_view text) {
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(20);
  EmptyClipboard();
  // SetClipboardData wants movable memory. The extra character is for the terminator, which the
  // view may lack.
  if (HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
    auto* chars = static_cast<wchar_t*>(GlobalLock(data));
    text.copy(chars, text.size());
    chars[text.size()] = L'\0';
    GlobalUnlock(data);
    // On success the system owns the memory and it must not be freed here; only a refused block is
    // still ours.
    if (!SetClipboardData(CF_UNICODETEXT, data)) GlobalFree(data);
  }
  CloseClipboard();
}

void screenshot(std::wstring_view name) {
  Sleep(400);
  EXPECT_TRUE(saveScreenshot(screenshotPath(name))) << narrow(name);
}

// Reads NAME=value lines, split at the first "=", so "A=b=c" gives A the value "b=c". Lines
// without "=" are skipped and a repeated name keeps its last value. The map is empty when the
// variable is unset or the file cannot be opened.
std::map<std::string, std::string> dnsServers() {
  std::map<std::string, std::string> env;
  const char* file = std::getenv("TARNWICK_DNS_ENV");
  if (!file) return env;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The error value has all bits set, so the directory test alone would accept a missing path.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Lists subfolders as well as files. A folder that cannot be searched gives an empty list, the
// same as an empty one.
std::vector<std::wstring> folderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  // The system promises no order. This one goes by character code, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

// Escapes quotes and backslashes, so C:\a becomes "C:\\a" with its quotes. Other bytes pass
// unchanged, so the text must hold no control characters such as line breaks.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::optional<DWORD> runProgram(const std::wstring& name, const std::wstring& arguments, std::wstring_view envName,
                                std::wstring_view envValue, std::string_view input, std::chrono::milliseconds timeout) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readIn = nullptr, writeIn = nullptr;
  if (!CreatePipe(&readIn, &writeIn, &inherit, 0)) return std::nullopt;
  // The child must not inherit the write end. It would then hold its own stdin open and never
  // reach the end of the input.
  SetHandleInformation(writeIn, HANDLE_FLAG_INHERIT, 0);
  const std::wstring env(envName);
  // Set in this process because the child receives a copy of its environment. The variable is
  // removed after the start, not put back to an earlier value.
  SetEnvironmentVariableW(env.c_str(), std::wstring(envValue).c_str());
  const std::wstring exe = binDir() + L"\\" + name;
  // CreateProcessW may write into the command line, so it needs a modifiable string. The quotes
  // keep a path with spaces in one piece.
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = readIn;
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const bool started =
      CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(env.c_str(), nullptr);
  // The child has its own copy of the read end by now. With this one closed, writing to a child
  // that has ended fails instead of waiting for a reader.
  CloseHandle(readIn);
  if (!started) {
    CloseHandle(writeIn);
    return std::nullopt;
  }
  DWORD written = 0;
  WriteFile(writeIn, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  // Closing the last write end is what tells the child that its input is complete.
  CloseHandle(writeIn);
  std::optional<DWORD> code;
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
    DWORD c = 0;
    GetExitCodeProcess(pi.hProcess, &c);
    code = c;
  } else {
    // The 99 is not passed on: code stays empty, so the caller sees nullopt for a timeout.
    TerminateProcess(pi.hProcess, 99);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

}  // namespace uitest
