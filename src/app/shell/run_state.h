#pragma once
// The application's sort: the run started last (kept after it ends), whether a sort is running, and the
// folder of the latest run or export. The Sort page sets them; the main window and the other pages read
// them. Every function is safe on any thread; the run and the folder sit behind one mutex, the running
// flag is atomic.

#include <memory>
#include <string>

namespace mx {
class Run;
}

namespace app {

// The run started last; null before the first sort.
std::shared_ptr<mx::Run> currentRun();
void setCurrentRun(std::shared_ptr<mx::Run> run);

// True from the moment a sort is asked for until its task has ended.
bool sortRunning();
void setSortRunning(bool running);

// The folder of the latest run, or of the latest export; empty when none.
std::string lastResultsFolder();
void setLastResultsFolder(std::string folder);

}  // namespace app
