/*
 * Holds the process-wide state behind accessors: exeDir and settings build their value on the
 * first call, while dataDir and mainWindow return what their setters last stored, which is empty
 * and null until then.
 */
#include "app/shell/app_state.h"

#include <atomic>

#include "platform/folders.h"

namespace app {

namespace {

std::string gDataDir;
std::atomic<HWND> gMainWindow{nullptr};

}  // namespace

const std::string& exeDir() {
  static const std::string dir = [] {
    std::string d = platform::executableDir();
    return d.empty() ? std::string(".") : d;
  }();
  return dir;
}

const std::string& dataDir() {
  return gDataDir;
}

void setDataDir(std::string dir) {
  gDataDir = std::move(dir);
}

mx::Settings& settings() {
  static mx::Settings record = mx::DefaultSettings();
  return record;
}

HWND mainWindow() {
  return gMainWindow.load();
}

void setMainWindow(HWND window) {
  gMainWindow.store(window);
}

}  // namespace app
