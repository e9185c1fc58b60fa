#pragma once
// The one top-level window and the message loop.

namespace app {

inline constexpr wchar_t kMainWindowClass[] = L"VellimoreTarnwick";
inline constexpr wchar_t kMainWindowTitle[] = L"Tarnwick";

// Registers the class and creates the main window; ends the process with exit code 1 when it cannot.
void createMainWindow();

// Runs until the main window is destroyed; returns the process exit code.
int messageLoop();

}  // namespace app
