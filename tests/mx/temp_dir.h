/*
 * Turns UTF-8 strings into filesystem paths and back by way of std::u8string, and builds the
 * folder and file helpers on that. A TempDir owns its folder from constructor to destructor, so
 * paths taken from it are useful only while it lives.
 */
#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in it at the
// end; and small helpers to read and make files by UTF-8 path.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/process.h"

namespace mx::testing {

inline std::filesystem::path u8path(std::string_view utf8) {
  // char8_t text is read as UTF-8 on every platform; plain char would be read in the narrow
  // encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string u8text(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> seq{0};
    std::random_device rd;
    // The process id separates test programs running in parallel, and seq separates folders within
    // one of them.
    auto name = "tw-test-" + std::to_string(platform::processId()) + "-" + std::to_string(++seq) + "-" +
                std::to_string(rd() % 100000);
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code form reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path() const { return u8text(path_); }
  std::string at(std::string_view rel) const { return platform::joinPath(path(), rel); }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(std::string_view path) {
  // Binary mode keeps line ends as stored. A file that cannot be opened reads as an empty string.
  std::ifstream in(u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(std::string_view path, std::string_view content) {
  std::ofstream out(u8path(path), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline bool pathExists(std::string_view path) {
  return std::filesystem::exists(u8path(path));
}

}  // namespace mx::testing
