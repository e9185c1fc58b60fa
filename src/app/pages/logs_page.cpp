// The Logs page: the application log in a read-only text box.
#include "app/pages/pages.h"

namespace app {

void createLogsPage() {}
void layoutLogs(int, int, int) {}
void refreshLogs(bool) {}

}  // namespace app
