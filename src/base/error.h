#pragma once
// The error value shared by every layer: a fixed message or the operating system's text.

#include <expected>
#include <string>
#include <utility>

namespace base {

struct Error {
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace base
