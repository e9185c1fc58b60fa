#pragma once
// Bytes from the operating system's cryptographically secure random source. Thread-safe. Small requests
// may be served from a per-thread reserve drawn from that source, each byte handed out once.

#include <cstdint>
#include <span>

#include "base/error.h"

namespace platform {

// Fills out completely or fails with the system's text.
base::Result<void> randomBytes(std::span<std::uint8_t> out);

}  // namespace platform
