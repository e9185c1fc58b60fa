// The domain test of the Providers page against the fixture's loopback DNS servers: the lines it shows
// for a bare domain, an address, one MX host, addresses instead of MX, a time-out, and one test at a time.
#include <gtest/gtest.h>

#include "ui_controls.h"
#include "ui_driver.h"

namespace uitest {
namespace {

HWND outputBox(const App& app) {
  return app.control(kTestOutput);
}

// Types the input, presses "Look up" and gives the text once the test is over.
std::wstring lookUp(const App& app, std::wstring_view input) {
  app.type(kDomainInput, input);
  app.click(kLookUp);
  EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(app.control(kLookUp)) != FALSE; }, 30s));
  return textOf(outputBox(app));
}

App launchAgainst(const char* serverKey, int timeoutMs = 1000) {
  const auto env = dnsServers();
  EXPECT_TRUE(env.contains(serverKey)) << "TARNWICK_DNS_ENV names no fixture";
  App app = App::launch(30s, loopbackSettings(env.contains(serverKey) ? env.at(serverKey) : "9", timeoutMs));
  app.click(kProvidersTab);
  return app;
}

bool has(const std::wstring& text, std::wstring_view part) {
  return text.find(part) != std::wstring::npos;
}

TEST(DomainTestPage, LinesForDomainsAndAddresses) {
  App app = launchAgainst("UNBOUND_PORT");
  ASSERT_NE(app.window(), nullptr);
  EXPECT_EQ(textOf(outputBox(app)), L"Enter a domain or an email address and press Look up.");

  EXPECT_EQ(lookUp(app, L"  "), L"Enter a domain or an email address. (Error code TW-E603)");
  EXPECT_EQ(lookUp(app, L"not a domain@@"), L"That does not look like a domain or email address. (TW-E603)");

  const std::wstring bare = lookUp(app, L" MX.test ");
  EXPECT_TRUE(
      bare.starts_with(L"Domain: mx.test\r\nDNS: ok (direct DNS)\r\nPrimary MX: alpha.example.test\r\n"
                       L"All MX: alpha.example.test, beta.example.test, mx2.example.test, mx1.example.test\r\n"))
      << narrow(bare);
  EXPECT_FALSE(has(bare, L"Email: "));
  EXPECT_TRUE(has(bare, L"\r\nClassification: Private/Custom Domain\r\n"));
  EXPECT_TRUE(saveScreenshot(screenshotPath(L"domain_test")));

  const std::wstring address = lookUp(app, L"Someone@Probe.test");
  EXPECT_TRUE(
      address.starts_with(L"Domain: probe.test\r\nEmail: someone@probe.test\r\nDNS: ok (direct DNS)\r\n"
                          L"Primary MX: aspmx.l.google.test\r\nProvider: "))
      << narrow(address);
  EXPECT_FALSE(has(address, L"All MX: "));

  const std::wstring a = lookUp(app, L"addr.test");
  EXPECT_TRUE(has(a, L"\r\nA records: 192.0.2.10, 2001:db8::10\r\n")) << narrow(a);
  EXPECT_TRUE(has(a, L"\r\nClassification: Self-hosted / A-record\r\nCategory: Self-hosted\r\n"));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(DomainTestPage, TimeoutAndOneTestAtATime) {
  App app = launchAgainst("SCRIPTED_A_PORT", 1500);
  ASSERT_NE(app.window(), nullptr);
  // A name of this run of this test alone: the scripted server counts what every test of the suite asks it,
  // each time a test is repeated.
  const std::wstring name = L"silence.t" + std::to_wstring(GetTickCount64()) + L".domain-window.test";
  app.type(kDomainInput, name);
  // Two presses in a row: the second arrives while the first test runs and starts nothing.
  postCommand(app, kLookUp);
  postCommand(app, kLookUp);
  EXPECT_TRUE(waitUntil([&] { return textOf(outputBox(app)) == L"Looking up\u2026"; }));
  EXPECT_FALSE(IsWindowEnabled(app.control(kLookUp)));
  EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(app.control(kLookUp)) != FALSE; }, 30s));
  const std::wstring timedOut = textOf(outputBox(app));
  EXPECT_EQ(timedOut, L"Domain: " + name +
                          L"\r\nDNS: timeout (direct DNS)\r\nProvider: Timeout\r\nClassification: "
                          L"Timeout\r\n"
                          L"Category: \r\nWhy: No provider rule matched (Timeout).");

  // The scripted server answers "asked.<name>" with how often it saw the name, as the address 0.0.0.N.
  const std::wstring asked = lookUp(app, L"asked." + name);
  EXPECT_TRUE(has(asked, L"\r\nA records: 0.0.0.1\r\n")) << narrow(asked);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
