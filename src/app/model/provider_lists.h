#pragma once
// The Providers page's lists and the changes its buttons make to the settings record: the cell texts of
// the custom and the built-in list, the built-in label, switching providers on and off, the delete
// question.
//
// Pure functions; the page calls them on the user-interface thread with the settings record it holds.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/rules/providers.h"

namespace app {

inline constexpr std::string_view kSelectCustomFirst = "Select a custom provider first.";

// Columns "Name", "Category", "Domain rules", "MX rules", "Enabled"; a row or column out of range gives "".
std::string customCell(std::span<const mx::Provider> custom, int row, int col);
// Columns "Name", "Category", "MX patterns", "Domains", "Enabled" ("No" for a numeric identifier that is
// in disabled); a row or column out of range gives "".
std::string builtinCell(std::span<const mx::Provider> builtin, std::span<const double> disabled, int row, int col);

// "Built-in providers — 12 (built-in list)", or the phrase for a list from the data service.
std::string builtinLabel(size_t count, std::string_view source);

// Inverts Enabled (absent counts as enabled).
void toggleCustom(mx::Provider& p);
// Switches a built-in provider with a numeric identifier off (appends it) or on (removes every copy).
// A provider with a text identifier cannot be switched: false, nothing changed.
bool toggleBuiltin(std::vector<double>& disabled, const mx::Provider& p);

// Delete custom provider "name"?
std::string deleteQuestion(std::string_view name);
// Added custom provider name.
std::string addedMessage(std::string_view name);

}  // namespace app
