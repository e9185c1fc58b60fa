#include "app/main_window.h"

#include <windows.h>
#include <commctrl.h>

#include <array>

#include "app/startup.h"

namespace app {

namespace {

HWND gMainWindow = nullptr;  // owned by the user-interface thread

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY:
      gMainWindow = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// Loads an icon group of the executable at the system's large or small icon size.
HICON loadAppIcon(HINSTANCE instance, int sizeMetricX, int sizeMetricY) {
  for (const int id : std::array{1, 2, 32512}) {
    auto* icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               GetSystemMetrics(sizeMetricX), GetSystemMetrics(sizeMetricY), 0));
    if (icon) return icon;
  }
  return nullptr;
}

}  // namespace

void createMainWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                                                        ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  HICON large = loadAppIcon(instance, SM_CXICON, SM_CYICON);
  HICON small = loadAppIcon(instance, SM_CXSMICON, SM_CYSMICON);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = instance;
  wc.hIcon = large;
  wc.hIconSm = small;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kMainWindowClass;
  RegisterClassExW(&wc);

  gMainWindow = CreateWindowExW(0, kMainWindowClass, kMainWindowTitle, WS_OVERLAPPEDWINDOW, scaled(60), scaled(40),
                                scaled(1080), scaled(740), nullptr, nullptr, instance, nullptr);
  if (!gMainWindow) {
    MessageBoxW(nullptr, L"The main window could not be created.", L"Tarnwick", MB_OK);
    ExitProcess(1);
  }
  if (large) SendMessageW(gMainWindow, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
  if (small) SendMessageW(gMainWindow, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  ShowWindow(gMainWindow, SW_SHOWNORMAL);
  UpdateWindow(gMainWindow);
}

int messageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace app
