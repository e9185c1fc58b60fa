/*
 * Does console input and output on raw descriptors and counts interrupts. Both write functions go
 * through writeAll, which loops until the text is gone. The signal handler and interruptCount
 * share one atomic counter, so a press is noticed by polling once installInterruptHandler has run.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/console.h"

namespace platform {
namespace {

std::atomic<int> interrupts{0};

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any other error drops the rest of the text silently, as the callers return nothing.
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

extern "C" void onSignal(int) {
  // fetch_add gives the count before this signal: 0 on the first, 1 on the second, which exits.
  // _exit may be called in a signal handler; exit may not.
  if (interrupts.fetch_add(1) >= 1) _exit(130);
}

}  // namespace

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

void writeStdout(std::string_view text) {
  writeAll(STDOUT_FILENO, text);
}
void writeStderr(std::string_view text) {
  writeAll(STDERR_FILENO, text);
}

bool stderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

int terminalColumns() {
  winsize ws{};
  // A terminal may report 0 columns, which also falls back to 80.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::string readAllStdin() {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void installInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int interruptCount() {
  return interrupts.load();
}

}  // namespace platform
