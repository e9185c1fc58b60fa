/*
 * Converts a provider to editor fields and back. Both directions pass the same default match kinds
 * to FormatPatterns and ParsePatterns; if they differed, a pattern line written without its kind
 * would change meaning on saving.
 */
#include "app/model/provider_form.h"

#include "mx/rules/custom.h"
#include "mx/text/jsstr.h"

namespace app {

namespace {

int categoryRow(std::string_view key) {
  auto cats = mx::categories();
  for (size_t i = 0; i < cats.size(); ++i)
    if (cats[i].key == key) return static_cast<int>(i);
  return 0;
}

}  // namespace

ProviderForm ProviderFormFor(const mx::Provider& p) {
  ProviderForm f;
  f.name = p.Name;
  f.categoryIndex = categoryRow(p.Category);
  f.color = p.Color;
  f.enabled = p.Enabled.value_or(true);
  f.domains = mx::FormatPatterns(p.Domains, kEditorDomainDefault);
  f.mx = mx::FormatPatterns(p.MXPatterns, kEditorMXDefault);
  return f;
}

std::optional<mx::Provider> ProviderFromForm(const mx::Provider& base, const ProviderForm& form) {
  // Starting from a copy keeps whatever the form doesn't carry, such as the identifier.
  mx::Provider p = base;
  p.Name = std::string(mx::jsTrim(form.name));
  auto cats = mx::categories();
  // The sign is tested before the cast, as -1 would become a huge size_t.
  if (form.categoryIndex >= 0 && static_cast<size_t>(form.categoryIndex) < cats.size())
    p.Category = std::string(cats[static_cast<size_t>(form.categoryIndex)].key);
  p.Color = std::string(mx::jsTrim(form.color));
  p.Enabled = form.enabled;
  p.Domains = mx::ParsePatterns(form.domains, kEditorDomainDefault);
  p.MXPatterns = mx::ParsePatterns(form.mx, kEditorMXDefault);
  if (p.Name.empty()) return std::nullopt;
  std::vector<mx::Provider> normalized = mx::NormalizeList(std::span<const mx::Provider>(&p, 1));
  // Must come before normalized[0] is read, because a refused provider leaves the list empty.
  if (normalized.size() != 1) return std::nullopt;
  // Patterns are counted after normalising, so only those that survived it make the provider
  // usable.
  if (normalized[0].Domains.empty() && normalized[0].MXPatterns.empty()) return std::nullopt;
  return std::move(normalized[0]);
}

mx::Provider NewCustomProvider() {
  mx::Provider p;
  p.ID = mx::textID(mx::NewID());
  p.Category = "self-hosted";
  p.Color = std::string(mx::kDefaultColor);
  p.Enabled = true;
  return p;
}

}  // namespace app
