#pragma once
// Names of an export: export groups, file names made safe on every platform and the short notes
// shown for classifications. Pure functions, safe on any thread, and a cache of group keys.

#include <string>
#include <string_view>
#include <vector>

#include "mx/rules/classify.h"

namespace mx {

// A provider name made safe as a file name on every platform (never empty, never a device name).
std::string SafeFilename(std::string_view name);
// The file name (without extension) of a row's group: fixed keys for the DNS outcomes, else the safe
// provider name, with "_" in front when it is an outcome's key but for letter case ("_Timeout").
std::string ExportGroupKey(const Class& c);

// ExportGroupKey of many classes. The key follows from a class's label and provider alone, and the records
// of one provider share the texts of its rule, so a key made once serves every record with the same two
// texts (compared by address). Records with texts of their own are few; past kKeysKept they are simply not
// kept. REQUIRES: every class passed outlives the cache. Not thread-safe: one per thread.
class GroupKeys {
 public:
  // c's key, valid until the next call.
  std::string_view operator()(const Class& c);

 private:
  static constexpr size_t kKeysKept = 64;
  struct known {
    const char* label;
    const char* provider;
    std::string key;
  };
  std::vector<known> known_;
  std::string last_;
};
// The short text shown for a classification ("Hosted mail", "Domain not found", ...); empty if unknown.
std::string_view Note(std::string_view classification);

}  // namespace mx
