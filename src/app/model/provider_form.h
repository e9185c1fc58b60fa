#pragma once
// The provider editor's rules: the fields it shows for a provider, and the provider it gives back when
// the user saves (trimmed, patterns read from their one-per-line text, then normalised alone), or none
// when the input does not make a usable provider.
//
// Pure functions apart from NewCustomProvider (a new random identifier); any thread.

#include <optional>
#include <string>
#include <string_view>

#include "mx/rules/providers.h"

namespace app {

inline constexpr std::string_view kEditorDomainDefault = "exact";
inline constexpr std::string_view kEditorMXDefault = "ends-with";
inline constexpr std::string_view kEditorInvalidText =
    "Give the provider a name and at least one domain or MX pattern.";

// The contents of the editor's controls.
struct ProviderForm {
  std::string name;
  int categoryIndex = -1;  // row of the category list (categories() order); -1 for none
  std::string color;
  bool enabled = true;
  std::string domains;  // one pattern per line, CR LF between lines
  std::string mx;
};

// What the editor shows: the category's row (the first row when the category is not in the table), the
// box checked unless Enabled is false, domain lines with default "exact", MX lines with "ends-with".
ProviderForm ProviderFormFor(const mx::Provider& p);

// The edited provider built on base (identifier kept), normalised alone; none when its name is empty,
// the normaliser refused it, or no domain or MX pattern is left. An unselected category keeps base's.
std::optional<mx::Provider> ProviderFromForm(const mx::Provider& base, const ProviderForm& form);

// "Add provider" starts from: a new identifier, no name, "self-hosted", "#d6ff4a", enabled, no patterns.
mx::Provider NewCustomProvider();

}  // namespace app
