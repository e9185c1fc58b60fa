#pragma once
// Finished sorting runs for the page-logic tests: a real Run whose domains are answered at once from a
// table of MX hosts (or time out), classified by custom rules that name a provider after an MX suffix.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mx/rules/classify.h"
#include "mx/run/run.h"
#include "support/dns_results.h"

namespace app::testing {

// The MX host that makes a domain's lookup time out.
inline constexpr char kSilent[] = "(silent)";

class TableResolver : public mx::DomainResolver {
 public:
  explicit TableResolver(std::map<std::string, std::string> mxOf) : mxOf_(std::move(mxOf)) {}
  mx::DNSResult Resolve(const mx::Context&, std::string_view domain) override {
    auto it = mxOf_.find(std::string(domain));
    if (it == mxOf_.end()) return mx::failedResult("nxdomain", "NXDOMAIN");
    if (it->second == kSilent) return mx::failedResult("timeout", "ETIMEOUT");
    return mx::testing::answeredMX({it->second});
  }

 private:
  std::map<std::string, std::string> mxOf_;
};

// A provider matched by MX hosts that contain the suffix.
inline mx::Provider providerFor(std::string name, std::string mxSuffix) {
  mx::Provider p;
  p.ID.Text = name;
  p.ID.Set = true;
  p.Name = std::move(name);
  p.Category = "mailbox";
  p.MXPatterns = {{std::move(mxSuffix), "contains"}};
  return p;
}

// A run over the entries, ended (one worker, so the domains' rows come in input order).
inline std::shared_ptr<mx::Run> finishedRun(std::vector<std::string> emails, std::map<std::string, std::string> mxOf,
                                            const std::vector<mx::Provider>& providers) {
  auto opts = std::make_shared<mx::ClassifyOptions>();
  opts->Custom = mx::CompileSignatures(providers, {}, mx::kSourceCustom);
  auto run = mx::NewRun(mx::RunInput{.Emails = std::move(emails),
                                     .Dedupe = true,
                                     .Workers = 1,
                                     .Opts = opts,
                                     .Resolver = std::make_shared<TableResolver>(std::move(mxOf)),
                                     .Writer = nullptr,
                                     .Log = nullptr});
  run->Start();
  run->Wait();
  return run;
}

}  // namespace app::testing
