#include "app/startup.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "app/model/message_boxes.h"
#include "app/shell/app_state.h"
#include "app/shell/screen.h"
#include "app/shell/stack_capture.h"
#include "apperr/apperr.h"
#include "frame/app_log.h"
#include "frame/startup_log.h"
#include "frame/tasks.h"
#include "frame/watchdog.h"
#include "mx/config/data_folder.h"
#include "mx/config/settings.h"
#include "mx/config/store.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/winhandles.h"

namespace app {

namespace {

// The watchdog checks every 2 s; TARNWICK_WATCHDOG_MS shortens the interval for the window tests, which
// cannot wait minutes (the stall threshold follows at four intervals).
void startTheWatchdog() {
  std::chrono::milliseconds interval = frame::kWatchdogInterval;
  const long long ms = std::atoll(platform::envVar("TARNWICK_WATCHDOG_MS").c_str());
  if (ms >= 10 && ms < interval.count()) interval = std::chrono::milliseconds(ms);
  frame::WatchdogHooks hooks;
  hooks.dumpStacks = allThreadStacks;
  frame::startWatchdog(std::move(hooks), interval);
}

// A damaged settings file gave the defaults, and the next save replaces it: said once, in the log and in a
// box that the message loop shows once it runs (start-up does not wait for the answer).
void tellOfDamagedSettings(const std::string& keptCopy) {
  const std::string file = mx::settingsPath(dataDir());
  frame::appLog("warn", damagedSettingsLogLine(file, keptCopy));
  const std::string notice = damagedSettingsNotice(file, keptCopy);
  frame::ui([notice] { msgBoxFlags(kAppTitle, notice, MB_OK | MB_ICONWARNING); });
}

// Steps 2 to 19: everything up to the end of the message loop.
int mainFlow() {
  const std::string& exe = exeDir();
  frame::initStartupLog(exe, mx::DataDir());
  apperr::SetLogDir(platform::joinPath(exe, "logs"));
  frame::initAppLog(exe);
  frame::slog(std::string("---- start Tarnwick ") + kAppVersion + " (windows/amd64, gcc " + __VERSION__ + ") ----");
  startTheWatchdog();

  // The heap is told to give free memory back early; the Sort page hands back what a run leaves free.
  platform::tuneHeapForWorkers();
  const platform::ComScope com(COINIT_APARTMENTTHREADED);  // the folder chooser needs it
  initDPI();
  initFont();

  frame::stage("settings");
  setDataDir(mx::DataDir());
  if (auto made = platform::makeDirs(dataDir()); !made)
    apperr::Report(mx::kDataFolderFailed, made.error().message, "startup");
  mx::SettingsRead read = mx::ReadSettings(dataDir());
  settings() = std::move(read.Value);
  mx::reloadProviders(dataDir());

  frame::stage("create-window");
  if (!createMainWindow()) return 1;
  if (read.Damaged) tellOfDamagedSettings(read.KeptCopy);
  frame::stage("window-shown");
  SetTimer(mainWindow(), kHeartbeatTimer, 1000, nullptr);
  SetTimer(mainWindow(), kProgressTimer, 250, nullptr);
  frame::appLog("info", std::string("Tarnwick ") + kAppVersion + " started. Provider rules: " +
                            std::to_string(mx::providerCount()) + " (" + mx::providerSource() + ").");
  frame::stage("message-loop");
  return messageLoop();
}

}  // namespace

int runApp() {
  frame::setTraceCapture(currentThreadTrace);
  frame::setTaskFailureNotice([](const std::string& code) { showError(code); });
  int code = 0;
  try {
    code = mainFlow();
  } catch (...) {
    const std::string failure = frame::currentFailureText();
    frame::slog("PANIC main: " + failure + "\n" + frame::captureTrace());
    apperr::Report(mx::kStartFailed, failure, "main");
    showError(mx::kStartFailed, failure);
    code = 1;
  }
  frame::slog("exit");
  return code;
}

}  // namespace app
