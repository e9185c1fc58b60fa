#pragma once
// Bytes from the operating system's cryptographically secure random source. Thread-safe.

#include <cstdint>
#include <span>

#include "mx/error.h"

namespace platform {

// Fills out completely or fails with the system's text.
mx::Result<void> randomBytes(std::span<std::uint8_t> out);

}  // namespace platform
