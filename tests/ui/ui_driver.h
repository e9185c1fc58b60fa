#pragma once
// Drives tarnwick.exe through its window the way a user would: start it, find its controls by id, click,
// type, read, answer message boxes, take a screenshot, close it. Win32 only; runs under Wine here.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/pages/control_ids.h"

namespace uitest {

using namespace std::chrono_literals;
// The program's control ids (kStart, kResultsList, ...) and window classes, as it makes its controls.
using namespace app::ids;
using app::kEditorClass;
using app::kMainWindowClass;

// How to start the program: by default with a fresh data folder and the test's own environment.
struct LaunchOptions {
  std::wstring dataDir;      // TARNWICK_DATA_DIR; empty: a new temporary folder
  std::string settingsJSON;  // written to settings.json in the data folder before the start, when not empty
  std::vector<std::pair<std::wstring, std::wstring>> env;  // further variables
};

// A running tarnwick.exe with its own fresh data folder. The process is ended when the object goes.
class App {
 public:
  // Starts the program next to the test binary with TARNWICK_DATA_DIR set to a new temporary folder and
  // waits until its main window exists. Fails the current test (and returns an App without window) when not.
  static App launch(const LaunchOptions& options, std::chrono::milliseconds timeout = 30s);
  // A settings text, when given, is written to the data folder's settings.json before the start.
  static App launch(std::chrono::milliseconds timeout = 30s, std::string_view settingsJSON = {});

  App(App&& other) noexcept;
  App& operator=(App&&) = delete;
  ~App();

  HWND window() const { return window_; }
  DWORD pid() const { return process_.dwProcessId; }
  // The program's first thread: its user-interface thread.
  DWORD uiThreadID() const { return process_.dwThreadId; }
  const std::wstring& dataDir() const { return dataDir_; }

  // The control with this id, a direct child of the main window (null when absent).
  HWND control(int id) const;
  void click(int id) const;
  void type(int id, std::wstring_view text) const;
  std::wstring read(int id) const;

  // Waits for a message box of the program, returns its text and presses the button (IDOK, IDYES, ...).
  std::optional<std::wstring> answerMessageBox(int button, std::chrono::milliseconds timeout = 10s) const;

  // Asks the main window to close and waits for the process; returns its exit code (nullopt on timeout).
  std::optional<DWORD> close(std::chrono::milliseconds timeout = 30s);
  // Ends the process at once, as a crash or a power cut would, and waits until it is gone.
  void kill();

 private:
  App() = default;
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
  std::wstring dataDir_;
};

std::wstring windowText(HWND hwnd);

// A file's bytes; empty when it cannot be read.
std::string readFile(const std::wstring& path);
void writeFile(const std::wstring& path, std::string_view bytes);

// A log file of the program (startup.log, tarnwick.log, error.log in the logs folder beside it).
std::wstring logPath(std::wstring_view name);

// The colour of a screen pixel (0x00BBGGRR).
COLORREF screenPixel(int x, int y);

// The screen's scale in dots per inch, as the program sees it (96 to 480, else 96), and as Wine reports it.
int screenDPI();
int reportedScreenDPI();

// The pixels of a screen rectangle, row by row from its top, each with its colour 0x00RRGGBB in the low 24
// bits; empty when the rectangle is empty or cannot be captured.
std::vector<uint32_t> screenPixels(const RECT& r);

// Saves the whole display as a PNG file; creates the folder. Returns false when the capture fails.
bool saveScreenshot(const std::wstring& path);

// <build folder>/screenshots/<name>.png, next to the folder of the test binaries.
std::wstring screenshotPath(std::wstring_view name);

// A new empty folder under the temporary folder; empty when none could be made.
std::wstring scratchFolder();

// A visible top-level window of the process with this class (and title, when given); null when none.
HWND findProgramWindow(DWORD pid, const wchar_t* className, std::wstring_view title = {});

// The folder that holds the running test binary (and tarnwick.exe).
std::wstring binDir();

}  // namespace uitest
