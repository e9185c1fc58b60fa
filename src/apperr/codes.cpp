/*
 * Holds the table of error codes and finds rows in it by a linear search on the exact code.
 * UserText builds on lookup and falls back to the kUnexpected row, so a caller gets a sentence
 * even for a code nobody listed.
 */
#include "apperr/apperr.h"

namespace apperr {

namespace {

// The first match wins, so a code must stand here once; the order of rows is otherwise free. The
// TW-E901 row must stay: the fallback for unknown codes dereferences its lookup without a further
// null check.
constexpr CodeInfo kCodes[] = {
    {"TW-E102", "Startup", "The app could not start properly. Please close it and open it again."},
    {"TW-E103", "Startup", "Tarnwick is already running. Use the open window, or close it first."},
    {"TW-E105", "Startup", "The app could not prepare its data folder. Please restart the app."},
    {"TW-E301", "Network", "The request timed out. Please check your internet connection and try again."},
    {"TW-E302", "Network", "A network error occurred. Please check your internet connection and try again."},
    {"TW-E303", "Network", "The server could not complete the request. Please try again later."},
    {"TW-E401", "Files", "The email list could not be opened or read."},
    {"TW-E402", "Files", "Old Excel .xls files are not supported. Save the list as .xlsx or .csv and try again."},
    {"TW-E403", "Files", "The results folder could not be created or written to."},
    {"TW-E404", "Files", "The folder could not be opened."},
    {"TW-E405", "Files", "Settings could not be read or saved."},
    {"TW-E406", "Files", "That file is not a valid provider list (JSON)."},
    {"TW-E407", "Files", "The export could not be written."},
    {"TW-E501", "Run", "A sort is already running."},
    {"TW-E502", "Run", "No email addresses to sort. Open a file or paste addresses first."},
    {"TW-E503", "Run", "The sort hit an unexpected error. Results saved so far are kept."},
    {"TW-E504", "Run", "Nothing to export yet. Run a sort first."},
    {"TW-E601", "DNS", "The DNS lookup timed out."},
    {"TW-E602", "DNS", "The DNS lookup failed."},
    {"TW-E603", "DNS", "Enter a domain or an email address."},
    {"TW-E901", "Unexpected", "Something unexpected went wrong in the app."},
    {"TW-E902", "Unexpected", "Something unexpected went wrong in the background."},
};

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and needs no
// release.
const CodeInfo* lookup(std::string_view code) {
  for (const CodeInfo& c : kCodes)
    if (c.code == code) return &c;
  return nullptr;
}

std::string UserText(std::string_view code) {
  const CodeInfo* info = lookup(code);
  if (info == nullptr) info = lookup(kUnexpected);
  std::string out(info->userText);
  out += " (Error code ";
  // Takes the code from the row, not from the argument: "TW-E999" ends in "(Error code TW-E901)".
  out += info->code;
  out += ')';
  return out;
}

}  // namespace apperr
