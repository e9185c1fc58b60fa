#pragma once
// What the Sort page uses of the Results page beyond pages.h. User-interface thread only.

namespace app {

// A new run replaces the old: the view empties (the next tick or filter fills it from the new run), and
// the Summary page's next refresh recounts.
void resetResultsView();

}  // namespace app
