#pragma once
// The provider editor: a small owned, modal window of its own class in which one custom provider is made
// or changed, with its own message loop. Also the message box owned by another window that it uses, and
// the Results page's way to turn a result row into a custom provider through the editor.
//
// Its window class and control ids are in control_ids.h.
//
// User-interface thread only. While the editor is open the main window is disabled and the modal depth
// raised; a quit message that arrives meanwhile closes the editor unsaved and is posted again.

#include <windows.h>

#include <string_view>

#include "mx/rules/classify.h"
#include "mx/rules/providers.h"

namespace app {

struct EditedProvider {
  mx::Provider provider;  // the normalised, edited provider when saved; the one passed in otherwise
  bool saved = false;
};

// Opens the editor ("Add provider" when isNew, else "Edit provider") filled from p and waits until the
// user saves a valid provider, cancels, closes it, or the application quits. Afterwards the focus is on
// returnFocus, the main window's list the editor was opened from (when given).
EditedProvider editProvider(bool isNew, const mx::Provider& p, HWND returnFocus = nullptr);

// A warning box with an OK button owned by owner (the editor's "Give the provider a name ..."); raises the
// modal depth while open.
void msgBoxOwner(HWND owner, std::string_view title, std::string_view text);

// The Results page's "Add custom rule from selected": a draft from the row's class (DraftFromRow) in the
// editor for a new provider; when saved it is appended to the custom providers, the settings are saved,
// the provider lists refreshed and "Added custom provider <name>." logged.
void addCustomRuleFromClass(const mx::Class& c, HWND returnFocus);

// Appends a saved provider to the custom providers with the same steps (used by "Add provider" too).
void addCustomProvider(const mx::Provider& start, HWND returnFocus);

}  // namespace app
