// The Results page: the filtered list of result rows, search, export and copy.
#include "app/pages/pages.h"

namespace app {

void createResultsPage() {}
void layoutResults(int, int, int) {}
void onResultsCommand(int, int) {}
void requestFilter(bool) {}
void refreshProviderFilter() {}
void tickResults() {}

}  // namespace app
