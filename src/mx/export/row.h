#pragma once
// One output line of a sorting run. Rows are copied freely; the Class they point to is immutable and shared by every
// row of one domain (and by every invalid entry), so any number of threads may read it.

#include <string>

#include "mx/rules/classify.h"

namespace mx {

struct Row {
  std::string Email;  // the normalised address; for an invalid entry the trimmed raw text
  ClassRef C;         // never changed once made; null is read as an empty Class
};

}  // namespace mx
