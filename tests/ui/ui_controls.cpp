#include "ui_controls.h"

#include <commctrl.h>

#include <thread>
#include <vector>

namespace uitest {

namespace {

// Memory inside the program's process, for list-view messages that carry pointers.
class RemoteBuffer {
 public:
  RemoteBuffer(HWND window, size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  ~RemoteBuffer() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  bool ok() const { return address_ != nullptr; }
  void* at(size_t offset) const { return static_cast<char*>(address_) + offset; }
  bool write(size_t offset, const void* data, size_t n) const {
    return offset + n <= size_ && WriteProcessMemory(process_, at(offset), data, n, nullptr);
  }
  bool read(size_t offset, void* data, size_t n) const {
    return offset + n <= size_ && ReadProcessMemory(process_, at(offset), data, n, nullptr);
  }

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
  size_t size_;
};

struct FindContext {
  DWORD pid;
  const wchar_t* className;
  std::wstring_view title;
  HWND found;
};

BOOL CALLBACK findVisible(HWND hwnd, LPARAM param) {
  auto* ctx = reinterpret_cast<FindContext*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[64];
  if (pid == ctx->pid && IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 64) && wcscmp(cls, ctx->className) == 0 &&
      (ctx->title.empty() || windowText(hwnd) == ctx->title)) {
    ctx->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

constexpr int kFileNameCombo = 0x47C;  // cmb13: the file name box of the explorer-style dialogs
constexpr int kFileNameEdit = 0x480;   // edt1: the same in the older template

}  // namespace

int listCount(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring listCell(HWND list, int row, int col) {
  constexpr size_t kChars = 512;
  RemoteBuffer mem(list, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
  if (!mem.ok()) return L"<no remote memory>";
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.iSubItem = col;
  item.pszText = static_cast<wchar_t*>(mem.at(sizeof(LVITEMW)));
  item.cchTextMax = kChars;
  const wchar_t none = 0;
  mem.write(0, &item, sizeof item);
  mem.write(sizeof(LVITEMW), &none, sizeof none);
  const auto n = static_cast<size_t>(
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(mem.at(0))));
  std::wstring text(std::min(n, kChars - 1), L'\0');
  if (!text.empty()) mem.read(sizeof(LVITEMW), text.data(), text.size() * sizeof(wchar_t));
  return text;
}

void selectRow(HWND list, int row) {
  RemoteBuffer mem(list, sizeof(LVITEMW));
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = 0;
  mem.write(0, &item, sizeof item);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(mem.at(0)));
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  mem.write(0, &item, sizeof item);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(mem.at(0)));
}

void chooseComboRow(const App& app, int id, int row) {
  HWND combo = app.control(id);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SendMessageW(app.window(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

std::wstring textOf(HWND control) {
  const auto n = static_cast<size_t>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(n + 1, L'\0');
  text.resize(static_cast<size_t>(
      SendMessageW(control, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

bool isChecked(HWND box) {
  return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void postClick(HWND button) {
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
        FindContext ctx{pid, className, title, nullptr};
        EnumWindows(findVisible, reinterpret_cast<LPARAM>(&ctx));
        found = ctx.found;
        return found != nullptr;
      },
      timeout);
  return found;
}

bool answerFileDialog(const App& app, const std::wstring& path, std::chrono::milliseconds timeout) {
  HWND dialog = nullptr;
  const bool seen = waitUntil(
      [&] {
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
  return waitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, timeout);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<std::string> readFile(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  CloseHandle(f);
  return bytes;
}

bool writeFile(const std::wstring& path, std::string_view bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(f);
  return ok;
}

std::map<std::string, std::string> dnsFixture() {
  std::map<std::string, std::string> env;
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"TARNWICK_DNS_ENV", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return env;
  const auto text = readFile(path);
  if (!text) return env;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    const std::string line = text->substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return env;
}

std::string jsonValue(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  std::string out;
  int depth = 0;
  bool inText = false;
  for (size_t i = at + key.size() + 3; i < json.size(); ++i) {
    const char c = json[i];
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

HWND childWithText(HWND parent, std::wstring_view prefix) {
  for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    if (windowText(h).starts_with(prefix)) return h;
  return nullptr;
}

std::string loopbackSettings(const std::string& serverPort, int timeoutMs, std::string_view extraKeys) {
  std::string s = "{\"dnsMode\": \"system\", \"dnsServers\": [\"127.0.0.1:" + serverPort +
                  "\"], \"timeoutMs\": " + std::to_string(timeoutMs) + ", \"retries\": 0";
  if (!extraKeys.empty()) s += ", " + std::string(extraKeys);
  return s + "}";
}

}  // namespace uitest
