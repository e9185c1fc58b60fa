#pragma once
// Names of an export: export groups, file names made safe on every platform and the short notes
// shown for classifications. Pure functions, safe on any thread.

#include <string>
#include <string_view>

#include "mx/rules/classify.h"

namespace mx {

// A provider name made safe as a file name on every platform (never empty, never a device name).
std::string SafeFilename(std::string_view name);
// The file name (without extension) of a row's group: fixed keys for the DNS outcomes, else the safe
// provider name, with "_" in front when it is an outcome's key but for letter case ("_Timeout").
std::string ExportGroupKey(const Class& c);
// The short text shown for a classification ("Hosted mail", "Domain not found", ...); empty if unknown.
std::string_view Note(std::string_view classification);

}  // namespace mx
