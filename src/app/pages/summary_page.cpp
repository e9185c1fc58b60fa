// The Summary page: addresses per provider group of the current run.
#include "app/pages/pages.h"

namespace app {

void createSummaryPage() {}
void layoutSummary(int, int, int) {}
void refreshSummary(bool) {}

}  // namespace app
