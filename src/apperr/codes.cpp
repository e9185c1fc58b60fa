/*
 * Keeps the fixed table that ties each error code to its section and user sentence, and answers
 * queries on it. The table is a compile-time constant, so reading it needs no lock. Message boxes
 * get their text here, and the error log uses the same lookup for its sections.
 */
#include "apperr/apperr.h"

#include <algorithm>
#include <iterator>

namespace apperr {

namespace {

// In ascending order of code, each code once.
constexpr CodeInfo kCodes[] = {
    {mx::kStartFailed, "Startup", "The app could not start properly. Please close it and open it again."},
    {mx::kAlreadyRunning, "Startup", "Tarnwick is already running. Use the open window, or close it first."},
    {mx::kDataFolderFailed, "Startup", "The app could not prepare its data folder. Please restart the app."},
    {mx::kNetworkTimeout, "Network", "The request timed out. Please check your internet connection and try again."},
    {mx::kNetworkFailed, "Network", "A network error occurred. Please check your internet connection and try again."},
    {mx::kReplyUnusable, "Network", "The server could not complete the request. Please try again later."},
    {mx::kListUnreadable, "Files", "The email list could not be opened or read."},
    {mx::kOldExcelFile, "Files",
     "Old Excel .xls files are not supported. Save the list as .xlsx or .csv and try again."},
    {mx::kResultsFolderFailed, "Files", "The results folder could not be created or written to."},
    {mx::kFolderNotOpened, "Files", "The folder could not be opened."},
    {mx::kSettingsFailed, "Files", "Settings could not be read or saved."},
    {mx::kBadProviderList, "Files", "That file is not a valid provider list (JSON)."},
    {mx::kExportFailed, "Files", "The export could not be written."},
    {mx::kSortRunning, "Run", "A sort is already running."},
    {mx::kNothingToSort, "Run", "No email addresses to sort. Open a file or paste addresses first."},
    {mx::kSortFailed, "Run", "The sort hit an unexpected error. Results saved so far are kept."},
    {mx::kNothingToExport, "Run", "Nothing to export yet. Run a sort first."},
    {mx::kDNSTimeout, "DNS", "The DNS lookup timed out."},
    {mx::kDNSFailed, "DNS", "The DNS lookup failed."},
    {mx::kNoDomainGiven, "DNS", "Enter a domain or an email address."},
    {mx::kUnexpected, "Unexpected", "Something unexpected went wrong in the app."},
    {mx::kTaskFailed, "Unexpected", "Something unexpected went wrong in the background."},
};
// Searches for a neighbouring pair whose left code is greater than or equal to the right one;
// finding none proves the order is strictly ascending. A repeated code counts as equal, so a
// duplicate stops the build just as a misplaced row does.
static_assert(std::ranges::adjacent_find(kCodes, std::ranges::greater_equal(), &CodeInfo::code) == std::end(kCodes));

}  // namespace

// Exact, case-sensitive match by linear scan. The pointer leads into the static table, so it stays
// valid for the life of the process and the caller must not free it.
const CodeInfo* lookup(std::string_view code) {
  for (const CodeInfo& c : kCodes)
    if (c.code == code) return &c;
  return nullptr;
}

std::string UserText(std::string_view code) {
  const CodeInfo* info = lookup(code);
  // The row for kUnexpected must stay in the table: this second result is used without a null
  // check, here and in Report.
  if (info == nullptr) info = lookup(mx::kUnexpected);
  std::string out(info->userText);
  out += " (Error code ";
  // Takes the row's code, not the argument, so an unknown code shows the same code that Report
  // writes to the log.
  out += info->code;
  out += ')';
  return out;
}

}  // namespace apperr
