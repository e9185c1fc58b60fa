#pragma once
// The application's sort: the run started last (kept after it ends) or the earlier run opened since,
// whether a sort is running, and the folder of the latest run or export. The Sort page and "Open run…" of
// the Results page set them; the main window and the other pages read them. Every function is safe on any
// thread; the run, the folder it was opened from and the last folder sit behind one mutex, the running flag
// is atomic.

#include <memory>
#include <string>

namespace mx {
class Run;
}

namespace app {

// The run started last, or the earlier run opened since; null before either.
std::shared_ptr<mx::Run> currentRun();
// openedFrom is the run folder an earlier run was read back from; empty for a sort started here.
void setCurrentRun(std::shared_ptr<mx::Run> run, std::string openedFrom = {});
// The folder the current run was read back from; empty when it is a sort started here (or there is none).
std::string openedRunFolder();

// True from the moment a sort is asked for until its task has ended.
bool sortRunning();
void setSortRunning(bool running);

// The folder of the latest run, or of the latest export; empty when none.
std::string lastResultsFolder();
void setLastResultsFolder(std::string folder);

}  // namespace app
