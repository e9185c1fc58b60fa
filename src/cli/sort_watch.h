#pragma once
// Watching a running sort from the command line: the progress on standard error (a bar redrawn in place
// on a terminal, a line every two seconds otherwise), the notice that the DNS servers answer none of the
// first lookups, and Ctrl+C, which cancels the run.

#include <cstdint>
#include <string>

#include "mx/dns/resolver.h"
#include "mx/run/run.h"

namespace cli {

// Milliseconds since the run started.
int64_t elapsedMs(const mx::Run& run);

// Where the lookups go: the DoH services in mode "doh", else the servers, joined with ", ".
std::string lookupTargets(mx::Resolver& dns);

// Returns when the run has finished; quiet shows no progress (Ctrl+C still cancels).
void watchProgress(mx::Run& run, mx::Resolver& dns, bool quiet);

}  // namespace cli
