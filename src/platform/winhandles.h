#pragma once
// Windows only: owning wrappers for Win32 handles: a GDI object (brush, font) and a kernel handle. Each
// closes its handle when it goes or is replaced; moving hands ownership on.

#include <windows.h>

#include <utility>

namespace platform {

template <typename H, auto Close>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(H h) : h_(h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, H{})) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(std::exchange(other.h_, H{}));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  H get() const { return h_; }
  explicit operator bool() const { return h_ != H{}; }
  void reset(H h = H{}) {
    if (h_ != H{}) Close(h_);
    h_ = h;
  }

 private:
  H h_{};
};

inline void deleteGdiObject(HGDIOBJ h) {
  DeleteObject(h);
}
inline void closeKernelHandle(HANDLE h) {
  CloseHandle(h);
}

using UniqueBrush = UniqueHandle<HBRUSH, deleteGdiObject>;
using UniqueFont = UniqueHandle<HFONT, deleteGdiObject>;
using UniqueKernelHandle = UniqueHandle<HANDLE, closeKernelHandle>;  // not for INVALID_HANDLE_VALUE results

}  // namespace platform
