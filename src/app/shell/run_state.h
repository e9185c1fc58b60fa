#pragma once
// The application's sort: the run started last (kept after it ends) or the earlier run opened since,
// whether a sort is running, and the folder of the latest run or export. The Sort page and "Open run…" of
// the Results page set them; the main window and the other pages read them. Every function is safe on any
// thread; the run, the folder it was opened from, a cancel asked for early and the last folder sit behind
// one mutex, the running flag is atomic.

#include <memory>
#include <string>

namespace mx {
class Run;
}

namespace app {

// The run whose progress and results the window shows: the one started last, kept after it ends, or the
// earlier run opened since. Null before either, and from a Start until its sort publishes its run (nothing
// of the run before is shown, paused or cancelled meanwhile); a sort that fails to begin leaves the one
// before current again.
std::shared_ptr<mx::Run> currentRun();
// Publishes a run; a cancel asked for since the running sort's Start reaches it here. openedFrom is the run
// folder an earlier run was read back from; empty for a sort started here.
void setCurrentRun(std::shared_ptr<mx::Run> run, std::string openedFrom = {});
// The folder the current run was read back from; empty when it is a sort started here (or there is none).
std::string openedRunFolder();

// True from the moment a sort is asked for until its task has ended.
bool sortRunning();
void setSortRunning(bool running);

// Cancels the running sort: its run, or, right after Start, the run it is about to publish. Does nothing
// when no sort runs.
void cancelSort();

// The folder of the latest run, or of the latest export; empty when none.
std::string lastResultsFolder();
void setLastResultsFolder(std::string folder);

}  // namespace app
