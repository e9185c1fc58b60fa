/*
 * Starts the program as a separate process with its own data folder and drives it through window
 * messages, as no memory is shared with it. A launch writes the settings, builds the environment,
 * starts the process, then waits for the main window and for its first answer, after which
 * controls can be used. App owns the process handles, and its destructor ends a process that still
 * runs. The remaining functions handle files, find windows by process and class, and copy screen
 * pixels, which are saved as PNG pictures.
 */
#include "ui_driver.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>
#include <vector>

namespace uitest {

namespace {

// The result has no trailing separator, and is empty when the path has none.
std::wstring parentOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

using EnvVars = std::vector<std::pair<std::wstring, std::wstring>>;

bool sameName(std::wstring_view entry, std::wstring_view name) {
  // The size check keeps the index of '=' in range, and the '=' must follow the name directly:
  // TEMP matches "temp=x" but not "TEMP2=x". Case is ignored, as Windows does for variable names.
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(), static_cast<int>(name.size()),
                              TRUE) == CSTR_EQUAL;
}

// The environment block of this process with the variables set.
std::vector<wchar_t> environmentWith(const EnvVars& vars) {
  std::vector<wchar_t> block;
  wchar_t* env = GetEnvironmentStringsW();
  // The block is a run of null-terminated strings closed by an empty one, so the loop steps over
  // each string and its null until it meets that empty one.
  for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
    const std::wstring_view entry(p);
    bool replaced = false;
    for (const auto& [name, value] : vars) replaced = replaced || sameName(entry, name);
    // Dropped here and added after the loop, so the inherited value does not stand beside the new
    // one.
    if (replaced) continue;
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  FreeEnvironmentStringsW(env);
  for (const auto& [name, value] : vars) {
    block.insert(block.end(), name.begin(), name.end());
    block.push_back(L'=');
    block.insert(block.end(), value.begin(), value.end());
    block.push_back(L'\0');
  }
  // The second null in a row marks the end of the whole block.
  block.push_back(L'\0');
  return block;
}

HWND waitForWindow(DWORD pid, const wchar_t* className, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Looks at least once, even with a timeout of zero.
  do {
    if (HWND found = findProgramWindow(pid, className)) return found;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

void appendBigEndian(std::vector<unsigned char>& out, uint32_t v) {
  // Highest byte first, as PNG wants its numbers: 258 becomes 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void appendChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  // The length covers the data alone, while the checksum covers the four type letters and the
  // data; start marks where the checksum's part begins.
  appendBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  appendBigEndian(out, static_cast<uint32_t>(crc));
}

// RGB rows, top to bottom, as a PNG file.
std::vector<unsigned char> encodePng(int width, int height, const std::vector<unsigned char>& rgbRows) {
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  appendBigEndian(header, static_cast<uint32_t>(width));
  appendBigEndian(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  appendChunk(out, "IHDR", header);
  // compressBound gives the worst case for the buffer; compress2 replaces packedSize with the size
  // really used, to which the buffer is then cut.
  uLongf packedSize = compressBound(static_cast<uLong>(rgbRows.size()));
  std::vector<unsigned char> packed(packedSize);
  compress2(packed.data(), &packedSize, rgbRows.data(), static_cast<uLong>(rgbRows.size()), 6);
  packed.resize(packedSize);
  appendChunk(out, "IDAT", packed);
  appendChunk(out, "IEND", {});
  return out;
}

}  // namespace

std::wstring binDir() {
  // The folder of the running test program; the program under test is started from the same
  // folder.
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return parentOf(std::wstring(path, n));
}

std::wstring windowText(HWND hwnd) {
  // WM_GETTEXT, not GetWindowText: for another process's control only the message gives its current text.
  const auto n = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  // A null window answers 0 to both messages, so the result is then an empty text.
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(
      SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

App App::launch(std::chrono::milliseconds timeout, std::string_view settingsJSON) {
  LaunchOptions options;
  options.settingsJSON = settingsJSON;
  return launch(options, timeout);
}

App App::launch(const LaunchOptions& options, std::chrono::milliseconds timeout) {
  App app;
  // Passing the data folder of an earlier App starts the program again on what that one left;
  // otherwise each launch gets a new folder.
  app.dataDir_ = options.dataDir.empty() ? scratchFolder() : options.dataDir;
  EXPECT_FALSE(app.dataDir_.empty()) << "no temporary data folder";
  // Written before the process starts, so the file is there when the program first looks for it.
  // With no text given, an existing file stays untouched.
  if (!options.settingsJSON.empty()) writeFile(app.dataDir_ + L"\\settings.json", options.settingsJSON);
  const std::wstring exe = binDir() + L"\\tarnwick.exe";
  EnvVars vars = options.env;
  vars.emplace_back(L"TARNWICK_DATA_DIR", app.dataDir_);
  std::vector<wchar_t> env = environmentWith(vars);
  // CreateProcessW may write into the command line, so it needs a buffer of its own; the quotes
  // keep a path with spaces together.
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                      nullptr, &si, &app.process_)) {
    // The returned App has neither process nor window: control() gives null, close() gives no exit
    // code and the destructor does nothing.
    ADD_FAILURE() << "cannot start tarnwick.exe (error " << GetLastError() << ")";
    return app;
  }
  // The result is not checked, since the search for the window decides. Each of the waits has the
  // full timeout, so a launch may take longer than one timeout.
  WaitForInputIdle(app.process_.hProcess, static_cast<DWORD>(timeout.count()));
  app.window_ = waitForWindow(app.process_.dwProcessId, kMainWindowClass, timeout);
  EXPECT_NE(app.window_, nullptr) << "the main window did not appear";
  // The window is shown before its pages are built; a message sent now is answered only once the
  // program's loop runs, that is once every page exists.
  if (app.window_) {
    DWORD_PTR ignored = 0;
    const LRESULT answered =
        SendMessageTimeoutW(app.window_, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(timeout.count()), &ignored);
    EXPECT_NE(answered, 0) << "the main window does not answer";
  }
  return app;
}

// The source is left without handles, so its destructor neither ends the program nor closes the
// handles a second time.
App::App(App&& other) noexcept
    : process_(std::exchange(other.process_, {})),
      window_(std::exchange(other.window_, nullptr)),
      dataDir_(std::move(other.dataDir_)) {}

App::~App() {
  if (process_.hProcess) {
    // A wait of zero only asks whether the process still runs. A test that stops early thus leaves
    // no program behind, and after kill() or close() there are just the handles to close.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
}

void App::kill() {
  if (!process_.hProcess) return;
  TerminateProcess(process_.hProcess, 99);
  // TerminateProcess returns before the process is gone; the wait lets callers look at files it
  // can no longer change. The handles stay open for the destructor.
  WaitForSingleObject(process_.hProcess, 30000);
  window_ = nullptr;
}

HWND App::control(int id) const {
  return window_ ? GetDlgItem(window_, id) : nullptr;
}

void App::click(int id) const {
  // Returns when the program has handled the click, so its effects can be checked next. For a
  // button that opens a modal dialog this would block until the dialog closes; postCommand is for
  // those.
  SendMessageW(control(id), BM_CLICK, 0, 0);
}

void App::type(int id, std::wstring_view text) const {
  // A string view need not end in a null, which WM_SETTEXT requires.
  const std::wstring copy(text);
  SendMessageW(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

std::wstring App::read(int id) const {
  return windowText(control(id));
}

std::optional<std::wstring> App::answerMessageBox(int button, std::chrono::milliseconds timeout) const {
  HWND box = waitForWindow(process_.dwProcessId, L"#32770", timeout);
  if (!box) return std::nullopt;
  // Read before the button is pressed, since the box and its text are gone afterwards.
  std::wstring text = windowText(GetDlgItem(box, 0xFFFF));  // the message text of a standard box
  SendMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
  return text;
}

std::optional<DWORD> App::close(std::chrono::milliseconds timeout) {
  if (!process_.hProcess) return std::nullopt;
  // Posted, so that a program that does not answer cannot hold the test beyond the timeout. When
  // the time runs out the result is empty and the window is kept, so close() can be tried again.
  if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  window_ = nullptr;
  return code;
}

std::string readFile(const std::wstring& path) {
  // Shares reading, writing and deleting, so a results file can be read while the program still
  // has it open for writing. A file that cannot be opened gives the same empty text as an empty
  // one.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(file, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
  CloseHandle(file);
  return bytes;
}

void writeFile(const std::wstring& path, std::string_view bytes) {
  // Replaces an existing file but does not create missing folders.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write a test file";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::wstring logPath(std::wstring_view name) {
  return binDir() + L"\\logs\\" + std::wstring(name);
}

COLORREF screenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  // A COLORREF holds red in its lowest byte, the reverse of the values screenPixels returns; the
  // two cannot be compared directly.
  const COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}

int reportedScreenDPI() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi;
}

int screenDPI() {
  const int dpi = reportedScreenDPI();
  // A scale outside 96 to 480 is replaced by 96: 120 stays 120, 72 becomes 96.
  return dpi >= 96 && dpi <= 480 ? dpi : 96;
}

std::vector<uint32_t> screenPixels(const RECT& r) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  std::vector<uint32_t> pixels;
  if (width <= 0 || height <= 0) return pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  // The negative height puts the top row first. At 32 bits a pixel the rows have no padding, so
  // the whole picture can be copied as one run of width times height values.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY)) {
      const auto* p = static_cast<const uint32_t*>(bits);
      // Copied now, because the bits belong to the bitmap and go away with it. If the bitmap or
      // the copy fails, the result stays empty.
      pixels.assign(p, p + static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

bool saveScreenshot(const std::wstring& path) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  const std::vector<uint32_t> pixels = screenPixels({0, 0, width, height});
  if (pixels.empty()) return false;
  std::vector<unsigned char> rows;
  rows.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    // PNG puts a filter byte before each row, hence the extra 1 in the reserved size: a row of
    // 1920 pixels takes 5761 bytes.
    rows.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      const uint32_t px = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      // The pixel holds red in bits 16 to 23, then green, then blue: 0x112233 gives the bytes 11,
      // 22, 33 in hexadecimal.
      rows.insert(rows.end(), {static_cast<unsigned char>(px >> 16), static_cast<unsigned char>(px >> 8),
                               static_cast<unsigned char>(px)});
    }
  }

  // Creates the last folder of the path if needed; when it exists the call fails and nothing
  // changes.
  CreateDirectoryW(parentOf(path).c_str(), nullptr);
  const std::vector<unsigned char> png = encodePng(width, height, rows);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) && written == png.size();
  CloseHandle(file);
  return ok;
}

std::wstring screenshotPath(std::wstring_view name) {
  // The pictures go into a folder beside the program's own, not inside it.
  return parentOf(binDir()) + L"\\screenshots\\" + std::wstring(name) + L".png";
}

std::wstring scratchFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  for (unsigned attempt = 0;; ++attempt) {
    std::wstring dir = std::wstring(base) + L"tarnwick-ui-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
    // Succeeds only for a folder that did not exist, so the caller gets an empty one of its own.
    // After 102 failures the result is an empty path, which launch reports.
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    if (attempt > 100) return {};
  }
}

namespace {

// EnumWindows hands its callback a single value, so the search terms and the result travel in one
// struct. It lives on the stack of findProgramWindow, which is enough because EnumWindows returns
// after the last callback.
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
  // The order matters: the title is read last and only for a window that passed the other checks,
  // since windowText sends a message and would wait on any other program that does not answer.
  if (pid == ctx->pid && IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 64) && wcscmp(cls, ctx->className) == 0 &&
      (ctx->title.empty() || windowText(hwnd) == ctx->title)) {
    ctx->found = hwnd;
    // FALSE ends the search at the first match. EnumWindows then returns FALSE as well, so its
    // result says nothing and the caller goes by the found window, which stays null without a
    // match.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND findProgramWindow(DWORD pid, const wchar_t* className, std::wstring_view title) {
  FindContext ctx{pid, className, title, nullptr};
  EnumWindows(findVisible, reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

}  // namespace uitest
