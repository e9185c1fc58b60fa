#include "mx/dns/lookup_steps.h"

#include <cstdio>

#include "mx/dns/doh.h"
#include "mx/text/jsstr.h"

namespace mx {
namespace {

std::string rcodeMessage(const char* label, std::string_view name) {
  return std::string("query ") + label + " " + std::string(name);
}

bool inBenchmarkRange(const std::string& ip) {
  return ip.starts_with("198.18.") || ip.starts_with("198.19.");
}

}  // namespace

DNSResult failedResult(std::string status, std::string error) {
  DNSResult r;
  r.Status = std::move(status);
  r.Error = std::move(error);
  return r;
}

DNSResult mxResult(std::vector<MXPair> pairs, std::string_view source) {
  pairs = sortMX(std::move(pairs));
  // Records were present but sorting dropped them all as null targets; an answer without records
  // is turned into ENODATA by MxAttempts::feed before it gets here.
  if (pairs.empty()) return failedResult("null-mx", "null MX");
  DNSResult ok;
  ok.OK = true;
  ok.Status = "ok";
  ok.AllMX.reserve(pairs.size());
  for (auto& p : pairs) ok.AllMX.push_back(std::move(p.host));
  ok.Primary = ok.AllMX.front();
  ok.Source = std::string(source);
  return ok;
}

ServerPass::ServerPass(const std::vector<std::string>& servers, std::string_view name)
    : servers_(&servers), name_(name) {
  // With no server to ask, the pass is over at once, so next never indexes an empty list.
  if (servers.empty()) outcome_ = std::unexpected(last_);
}

// The pointer leads into the caller's own list, which must outlive the pass; the lookup loop
// subtracts the list's start from it to get the server index.
const std::string* ServerPass::next() const {
  return outcome_ ? nullptr : &(*servers_)[index_];
}

void ServerPass::feedAt(std::size_t position, WireResult<parsedAnswer> ans) {
  if (outcome_ || position < index_ || position >= servers_->size()) return;
  if (position > index_) {
    if (early_.size() < servers_->size()) early_.resize(servers_->size());
    early_[position] = std::move(ans);
    return;
  }
  judge(std::move(ans));
  while (!outcome_ && index_ < early_.size() && early_[index_]) {
    WireResult<parsedAnswer> held = std::move(*early_[index_]);
    early_[index_].reset();
    judge(std::move(held));
  }
}

void ServerPass::judge(WireResult<parsedAnswer> ans) {
  if (!ans) {
    last_ = std::move(ans.error());
  } else {
    switch (ans->rcode) {
      case 0:
        outcome_ = std::move(ans);
        return;
      case 3:
        outcome_ = dnsFail("ENOTFOUND", "NXDOMAIN");
        return;
      case 2:
        last_ = {"ESERVFAIL", rcodeMessage("ESERVFAIL", name_)};
        break;
      case 4:
        last_ = {"ENOTIMP", rcodeMessage("ENOTIMP", name_)};
        break;
      case 5:
        last_ = {"EREFUSED", rcodeMessage("EREFUSED", name_)};
        break;
      default: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "query rcode %d ", ans->rcode);
        outcome_ = dnsFail("EFORMERR", buf + name_);
        return;
      }
    }
  }
  if (++index_ >= servers_->size()) outcome_ = std::unexpected(last_);
}

WireResult<parsedAnswer> ServerPass::take() {
  return std::move(*outcome_);
}

