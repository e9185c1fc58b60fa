#include "app/shell/run_blocking.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "apperr/apperr.h"
#include "frame/startup_log.h"
#include "frame/tasks.h"
#include "platform/winhandles.h"

namespace app {

namespace {

// The queue with room for one text, and an event that wakes the waiting thread when it is filled.
struct OneResult {
  std::mutex mu;
  std::optional<std::string> text;  // guarded by mu
  platform::UniqueKernelHandle filled{CreateEventW(nullptr, FALSE, FALSE, nullptr)};

  void put(std::string t) {
    {
      const std::lock_guard lock(mu);
      text = std::move(t);
    }
    SetEvent(filled.get());
  }
  std::optional<std::string> take() {
    const std::lock_guard lock(mu);
    return std::exchange(text, std::nullopt);
  }
};

}  // namespace

std::string runBlocking(std::function<std::string()> work) {
  auto result = std::make_shared<OneResult>();
  std::thread([result, work = std::move(work)] {
    std::string text;
    try {
      text = work();
    } catch (...) {
      const std::string failure = frame::currentFailureText();
      frame::slog("panic in background task: " + failure);
      text = apperr::Report(mx::kTaskFailed, failure, "runBlocking");
    }
    result->put(std::move(text));
  }).detach();

  std::optional<int> quitCode;
  for (;;) {
    if (auto text = result->take()) {
      if (quitCode) PostQuitMessage(*quitCode);
      return std::move(*text);
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      frame::beat();
      if (msg.message == WM_QUIT) {
        quitCode = static_cast<int>(msg.wParam);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    frame::beat();
    const HANDLE filled = result->filled.get();
    MsgWaitForMultipleObjectsEx(filled ? 1 : 0, filled ? &filled : nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

}  // namespace app
