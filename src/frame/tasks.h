#pragma once
// Work that crosses threads, with failure capture at every boundary:
// - ui(work) queues work for the user-interface thread and wakes it; drainUI runs what is queued, in order.
// - goSafe(name, work) runs work on a task of its own.
// - guarded(...) is the boundary itself: an exception becomes a "PANIC" block in the start-up log and an
//   error-log record, and the program goes on.
//
// Thread-safety: ui, goSafe and guarded may be called from any thread; drainUI only on the user-interface
// thread. The queue's mutex is held only to append or to take the whole list, so a work item may call ui.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace frame {

inline constexpr size_t kTraceBytes = 16384;

// The platform's capture of the calling thread's stack (at most maxBytes); empty until one is set.
void setTraceCapture(std::function<std::string(size_t maxBytes)> capture);
std::string captureTrace();

// The text of the exception being handled: what() of a std::exception, else a fixed text.
// REQUIRES: called inside a catch block.
std::string currentFailureText();

// Runs work. When it throws, writes "PANIC <label>: <failure>\n<trace>" to the start-up log, reports code
// with the context and returns the code recorded; nullopt when work returned normally.
std::optional<std::string> guarded(std::string_view label, std::string_view code, std::string_view context,
                                   const std::function<void()>& work);

// Appends work to the user-interface queue, then (outside the lock) calls the wake function, which posts
// WM_APP + 1 to the main window. Never waits. Work queued before a wake function is set stays queued.
void ui(std::function<void()> work);
void setUIWake(std::function<void()> wake);  // set once, on the user-interface thread

// Takes the whole queue and runs each item inside its own failure capture ("PANIC ui closure", TW-E901,
// context "ui"); items queued meanwhile wait for the next drain.
void drainUI();

// Starts work on a new task and returns at once. A failure is captured as "PANIC <name>", TW-E902 with the
// name as context, and the recorded code is handed to the failure notice on the user-interface thread.
void goSafe(std::string name, std::function<void()> work);
// What the user sees of a failed task (the window shows a message box); set once before tasks start.
void setTaskFailureNotice(std::function<void(const std::string& code)> notice);

}  // namespace frame
