#pragma once
// Windows only: owning wrappers for the Win32 handles and scopes that the platform layer and the window
// program hold. Each UniqueHandle closes its handle when it goes or is replaced; moving hands ownership
// on; release() gives it up (to the clipboard, say). The scopes undo what they did when they go, on every
// way out, a thrown exception included. Not thread-safe: one owner at a time, like the handle itself.

#include <windows.h>
// windows.h first: the COM and shell headers need its types.
#include <objbase.h>
#include <shellapi.h>

#include <utility>

namespace platform {

// Traits says what the handle type is, which value means "none" and how a handle is closed:
//   struct Traits { using Handle = ...; static Handle invalid(); static void close(Handle); };
template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle h) : h_(h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const { return h_; }
  explicit operator bool() const { return h_ != Traits::invalid(); }
  void reset(Handle h = Traits::invalid()) {
    if (h_ != Traits::invalid()) Traits::close(h_);
    h_ = h;
  }
  // The handle, no longer owned.
  [[nodiscard]] Handle release() { return std::exchange(h_, Traits::invalid()); }
  // For a call that hands a new handle back through a pointer: closes the one held first.
  Handle* put() {
    reset();
    return &h_;
  }

 private:
  Handle h_ = Traits::invalid();
};

namespace detail {

// Kernel objects whose failed creation gives null: events, threads (OpenThread), processes.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::CloseHandle(h); }
};
// Kernel objects whose failed creation gives INVALID_HANDLE_VALUE: files, tool-help snapshots.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) { ::CloseHandle(h); }
};
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) { ::FindClose(h); }
};
template <typename H>
struct GDIObjectTraits {
  using Handle = H;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::DeleteObject(h); }
};
struct GlobalMemoryTraits {
  using Handle = HGLOBAL;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::GlobalFree(h); }
};
template <typename P>
struct LocalMemoryTraits {
  using Handle = P;
  static Handle invalid() { return nullptr; }
  static void close(Handle p) { ::LocalFree(p); }
};
template <typename P>
struct CoTaskMemoryTraits {
  using Handle = P;
  static Handle invalid() { return nullptr; }
  static void close(Handle p) { ::CoTaskMemFree(p); }
};
struct DropTraits {
  using Handle = HDROP;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::DragFinish(h); }
};
// A window that may already be gone (destroyed with its owner, say) when its wrapper goes.
struct WindowTraits {
  using Handle = HWND;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) {
    if (::IsWindow(h)) ::DestroyWindow(h);
  }
};

}  // namespace detail

using UniqueKernelHandle = UniqueHandle<detail::KernelHandleTraits>;
using UniqueFileHandle = UniqueHandle<detail::FileHandleTraits>;
using UniqueFindHandle = UniqueHandle<detail::FindHandleTraits>;
using UniqueBrush = UniqueHandle<detail::GDIObjectTraits<HBRUSH>>;
using UniqueFont = UniqueHandle<detail::GDIObjectTraits<HFONT>>;
using UniquePen = UniqueHandle<detail::GDIObjectTraits<HPEN>>;
using UniqueBitmap = UniqueHandle<detail::GDIObjectTraits<HBITMAP>>;
using UniqueGlobalMemory = UniqueHandle<detail::GlobalMemoryTraits>;  // GlobalAlloc
template <typename P>
using LocalMemory = UniqueHandle<detail::LocalMemoryTraits<P>>;  // LocalAlloc, FormatMessage, CommandLineToArgvW
template <typename P>
using CoTaskMemory = UniqueHandle<detail::CoTaskMemoryTraits<P>>;  // what the shell and COM allocate
using UniqueDrop = UniqueHandle<detail::DropTraits>;               // the handle of WM_DROPFILES
using UniqueWindow = UniqueHandle<detail::WindowTraits>;

// The clipboard, open for the owner window while the scope lives.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) : open_(::OpenClipboard(owner) != FALSE) {}
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  ~OpenClipboardScope() {
    if (open_) ::CloseClipboard();
  }
  explicit operator bool() const { return open_; }

 private:
  bool open_;
};

// COM on the calling thread for the scope's life (CoInitializeEx, and CoUninitialize when it succeeded).
class ComScope {
 public:
  explicit ComScope(DWORD model) : result_(::CoInitializeEx(nullptr, model)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// The owner of a modal window, disabled while the scope lives; enabled again and brought to the foreground
// when it goes. A null owner is left alone.
class DisabledOwner {
 public:
  explicit DisabledOwner(HWND owner) : owner_(owner) {
    if (owner_) ::EnableWindow(owner_, FALSE);
  }
  DisabledOwner(const DisabledOwner&) = delete;
  DisabledOwner& operator=(const DisabledOwner&) = delete;
  ~DisabledOwner() {
    if (!owner_) return;
    ::EnableWindow(owner_, TRUE);
    ::SetForegroundWindow(owner_);
  }

 private:
  HWND owner_;
};

// A device context of a window (null: the screen), released when the scope goes: of its client area, or
// of the whole window, frame and scroll bars included (Area::Whole).
class WindowDC {
 public:
  enum class Area { Client, Whole };
  explicit WindowDC(HWND window, Area area = Area::Client)
      : window_(window), dc_(area == Area::Whole ? ::GetWindowDC(window) : ::GetDC(window)) {}
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  ~WindowDC() {
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

}  // namespace platform