void MXAttempts::feed(WireResult<parsedAnswer> ans) {
  if (ans && ans->mx.empty()) ans = dnsFail("ENODATA", "ENODATA");
  if (ans) {
    std::vector<MXPair> pairs;
    pairs.reserve(ans->mx.size());
    for (auto& rec : ans->mx) pairs.push_back(MXPair{static_cast<double>(rec.Pref), std::move(rec.Host)});
    outcome_ = mxResult(std::move(pairs), "system");
    return;
  }
  if (ans.error().Code == "ENOTFOUND") {
    outcome_ = failedResult("nxdomain", "NXDOMAIN");
    return;
  }
  if (ans.error().Code == "ENODATA") answeredEmpty_ = true;
  last_ = std::move(ans.error());
  if (++attempt_ <= retries_) return;
  if (answeredEmpty_) {
    outcome_ = failedResult("no-mx", "ENODATA");
  } else if (last_.Code == "ETIMEOUT" || last_.Code == "ECANCELLED") {
    outcome_ = failedResult("timeout", "DNS timeout");
  } else {
    std::string text = last_.Error();
    outcome_ = failedResult("error", text.empty() ? "DNS error" : text);
  }
}

void MXAttempts::cancel() {
  if (!outcome_) outcome_ = failedResult("error", "cancelled");
}

DNSResult MXAttempts::take() {
  return std::move(*outcome_);
}

void AddressAttempts::feed(WireResult<parsedAnswer> ans) {
  // The attempt counter moves only on a failure other than ENOTFOUND. With retries_ = 2 and the
  // counter at 0, two failures ask the same type again and the third goes on to the next type.
  // ENOTFOUND ends just the current type.
  const bool final = ans || ans.error().Code == "ENOTFOUND" || ++attempt_ > retries_;
  if (ans) ips_.insert(ips_.end(), std::make_move_iterator(ans->ips.begin()), std::make_move_iterator(ans->ips.end()));
  if (!final) return;
  ++typeIndex_;
  attempt_ = 0;
}

SystemLookup::SystemLookup(std::string domain, int retries, bool fallbackA)
    : domain_(std::move(domain)), fallbackA_(fallbackA), mx_(retries), addresses_(retries) {}

std::uint16_t SystemLookup::qtype() const {
  return inAddresses_ ? addresses_.qtype() : kTypeMX;
}

void SystemLookup::answer(WireResult<parsedAnswer> outcome) {
  if (!inAddresses_) {
    mx_.feed(std::move(outcome));
    if (mx_.done()) afterMX();
    return;
  }
  addresses_.feed(std::move(outcome));
  if (addresses_.done()) afterAddresses();
}

void SystemLookup::afterAddresses() {
  std::vector<std::string> ips = addresses_.take();
  if (ips.empty()) {
    need_ = Need::DoHAddresses;
    return;
  }
  finish(std::move(ips));
}

void SystemLookup::afterMX() {
  mxOutcome_ = mx_.take();
  if (!wantsAddresses(mxOutcome_, fallbackA_)) {
    outcome_ = std::move(mxOutcome_);
    need_ = Need::Nothing;
    return;
  }
  inAddresses_ = true;
}

void SystemLookup::dohAddresses(std::vector<std::string> ips) {
  finish(std::move(ips));
}

void SystemLookup::cancel() {
  if (need_ != Need::Query) return;
  if (!inAddresses_) {
    mx_.cancel();
    afterMX();
    return;
  }
  // The fallback ends with the addresses found so far (and DNS-over-HTTPS, which sees the cancel too).
  addresses_.cancel();
  afterAddresses();
}

void SystemLookup::finish(std::vector<std::string> ips) {
  outcome_ = withAddresses(std::move(mxOutcome_), domain_, std::move(ips), "system");
  need_ = Need::Nothing;
}

DNSResult SystemLookup::take() {
  return std::move(outcome_);
}

DNSResult withAddresses(DNSResult noMX, std::string_view domain, std::vector<std::string> ips,
                        std::string_view source) {
  std::erase_if(ips, inBenchmarkRange);
  if (ips.empty()) return noMX;
  DNSResult fb;
  fb.OK = true;
  fb.Status = "a-fallback";
  fb.Primary = unicodeLower(domain);
  fb.ARecords = std::move(ips);
  fb.Source = std::string(source);
  return fb;
}

}  // namespace mx
