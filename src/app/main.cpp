// Tarnwick's window program: start-up, the main window and its message loop.
#include <windows.h>

#include "app/main_window.h"
#include "app/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  app::initDPI();
  app::createMainWindow();
  return app::messageLoop();
}
