#pragma once
// A failure that a page records in the error log (apperr::Report) once it is back on the window's thread.

#include <string>

namespace app {

struct PendingReport {
  std::string code, detail, context;
};

}  // namespace app
