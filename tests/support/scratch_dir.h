#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in it when
// the test ends. path() is UTF-8 text, the form the logic takes on every system.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::filesystem::path fsPath(std::string_view utf8Text) {
  return std::filesystem::path(std::u8string(utf8Text.begin(), utf8Text.end()));
}

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "tarnwick-test-" + std::to_string(stamp) + "-" + std::to_string(++counter);
    if (info != nullptr) name += std::string("-") + info->name();
    for (char& c : name)
      if (c == '/' || c == '\\') c = '_';
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::filesystem::path& fs() const { return dir_; }
  std::string path() const { return utf8(dir_); }
  // A path below the folder, as UTF-8 text.
  std::string path(std::string_view rel) const { return utf8(dir_ / fsPath(rel)); }

  // Writes a file below the folder, in binary.
  void write(std::string_view rel, std::string_view bytes) const {
    const auto p = dir_ / fsPath(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(std::string_view rel) const {
    std::ifstream f(dir_ / fsPath(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool exists(std::string_view rel) const { return std::filesystem::exists(dir_ / fsPath(rel)); }
  // Names of the entries of the folder (or a sub-folder), sorted.
  std::vector<std::string> list(std::string_view rel = "") const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? dir_ : dir_ / fsPath(rel)))
      out.push_back(utf8(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace testing_support
