#pragma once
// The identifier of the running process. Thread-safe.

namespace platform {

int processId();

}  // namespace platform
