/*
 * Chooses the icon and composes the text of error boxes, and words the damaged-settings notice for
 * a box and for the log. Both errorBoxText overloads end in withReason, which masks, shortens and
 * appends the reason. The settings texts do not pass through it, so their paths appear unmasked
 * and uncut.
 */
#include "app/model/message_boxes.h"

#include <algorithm>

#include "apperr/apperr.h"
#include "mx/error_codes.h"
#include "mx/text/utf8.h"

namespace app {

namespace {

// Enough for an operating system's message or a few import problems; a box taller than the screen helps
// nobody, and the whole reason is in error.log.
constexpr size_t kMaxReasonBytes = 600;

// Steps over whole characters and stops before the one that would pass maxBytes. With a limit of
// 600, a three-byte character starting at byte 599 would end at 602, so the text is cut at 599.
// The ellipsis is added on top of the limit.
std::string cutAtCharacter(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = end + mx::decodeRune(text, end).len;
    if (next > maxBytes) break;
    end = next;
  }
  text.resize(end);
  return text + "\u2026";
}

std::string withReason(std::string text, std::string_view reason) {
  if (reason.empty()) return text;
  // Masking comes before cutting, since a cut could split a part that Mask would otherwise
  // recognise.
  return text + "\n\n" + cutAtCharacter(apperr::Mask(reason), kMaxReasonBytes);
}

}  // namespace

BoxIcon iconForCode(std::string_view code) {
  constexpr std::string_view kAskFirst[] = {mx::kSortRunning, mx::kNothingToSort, mx::kNothingToExport,
                                            mx::kNoDomainGiven};
  return std::ranges::find(kAskFirst, code) != std::end(kAskFirst) ? BoxIcon::Warning : BoxIcon::Error;
}

std::string errorBoxText(std::string_view code, std::string_view reason) {
  return withReason(apperr::UserText(code), reason);
}

std::string errorBoxText(std::string_view code, std::string_view sentence, std::string_view reason) {
  return withReason(std::string(sentence) + " (Error code " + std::string(code) + ")", reason);
}

std::string damagedSettingsNotice(std::string_view settingsFile, std::string_view keptCopy) {
  std::string text =
      "The settings file could not be read, so Tarnwick started with the default settings and no "
      "custom providers.\n\n";
  text += settingsFile;
  // keptCopy is appended in both cases, so the sentence for an empty one must be complete by
  // itself, while the other ends ready for the path.
  text += keptCopy.empty() ? "\n\nA copy of the damaged file could not be kept; it is replaced the next time the "
                             "settings are saved."
                           : "\n\nThe damaged file was kept as:\n";
  text += keptCopy;
  return text;
}

std::string damagedSettingsLogLine(std::string_view settingsFile, std::string_view keptCopy) {
  std::string line = "The settings file ";
  line += settingsFile;
  line += " could not be read; started with the default settings. ";
  line += keptCopy.empty() ? "No copy of it could be kept." : "The damaged file was kept as ";
  line += keptCopy;
  if (!keptCopy.empty()) line += '.';
  return line;
}

}  // namespace app
