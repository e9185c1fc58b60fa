#pragma once
// What the window's message boxes say and which icon they carry: an error code's box with the reason
// behind it, and the notice of a damaged settings file. Pure functions; any thread.

#include <string>
#include <string_view>

namespace app {

enum class BoxIcon { Error, Warning };

// A warning for the codes that only ask the user to do something first (a sort is already running,
// nothing to sort or export yet, no domain typed); an error for every other code.
BoxIcon iconForCode(std::string_view code);

// The code's sentence (UserText) and, when a reason is given, the reason masked as the error log masks
// it, on a paragraph of its own below; a reason too long for a box is cut at a character with "…".
std::string errorBoxText(std::string_view code, std::string_view reason);
// The same with a sentence of the caller's in place of the code's, where the code's names another thing
// ("The provider file could not be read." for TW-E401, whose sentence is about the email list).
std::string errorBoxText(std::string_view code, std::string_view sentence, std::string_view reason);

// The start-up notice of a settings file that could not be read: the defaults are in use, and where the
// damaged file was kept (keptCopy), or that it could not be kept (keptCopy empty).
std::string damagedSettingsNotice(std::string_view settingsFile, std::string_view keptCopy);
// The same on one line, for the application log.
std::string damagedSettingsLogLine(std::string_view settingsFile, std::string_view keptCopy);

}  // namespace app
