#pragma once
// The application's error codes ("TW-E" and three digits) by meaning. Every code that is raised, handed on
// or compared is one of these names, and apperr's table of sections and user texts is built from them, so
// a misspelt code does not compile (a misspelt text would have been recorded as TW-E901).
//
// Constants only, below every layer that raises a code: the logic's own results carry them, and the
// frame and both programs include them from here. Character arrays rather than string views, so that a
// code goes wherever the callers keep one (std::string fields, views, texts).

namespace mx {

// Start-up
inline constexpr char kStartFailed[] = "TW-E102";       // also a stalled user-interface thread
inline constexpr char kAlreadyRunning[] = "TW-E103";    // a second instance
inline constexpr char kDataFolderFailed[] = "TW-E105";  // the data folder could not be made

// The data service
inline constexpr char kNetworkTimeout[] = "TW-E301";
inline constexpr char kNetworkFailed[] = "TW-E302";
inline constexpr char kReplyUnusable[] = "TW-E303";

// Files
inline constexpr char kListUnreadable[] = "TW-E401";       // the email list could not be opened or read
inline constexpr char kOldExcelFile[] = "TW-E402";         // a ".xls" list
inline constexpr char kResultsFolderFailed[] = "TW-E403";  // the results folder could not be made or written
inline constexpr char kFolderNotOpened[] = "TW-E404";      // the shell could not open a folder
inline constexpr char kSettingsFailed[] = "TW-E405";       // settings (or the provider cache) not read or saved
inline constexpr char kBadProviderList[] = "TW-E406";      // a provider import without a usable entry
inline constexpr char kExportFailed[] = "TW-E407";         // an export or a result file could not be written

// Sorting
inline constexpr char kSortRunning[] = "TW-E501";
inline constexpr char kNothingToSort[] = "TW-E502";
inline constexpr char kSortFailed[] = "TW-E503";
inline constexpr char kNothingToExport[] = "TW-E504";

// DNS
inline constexpr char kDNSTimeout[] = "TW-E601";
inline constexpr char kDNSFailed[] = "TW-E602";
inline constexpr char kNoDomainGiven[] = "TW-E603";

// Unexpected failures
inline constexpr char kUnexpected[] = "TW-E901";  // also the code of every code not in the table
inline constexpr char kTaskFailed[] = "TW-E902";  // a failure on a background task or a domain's lookup

}  // namespace mx
