#pragma once
// Test helpers for code that reads files: fixture paths and a scratch folder removed afterwards.
// Paths are UTF-8, the program's form on every platform.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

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

inline std::filesystem::path fromUtf8(std::string_view s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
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

  // Writes bytes to the named file (UTF-8 name) and returns its UTF-8 path.
  std::string write(std::string_view name, std::string_view bytes) const {
    const auto path = dir_ / fromUtf8(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return utf8(path);
  }

  // Copies a file into the folder under the given name (UTF-8) and returns its UTF-8 path.
  std::string copy(const std::string& from, std::string_view name) const {
    const auto path = dir_ / fromUtf8(name);
    std::filesystem::copy_file(fromUtf8(from), path);
    return utf8(path);
  }

  std::string path() const { return utf8(dir_); }

 private:
  std::filesystem::path dir_;
};

}  // namespace mx::testing
