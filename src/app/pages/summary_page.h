#pragma once
// What the Results page uses of the Summary page beyond pages.h. User-interface thread only.

namespace app {

// The next refresh is never skipped as unchanged (a new run has started).
void forgetSummaryCount();

}  // namespace app
