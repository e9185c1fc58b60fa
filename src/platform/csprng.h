#pragma once
// Bytes from the system's cryptographically secure random source. Thread-safe.

#include <cstddef>
#include <span>

namespace platform {

// Fills the whole buffer; false when the system source failed (the buffer is then unspecified).
bool secureRandom(std::span<std::byte> out);

}  // namespace platform
