#pragma once
// What the other pages use of the Sort page beyond pages.h: the last results folder and opening it.

#include <string>

namespace app {

// The folder of the latest run, or of the latest export; empty when none. Any thread.
std::string lastResultsFolder();
void setLastResultsFolder(std::string folder);

// Opens the last results folder (its "providers" subfolder when there is one) in the shell; without one
// the results root, made first when missing. Failures are reported and shown (TW-E403, TW-E404).
// User-interface thread only.
void openResultsFolder();

}  // namespace app
