/*
 * Gives the cell texts of the custom and built-in provider tables, their label and messages, and
 * the on/off toggles. The two kinds keep their state differently: a custom provider in its own
 * Enabled field, a built-in one by having its numeric ID in a separate list of disabled IDs.
 * builtinCell reads that list and toggleBuiltin changes it.
 */
#include "app/model/provider_lists.h"

#include <algorithm>

#include "mx/rules/custom.h"

namespace app {

namespace {

const mx::Provider* rowAt(std::span<const mx::Provider> list, int row) {
  // The negative test must come first, since the cast would turn -1 into a huge index. The cell
  // functions show null as an empty text.
  if (row < 0 || static_cast<size_t>(row) >= list.size()) return nullptr;
  return &list[static_cast<size_t>(row)];
}

bool isDisabled(std::span<const double> disabled, const mx::Provider& p) {
  if (!p.ID.IsNum) return false;
  return std::find(disabled.begin(), disabled.end(), p.ID.Num) != disabled.end();
}

}  // namespace

std::string customCell(std::span<const mx::Provider> custom, int row, int col) {
  const mx::Provider* p = rowAt(custom, row);
  if (!p) return {};
  switch (col) {
    case 0:
      return p->Name;
    case 1:
      return mx::catLabel(p->Category);
    case 2:
      return std::to_string(p->Domains.size());
    case 3:
      return std::to_string(p->MXPatterns.size());
    case 4:
      return p->Enabled.value_or(true) ? "Yes" : "No";
    default:
      return {};
  }
}

std::string builtinCell(std::span<const mx::Provider> builtin, std::span<const double> disabled, int row, int col) {
  const mx::Provider* p = rowAt(builtin, row);
  if (!p) return {};
  switch (col) {
    case 0:
      return p->Name;
    case 1:
      return mx::catLabel(p->Category);
    // Columns 2 and 3 are the other way round from customCell: MX patterns first, then domains.
    case 2:
      return std::to_string(p->MXPatterns.size());
    case 3:
      return std::to_string(p->Domains.size());
    case 4:
      return isDisabled(disabled, *p) ? "No" : "Yes";
    default:
      return {};
  }
}

std::string builtinLabel(size_t count, std::string_view source) {
  std::string from = source == "server-cache" ? "latest list from the Tarnwick server" : "built-in list";
  return "Built-in providers \u2014 " + std::to_string(count) + " (" + from + ")";
}

void toggleCustom(mx::Provider& p) {
  // An unset Enabled counts as on, so the first toggle stores false.
  p.Enabled = !p.Enabled.value_or(true);
}

bool toggleBuiltin(std::vector<double>& disabled, const mx::Provider& p) {
  // Disabling works by number only, so a provider with another kind of ID is left alone and false
  // tells the caller nothing changed.
  if (!p.ID.IsNum) return false;
  const double id = p.ID.Num;
  if (std::find(disabled.begin(), disabled.end(), id) != disabled.end())
    std::erase(disabled, id);
  else
    disabled.push_back(id);
  return true;
}

std::string deleteQuestion(std::string_view name) {
  return "Delete custom provider \"" + std::string(name) + "\"?";
}

std::string addedMessage(std::string_view name) {
  return "Added custom provider " + std::string(name) + ".";
}

}  // namespace app
