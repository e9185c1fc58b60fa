/*
 * Turns call stacks into text, both for the calling thread and for the whole process.
 * allThreadStacks lists the other threads, then stops them one at a time while walk stores raw
 * program counters in a preallocated ThreadFrames, and lets each run again before the next. Only
 * afterwards does appendFrames have frameName turn the counters into names, since naming allocates
 * memory and takes dbghelpMutex, and a stopped thread might hold either lock. The caller's own
 * stack comes last, through currentThreadTrace.
 */
#include "app/shell/stack_capture.h"

#include <windows.h>
// windows.h first: the tool-help and dbghelp headers need its types.
#include <dbghelp.h>
#include <tlhelp32.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/winhandles.h"
#include "platform/wintext.h"

namespace app {

namespace {

constexpr size_t kMaxFrames = 48;

struct ThreadFrames {
  DWORD id = 0;
  std::array<DWORD64, kMaxFrames> pc{};
  size_t count = 0;
};

std::mutex dbghelpMutex;  // dbghelp is single-threaded

// "module!symbol+0x1f" for a code address, "module+0x1234" when dbghelp has no symbol for it.
std::string frameName(DWORD64 pc) {
  const std::lock_guard lock(dbghelpMutex);
  // Runs once, at the first call and under the lock. A failed SymInitialize is not tried again:
  // all later frames are then named as module+offset.
  static const bool ready = [] {
    SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  }();
  std::string module = "?";
  DWORD64 base = 0;
  HMODULE handle = nullptr;
  // Finds the module that contains the address. The reference count is left unchanged, so the
  // handle needs no FreeLibrary. When no module contains pc, the name stays "?" and base stays 0,
  // so the offset printed is the whole address.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(pc), &handle)) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(handle, path, MAX_PATH);
    std::wstring_view p(path, n);
    if (const auto slash = p.find_last_of(L"\\/"); slash != std::wstring_view::npos) p.remove_prefix(slash + 1);
    module = platform::narrow(p);
    base = reinterpret_cast<DWORD64>(handle);
  }
  char line[512];
  // SYMBOL_INFO ends in a one-character name array, and dbghelp writes the rest of the name past
  // it: the 256 extra bytes are that room.
  alignas(SYMBOL_INFO) char symbolBuffer[sizeof(SYMBOL_INFO) + 256];
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolBuffer);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = 255;
  DWORD64 displacement = 0;
  if (ready && SymFromAddr(GetCurrentProcess(), pc, &displacement, symbol)) {
    std::snprintf(line, sizeof line, "%s!%s+0x%llx", module.c_str(), symbol->Name,
                  static_cast<unsigned long long>(displacement));
  } else {
    // An offset from the module's base stays the same wherever the module is loaded: base
    // 0x7ff600000000 and pc 0x7ff600001234 give +0x1234.
    std::snprintf(line, sizeof line, "%s+0x%llx", module.c_str(), static_cast<unsigned long long>(pc - base));
  }
  return line;
}

void appendFrames(std::string& out, const DWORD64* pc, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char head[24];
    std::snprintf(head, sizeof head, "  #%zu ", i);
    out += head;
    out += frameName(pc[i]);
    out += '\n';
  }
}

// Walks a suspended thread's frames from its context. Allocates nothing.
void walk(CONTEXT ctx, ThreadFrames& frames) {
  while (frames.count < kMaxFrames && ctx.Rip != 0) {
    frames.pc[frames.count++] = ctx.Rip;
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(ctx.Rip, &imageBase, nullptr);
    if (!entry) {
      // Only the innermost frame may be a leaf function (its return address on top of the stack); past it, a
      // frame without unwind data means the walk has lost its way.
      if (frames.count != 1 || ctx.Rsp == 0) break;
      // A leaf function has not moved the stack pointer, so Rsp points at the return address.
      // Taking it and adding 8 does what the function's own return would do.
      ctx.Rip = *reinterpret_cast<const DWORD64*>(ctx.Rsp);
      ctx.Rsp += 8;
      continue;
    }
    PVOID handlerData = nullptr;
    DWORD64 establisher = 0;
    // Rewrites ctx to the state of the calling function, which the next round records. Without a
    // handler type no exception handler is looked up.
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, ctx.Rip, entry, &ctx, &handlerData, &establisher, nullptr);
  }
}

std::vector<DWORD> otherThreadsOfProcess() {
  std::vector<DWORD> ids;
  const platform::UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return ids;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentThreadId(), pid = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    // A thread snapshot covers the whole system whatever process id is passed, so the owner is
    // compared here. The calling thread is left out because suspending itself would stop the walk
    // for good.
    if (entry.th32OwnerProcessID == pid && entry.th32ThreadID != self) ids.push_back(entry.th32ThreadID);
  }
  return ids;
}

void cut(std::string& s, size_t maxBytes) {
  if (s.size() > maxBytes) s.resize(maxBytes);
}

}  // namespace

std::string currentThreadTrace(size_t maxBytes) {
  std::array<void*, kMaxFrames> pcs{};
  // Skips one frame, this function's own, so that #0 is the caller.
  const USHORT n = RtlCaptureStackBackTrace(1, static_cast<DWORD>(pcs.size()), pcs.data(), nullptr);
  std::array<DWORD64, kMaxFrames> frames{};
  for (USHORT i = 0; i < n; ++i) frames[i] = reinterpret_cast<DWORD64>(pcs[i]);
  std::string out = "thread " + std::to_string(GetCurrentThreadId()) + ":\n";
  appendFrames(out, frames.data(), n);
  cut(out, maxBytes);
  return out;
}

std::string allThreadStacks(size_t maxBytes) {
  const std::vector<DWORD> ids = otherThreadsOfProcess();
  std::vector<ThreadFrames> threads(ids.size());  // allocated before any thread is stopped
  size_t walked = 0;
  for (const DWORD id : ids) {
    const platform::UniqueKernelHandle thread(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id));
    // A thread that has ended or refuses access is skipped without using up a slot, so the first
    // walked entries of threads are the filled ones.
    if (!thread || SuspendThread(thread.get()) == static_cast<DWORD>(-1)) continue;
    ThreadFrames& frames = threads[walked];
    frames.id = id;
    frames.count = 0;
    CONTEXT ctx{};
    ctx.ContextFlags = CONTEXT_FULL;
    if (GetThreadContext(thread.get(), &ctx)) walk(ctx, frames);
    ResumeThread(thread.get());
    ++walked;
  }
  std::string out;
  for (size_t i = 0; i < walked && out.size() < maxBytes; ++i) {
    out += "thread " + std::to_string(threads[i].id) + ":\n";
    appendFrames(out, threads[i].pc.data(), threads[i].count);
  }
  // The caller's trace gets only the room that is left: with maxBytes 1000 and 900 bytes written,
  // at most 100.
  if (out.size() < maxBytes) out += currentThreadTrace(maxBytes - out.size());
  cut(out, maxBytes);
  return out;
}

}  // namespace app
