#pragma once
// Waiting on the user-interface thread without freezing the window.

#include <functional>
#include <string>

namespace app {

// Runs work on a task of its own and returns its text, while the calling user-interface thread keeps
// pumping messages (every message and every wait feeds the heartbeat). A quit message seen meanwhile is
// held back and posted again, with its exit code, before returning. When work throws, the failure is
// recorded as TW-E902 (context "runBlocking") and that code is returned instead.
std::string runBlocking(std::function<std::string()> work);

}  // namespace app
