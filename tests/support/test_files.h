#pragma once
// Test helpers for code that reads and writes files: committed fixtures, a scratch folder removed with
// everything in it when it goes out of scope, and whole-file read/write by path. Every path given or
// returned is UTF-8 text, the program's form on every platform. Not thread-safe; one ScratchDir per test.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mx::testing {

// A committed fixture. The fixture folder is an absolute Unix path. The Windows build runs under Wine,
// which maps the Unix root to drive Z: (it also takes "/"-rooted paths as Unix paths, but a real Windows
// would read them relative to the current drive), so the Windows build gets the drive form.
inline std::string fixturePath(std::string_view rel) {
  std::string p = std::string(TARNWICK_FIXTURES) + "/" + std::string(rel);
#ifdef _WIN32
  if (!p.empty() && p.front() == '/') p = "Z:" + p;
#endif
  return p;
}

inline std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::filesystem::path u8path(std::string_view utf8Text) {
  return std::filesystem::path(std::u8string(utf8Text.begin(), utf8Text.end()));
}

// The whole file, in binary; empty when it cannot be read.
inline std::string readFile(std::string_view path) {
  std::ifstream in(u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file with the bytes, in binary. The folder must exist.
inline void writeFile(std::string_view path, std::string_view bytes) {
  std::ofstream out(u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool pathExists(std::string_view path) {
  return std::filesystem::exists(u8path(path));
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<unsigned> counter{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      // Tests run as parallel processes: creating the folder is the atomic claim of a name.
      dir_ = base / ("tw-test-" + std::to_string(counter++));
      if (std::filesystem::create_directory(dir_)) break;
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::filesystem::path& fs() const { return dir_; }
  std::string path() const { return utf8(dir_); }
  // A path below the folder.
  std::string path(std::string_view rel) const { return utf8(dir_ / u8path(rel)); }

  // Writes a file below the folder, making its parent folders, and returns its path.
  std::string write(std::string_view rel, std::string_view bytes) const {
    const auto p = dir_ / u8path(rel);
    std::filesystem::create_directories(p.parent_path());
    writeFile(utf8(p), bytes);
    return utf8(p);
  }
  // Copies a file into the folder under the given name and returns its path.
  std::string copy(std::string_view from, std::string_view rel) const {
    const auto p = dir_ / u8path(rel);
    std::filesystem::copy_file(u8path(from), p);
    return utf8(p);
  }
  std::string read(std::string_view rel) const { return readFile(path(rel)); }
  bool exists(std::string_view rel) const { return std::filesystem::exists(dir_ / u8path(rel)); }
  // Names of the entries of the folder (or a sub-folder), sorted.
  std::vector<std::string> list(std::string_view rel = "") const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? dir_ : dir_ / u8path(rel)))
      out.push_back(utf8(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace mx::testing
