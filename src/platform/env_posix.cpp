/*
 * Looks the name up through a std::string copy, because getenv needs a terminated string.
 */
#include <cstdlib>
#include <string>

#include "platform/env.h"

namespace platform {

std::string envVar(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

}  // namespace platform
