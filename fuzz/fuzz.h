#pragma once
// What every fuzz target shares: the libFuzzer entry point's signature and a property check that stops
// the program with the broken property's name, so that a fuzzer keeps the input and a replay fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(const char* property) {
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond)                \
  do {                                  \
    if (!(cond)) ::fuzz::broken(#cond); \
  } while (0)
