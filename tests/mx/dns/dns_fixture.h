#pragma once
// Where the loopback servers of the DNS tests listen: read from the file that the CTest fixture
// (tests/dns/fixture.py) writes and names in TARNWICK_DNS_ENV.

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "mx/dns/dnswire.h"

namespace mx::test {

inline const std::map<std::string, std::string>& dnsFixture() {
  static const std::map<std::string, std::string> values = [] {
    std::map<std::string, std::string> m;
    const char* path = std::getenv("TARNWICK_DNS_ENV");
    if (!path) return m;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto eq = line.find('=');
      if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
  }();
  return values;
}

// "127.0.0.1:PORT" of the server named key ("UNBOUND_PORT", "SCRIPTED_A_PORT", ...).
inline std::string loopback(const std::string& key) {
  auto it = dnsFixture().find(key);
  return it == dnsFixture().end() ? std::string() : "127.0.0.1:" + it->second;
}

// Wine does not report an ICMP port-unreachable to a connected UDP socket; the read then times out.
inline bool underWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

inline std::string fixtureValue(const std::string& key) {
  auto it = dnsFixture().find(key);
  return it == dnsFixture().end() ? std::string() : it->second;
}

}  // namespace mx::test

// Skips the test when the fixture's servers are not there (the test was run outside ctest).
#define REQUIRE_DNS_FIXTURE()                                                                      \
  do {                                                                                             \
    if (::mx::test::dnsFixture().empty())                                                          \
      GTEST_SKIP() << "loopback DNS servers not running: run through ctest (fixture dns_servers)"; \
  } while (0)
