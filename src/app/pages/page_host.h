#pragma once
// What a page needs of the main window that hosts it: the pages and their control lists, the instance
// the controls are made with, the message boxes, the settings save and the Results search box's timer.
// The main window implements these (main_window.cpp); the pages include this header, never the window's.
// User-interface thread only.

#include <windows.h>

#include <string_view>
#include <vector>

#include "mx/config/settings.h"

namespace app {

enum class Page { Sort, Results, Summary, Providers, Logs, Settings, About };
inline constexpr int kPageCount = 7;

// The one-shot delay of the Results search box: set on the main window, whose WM_TIMER then asks the
// Results page for a new filter.
inline constexpr UINT_PTR kFilterTimer = 3;

// The controls of a page; its create function appends every control it makes. The window shows the
// current page's and hides the others.
std::vector<HWND>& pageControls(Page page);

HINSTANCE appInstance();

// A message box owned by the main window while it exists; raises the modal depth while open. Returns the
// button pressed.
int msgBoxFlags(std::string_view title, std::string_view text, UINT flags);
// The box "Tarnwick" of an error code: its sentence (UserText) with the reason that Report recorded, when
// given, below it; the error icon, or the warning icon for a code that asks the user to do something first.
void showError(std::string_view code, std::string_view reason = {});

// Saves the settings record (normalised on success). On failure reports TW-E405, shows it and returns false;
// the record in memory keeps the caller's values.
bool saveSettings();
// Saves next and makes it the record in memory (normalised). On failure reports TW-E405, shows it and
// returns false; the record in memory stays as it was.
bool saveSettingsAs(const mx::Settings& next);

}  // namespace app
