#pragma once
// The logic's names for the shared error value.

#include "base/error.h"

namespace mx {

using base::Error;
using base::fail;
using base::Result;

}  // namespace mx
