#pragma once
// The About page's text and the Logs page's refill decision.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace app {

// The About lines joined with CR LF, with the number of built-in and custom provider rules.
std::string aboutText(size_t builtinCount, size_t customCount);

// Whether the Logs box is filled again: always when forced, else only when the log's version moved.
bool logsNeedRefill(bool force, int64_t version, int64_t lastShown);

// The buffered log lines joined with CR LF, as the Logs box shows them.
std::string logsText(std::span<const std::string> lines);

}  // namespace app
