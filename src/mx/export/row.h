#pragma once
// One output line of a sorting run. Rows are copied freely; the Class they point to is immutable and shared by every
// row of one domain (and by every invalid entry), so any number of threads may read it. A run keeps a row per
// address, so the address is a packed text (see packed_text.h): in the run's row list it is lent from the list's
// text blocks, and a copy of the row owns its own.

#include "mx/rules/classify.h"
#include "mx/text/packed_text.h"

namespace mx {

struct Row {
  PackedText Email;  // the normalised address; for an invalid entry the trimmed raw text
  ClassRef C;        // never changed once made; null is read as an empty Class
};

}  // namespace mx
