// tarnwick.exe: the window program. It reads no command line.
#include <windows.h>

#include "app/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return app::runApp();
}
