#pragma once
// What the other pages use of the Sort page beyond pages.h: opening the last results folder, and starting
// a sort of given entries.

#include <string>
#include <vector>

namespace app {

// Opens the last results folder (its "providers" subfolder when there is one) in the shell; without one
// the results root, made first when missing. Failures are reported and shown (TW-E403, TW-E404).
// User-interface thread only.
void openResultsFolder();

// Starts a sort of the entries as "Start Sorting" does with the page's input: the current settings, the
// Sort page's progress, the Results and Summary pages following the new run. Refused with TW-E501 while a
// sort runs and TW-E502 without entries. User-interface thread only.
void startSortOf(std::vector<std::string> entries);

}  // namespace app
