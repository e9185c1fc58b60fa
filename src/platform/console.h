#pragma once
// The console of a command-line program: its arguments as UTF-8, whole writes of UTF-8 text to standard
// output and standard error (Windows: wide writes to a real console, bytes unchanged to a pipe or file),
// standard input read as bytes, and the interrupt key.
//
// Thread-safety: the write functions may be called from any thread; each call is one write. The interrupt
// count is an atomic that the handler raises; onInterrupt is called once, at start.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program's arguments (without the program name) in UTF-8. Windows ignores argv and reads the wide
// command line.
std::vector<std::string> commandLineArgs(int argc, char** argv);

void writeStdout(std::string_view text);
void writeStderr(std::string_view text);
// True when standard error is an interactive terminal that takes VT redraw sequences (Windows: switched
// on here when the console allows it), so a live progress bar can be drawn there.
bool stderrIsTerminal();
// The columns of the terminal behind standard error; 80 when unknown.
int terminalColumns();
// Everything on standard input, as bytes.
std::string readAllStdin();

// Installs the interrupt handler (Ctrl+C, and on POSIX SIGTERM): each press raises interruptCount();
// from the second press on the process ends at once with exit code 130.
void installInterruptHandler();
int interruptCount();

}  // namespace platform
