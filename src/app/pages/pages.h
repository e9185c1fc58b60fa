#pragma once
// What the main window calls of its seven pages. Each page keeps its own controls and view state in its
// own file and appends every control it creates to its page's list (pageControls). The main window calls:
// - the create functions once, in page order, while the window is built;
// - a layout function with the client width and height and the top of the content area when its page is
//   current and the window is laid out;
// - the command handler of the current page for every WM_COMMAND of an id that is not the frame's;
// - the refresh functions when a page becomes current, on the progress timer and after creation.
// User-interface thread only.

#include <string>
#include <string_view>

#include "mx/input/parse.h"

namespace app {

// Sort (sort_page.cpp)
void createSortPage();
void layoutSort(int width, int height, int top);
void onSortCommand(int id, int notification);
void updateRunProgress();  // every tick of timer 2
void refreshOutputLabel();
void setStatus(std::string_view text);
// Loads a list file in the background; without a choice the reader guesses the column, on the first sheet.
void loadFile(const std::string& path, const mx::ListChoice& choice = {});

// Results (results_page.cpp)
void createResultsPage();
void layoutResults(int width, int height, int top);
void onResultsCommand(int id, int notification);
void requestFilter(bool force);
void refreshProviderFilter();
void tickResults();  // every tick of timer 2 while the page is current

// Summary (summary_page.cpp)
void createSummaryPage();
void layoutSummary(int width, int height, int top);
void refreshSummary(bool force);

// Providers (providers_page.cpp)
void createProvidersPage();
void layoutProviders(int width, int height, int top);
void onProvidersCommand(int id, int notification);
void refreshProviderLists();

// Logs (logs_page.cpp)
void createLogsPage();
void layoutLogs(int width, int height, int top);
void refreshLogs(bool force);

// Settings (settings_page.cpp)
void createSettingsPage();
void layoutSettings(int width, int height, int top);
void onSettingsCommand(int id, int notification);
void fillSettings();

// About (about_page.cpp)
void createAboutPage();
void layoutAbout(int width, int height, int top);
void refreshAbout();

}  // namespace app
