#pragma once
// What a sort's rows say about its input and its lookups: entries, repeated addresses dropped, invalid
// entries, domains and domains without a DNS answer, and the two warnings the Sort page and the command
// line give from them. Pure functions; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mx/export/row.h"
#include "mx/rules/classify.h"

namespace mx {

struct SortCounts {
  int64_t Entries = 0;     // raw entries read from the lists
  int64_t Duplicates = 0;  // repeated addresses dropped
  int64_t Invalid = 0;     // entries that are not addresses
  int64_t Domains = 0;     // distinct domains with rows
  int64_t NoAnswer = 0;    // of those, the ones whose lookup timed out or failed ("Timeout", "DNS Error")
};

// Counts the rows; entries and planned (the rows the run makes when it is not cancelled) give the
// duplicates.
SortCounts CountRows(std::span<const Row> rows, int64_t entries, int64_t planned);

// True for a class whose lookup got no DNS answer.
bool NoDNSAnswer(const Class& c);

// The addresses of the rows whose domain got no DNS answer, in row order: what a retry sorts again.
std::vector<std::string> UnansweredAddresses(std::span<const Row> rows);

// True when more than a fifth of the domains got no answer: the servers are wrong or out of reach, most
// likely, and the rows say so instead of where their mail goes.
bool TooManyUnanswered(const SortCounts& c);

// True when entries were read and not one of them is an address: the wrong column was read, most likely.
bool NoAddressFound(const SortCounts& c);

}  // namespace mx
