#include "app/model/provider_lists.h"

#include <algorithm>
#include <cmath>

#include "mx/rules/custom.h"

namespace app {

namespace {

template <class Row>
const Row* rowAt(std::span<const Row> list, int row) {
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
  p.Enabled = !p.Enabled.value_or(true);
}

bool toggleBuiltin(std::vector<double>& disabled, const mx::Provider& p) {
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

std::string exportedMessage(size_t n) {
  return "Exported " + std::to_string(n) + " custom providers.";
}

ImportOutcome importProviders(std::span<const mx::Provider> current, std::string_view fileText, bool replace) {
  ImportOutcome out;
  mx::NormalizedProviders read = mx::NormalizeCustomProviders(fileText);
  if (read.providers.empty()) {
    for (const auto& m : read.messages) {
      if (!out.reportDetail.empty()) out.reportDetail += "; ";
      out.reportDetail += m;
    }
    return out;
  }
  out.imported = true;
  out.custom = mx::MergeCustom(current, read.providers, replace);
  out.message = "Imported " + std::to_string(read.providers.size()) + " custom providers (" +
                std::to_string(out.custom.size()) + " total).";
  if (!read.messages.empty()) out.message += " " + std::to_string(read.messages.size()) + " entries were skipped.";
  return out;
}

}  // namespace app
