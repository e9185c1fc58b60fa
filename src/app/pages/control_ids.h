#pragma once
// The window classes and control identifiers of the window program: the frame's tab buttons and theme
// chooser, every page's controls and the labels that the window tests read, and the provider editor's
// controls. The pages, the main window and the window tests (tests/ui) all take them from here. Every id
// but the editor's names a direct child of the main window; the editor's are children of its own window.
// Commands are routed by the current page, not by id, so each page's handler ignores the ids of others.

namespace app {

inline constexpr wchar_t kMainWindowClass[] = L"VellimoreTarnwick";
inline constexpr wchar_t kEditorClass[] = L"VellimoreTarnwickProvider";

namespace ids {

// The frame: the tab button of page i is kFirstTab + i (page_host.h numbers the pages).
inline constexpr int kFirstTab = 1000;
inline constexpr int kSortTab = 1000, kResultsTab = 1001, kSummaryTab = 1002, kProvidersTab = 1003, kLogsTab = 1004,
                     kSettingsTab = 1005, kAboutTab = 1006;
inline constexpr int kThemeChooser = 1010;

// Sort page.
inline constexpr int kOpenFile = 1101, kClearFile = 1102, kColumnBox = 1103, kSheetBox = 1104, kPasteBox = 1105,
                     kClearInput = 1106, kChooseFolder = 1107, kDefaultFolder = 1108, kStart = 1109, kPause = 1110,
                     kCancel = 1111, kSortOpenResults = 1112, kLiveTable = 1113;
inline constexpr int kFileLabel = 1114, kStatusLine = 1115;
inline constexpr int kAnnotateCopies = 1116, kResumeLine = 1117, kResumeRun = 1118, kDismissResume = 1119;

// Results page.
inline constexpr int kSearch = 1201, kProviderFilter = 1202, kClassFilter = 1203, kExportAll = 1204,
                     kResultsOpenResults = 1205, kAddRule = 1206, kCopySelected = 1207, kResultsList = 1208;
inline constexpr int kCountLine = 1210, kResultsReport = 1212;
inline constexpr int kOpenRun = 1214, kRetryFailed = 1215;

// Summary page.
inline constexpr int kSummaryList = 1209;
inline constexpr int kSummaryHeader = 1211;
inline constexpr int kSummaryChart = 1213;

// Providers page.
inline constexpr int kDomainInput = 1301, kLookUp = 1302, kAddProvider = 1303, kEditProvider = 1304,
                     kDeleteProvider = 1305, kToggleCustom = 1306, kImport = 1307, kImportReplace = 1308,
                     kExport = 1309, kToggleBuiltin = 1310, kCustomList = 1311, kBuiltinList = 1312;
inline constexpr int kTestOutput = 1313, kBuiltinLabel = 1314, kCustomLabel = 1315;

// Settings page.
inline constexpr int kDNSMode = 1401, kServers = 1402, kTimeout = 1403, kRetries = 1404, kWorkers = 1405,
                     kFallbackA = 1406, kDedupe = 1407, kSaveSettings = 1408;

// Logs and About pages.
inline constexpr int kLogsBox = 1409;
inline constexpr int kAboutText = 1410;

// The provider editor.
inline constexpr int kEditorSave = 2102, kEditorCancel = 2103;
inline constexpr int kEditorName = 2104, kEditorCategory = 2105, kEditorColor = 2106, kEditorEnabled = 2107,
                     kEditorDomains = 2108, kEditorMX = 2109;

}  // namespace ids

}  // namespace app
