/*
 * Checks both directions between a provider and its edit form. ProviderFormFor fills a form from a
 * provider; ProviderFromForm applies a form to a base provider and returns no value when it
 * refuses the input. The tests start from validForm, which has a name and one domain, and change
 * only the fields they are about.
 */
#include "app/model/provider_form.h"

#include <gtest/gtest.h>

namespace app {
namespace {

ProviderForm validForm() {
  ProviderForm f = ProviderFormFor(NewCustomProvider());
  f.name = "Acme Mail";
  f.domains = "acme.test";
  return f;
}

// A form needs a name with visible characters and at least one pattern in either box. The no-break
// space counts as white space, and a prefix with nothing after it, such as "exact:", is not a
// pattern.
TEST(ProviderForm, InputWithoutNameOrPatternsIsRefused) {
  struct Case {
    const char* name;
    std::string nameText, domains, mx;
  } cases[] = {
      {"empty name", "", "acme.test", ""},
      {"name of white space only", " \u00a0\t", "acme.test", ".acme.test"},
      {"both pattern boxes empty", "Acme", "", ""},
      {"only blank lines and bare prefixes", "Acme", "\r\n  \r\nexact:", "regex:\r\ncontains:  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderForm f = validForm();
    f.name = c.nameText;
    f.domains = c.domains;
    f.mx = c.mx;
    EXPECT_FALSE(ProviderFromForm(NewCustomProvider(), f).has_value());
  }
}

TEST(ProviderForm, MXLinesDefaultToEndsWithAndKeepTheirPrefixWhenShownAgain) {
  ProviderForm f = validForm();
  // The domain box is emptied so that the MX lines alone have to satisfy the need for a pattern.
  f.domains = "";
  f.mx = ".mail.acme.test\r\ncontains: acmemx\r\n";
  auto p = ProviderFromForm(NewCustomProvider(), f);
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->MXPatterns.size(), 2u);
  EXPECT_EQ(p->MXPatterns[0].Pattern, ".mail.acme.test");
  EXPECT_EQ(p->MXPatterns[0].Match, "ends-with");
  EXPECT_EQ(p->MXPatterns[1].Pattern, "acmemx");
  EXPECT_EQ(p->MXPatterns[1].Match, "contains");
  // The default kind is shown without a prefix, so the text comes back as typed, apart from the
  // final line break.
  EXPECT_EQ(ProviderFormFor(*p).mx, ".mail.acme.test\r\ncontains: acmemx");
}

TEST(ProviderForm, FieldsAreTrimmedAndRepairedByTheNormaliser) {
  mx::Provider base = NewCustomProvider();
  ProviderForm f = validForm();
  // Trimming has to come before the cut to 80 characters: cutting first would keep two spaces and
  // leave only 78 letters.
  f.name = "  " + std::string(100, 'n') + " ";
  f.color = "red";
  f.enabled = false;
  f.categoryIndex = 3;  // "isp"
  auto p = ProviderFromForm(base, f);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Name, std::string(80, 'n'));
  // "red" is not accepted as a colour and is replaced by the default that a new provider has.
  EXPECT_EQ(p->Color, "#d6ff4a");
  EXPECT_EQ(p->Category, "isp");
  EXPECT_EQ(p->Enabled, std::optional<bool>(false));
  // The identifier is taken from the base, so an edited provider keeps its identity.
  EXPECT_EQ(p->ID.Text, base.ID.Text);

  f.color = " #ABC ";
  // The short three-digit form is accepted, with its spaces trimmed and its letter case kept.
  EXPECT_EQ(ProviderFromForm(base, f)->Color, "#ABC");
}

TEST(ProviderForm, UnselectedCategoryKeepsTheProvidersAndAnUnknownOneShowsTheFirstRow) {
  mx::Provider base = NewCustomProvider();  // "self-hosted"
  ProviderForm f = validForm();
  // An index of -1 means that no row is selected, so the category of the base stays.
  f.categoryIndex = -1;
  EXPECT_EQ(ProviderFromForm(base, f)->Category, "self-hosted");
  base.Category = "no-such-category";
  EXPECT_EQ(ProviderFormFor(base).categoryIndex, 0);
  EXPECT_EQ(ProviderFormFor(NewCustomProvider()).categoryIndex, 4);
}

TEST(ProviderForm, NewProviderDefaults) {
  mx::Provider a = NewCustomProvider(), b = NewCustomProvider();
  EXPECT_TRUE(a.ID.Text.starts_with("c-"));
  EXPECT_NE(a.ID.Text, b.ID.Text);
  EXPECT_EQ(a.Name, "");
  EXPECT_EQ(a.Color, "#d6ff4a");
  EXPECT_EQ(a.Enabled, std::optional<bool>(true));
  ProviderForm f = ProviderFormFor(a);
  EXPECT_TRUE(f.enabled);
  EXPECT_EQ(f.domains, "");
}

}  // namespace
}  // namespace app
