#pragma once
// The process from start to exit, on the first thread (which becomes the user-interface thread): logs,
// watchdog, memory, COM, screen scale and font, data folder, settings, provider rules, the main window,
// its timers and the message loop; then the exit step, also after an unexpected failure anywhere on the
// way. Returns the process exit code.

namespace app {

int runApp();

}  // namespace app
