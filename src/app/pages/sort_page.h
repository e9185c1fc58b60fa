#pragma once
// What the other pages use of the Sort page beyond pages.h: opening the last results folder.

namespace app {

// Opens the last results folder (its "providers" subfolder when there is one) in the shell; without one
// the results root, made first when missing. Failures are reported and shown (TW-E403, TW-E404).
// User-interface thread only.
void openResultsFolder();

}  // namespace app
