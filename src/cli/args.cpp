/*
 * Turns command-line words into flags, option values and positionals, then checks the values and
 * carries the DNS ones into the settings. Parsing judges only the shape: whether an option exists,
 * takes a value and may repeat. What a value means is checked later by the functions that read it
 * by name. Bad input comes back as an error sentence naming the option or word at fault.
 */
#include "cli/args.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "cli/output.h"
#include "mx/dns/dnstransport.h"

namespace cli {

bool ParsedArgs::has(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// The last value given wins. Code that wants every value of a repeatable option reads the values
// map directly, as applyDNSOptions does for dns-server.
std::optional<std::string> ParsedArgs::value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

mx::Result<ParsedArgs> parseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs) {
  ParsedArgs out;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a positional, and after "--" everything does: "-- --help" yields the
    // positional "--help".
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      out.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a later bad option still makes the whole call fail.
      out.help = true;
      continue;
    }
    if (!arg.starts_with("--")) return mx::fail("unknown option " + arg);
    std::string name = arg.substr(2);
    // Being optional keeps "--name=" (an empty value) apart from "--name" (none yet). The cut is
    // at the first "=", so a value may contain more of them.
    std::optional<std::string> inlineValue;
    if (auto eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == name; });
    if (spec == specs.end()) {
      std::vector<std::string> known;
      for (const OptionSpec& s : specs) known.push_back("--" + s.name);
      return mx::fail("unknown option --" + name + didYouMean("--" + name, known));
    }
    // Looks in both containers, because an option with a value is recorded in values and one
    // without in flags.
    bool seen = out.values.contains(name) || out.has(name);
    if (seen && !spec->repeatable) return mx::fail("--" + name + " given twice");
    if (!spec->takesValue) {
      if (inlineValue) return mx::fail("--" + name + " takes no value");
      out.flags.push_back(name);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) return mx::fail("--" + name + " needs a value");
      // The next word is taken whatever it looks like, so "--retries -5" reaches the range check
      // instead of failing as an unknown option.
      inlineValue = args[++i];
    }
    out.values[name].push_back(*inlineValue);
  }
  return out;
}

namespace {

// Insertions, deletions, substitutions and swaps of two neighbouring letters (the commonest slips).
size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i letters of a into the first j of b; the extra row
  // and column stand for the empty prefix.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Without this case a swap would cost two substitutions; with it "tiemout" is 1 away from
      // "timeout".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// An IP address with an optional decimal port from 1 to 65535, as the transports can use it.
bool isServerAddress(const std::string& text) {
  std::vector<std::string> normal = mx::NormalizeServers({text});
  if (normal.empty()) return false;
  // Cuts at the last colon, since an IPv6 address has colons of its own: "[::1]:5353" gives
  // "5353".
  std::string_view port = std::string_view(normal[0]).substr(normal[0].rfind(':') + 1);
  // At most five digits, so std::stoi below can neither throw nor overflow.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  int n = std::stoi(std::string(port));
  return n >= 1 && n <= 65535;
}

}  // namespace

std::string didYouMean(std::string_view word, std::span<const std::string> candidates) {
  const std::string* best = nullptr;
  size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    size_t d = editDistance(word, c);
    if (!best || d < bestDistance) best = &c, bestDistance = d;
  }
  // Allows one slip per three characters, dashes included, and at least one: "--retires" (9
  // characters) may differ by 3 and is 1 away from "--retries".
  if (!best || bestDistance > std::max<size_t>(1, word.size() / 3)) return {};
  return " (did you mean " + *best + "?)";
}

mx::Result<long long> parseInteger(const std::string& option, const std::string& text, long long lo, long long hi) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll reports overflow only through errno and returns the nearest limit, which could
  // otherwise pass the range check.
  errno = 0;
  long long v = std::strtoll(begin, &end, 10);
  // strtoll would also accept leading blanks and a plus sign; this refuses them. A bare "-" passes
  // here, so it is tested separately below.
  bool digitsOnly = !text.empty() && std::all_of(text.begin() + (text[0] == '-' ? 1 : 0), text.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; });
  if (!digitsOnly || text == "-" || errno == ERANGE || end != begin + text.size() || v < lo || v > hi)
    return mx::fail("--" + option + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                    ", not \"" + text + "\"");
  return v;
}

// Writes to s as it goes, so after an error s may already hold some of the options. Options not
// given leave their settings unchanged.
mx::Result<void> applyDNSOptions(const ParsedArgs& a, mx::Settings& s) {
  if (auto mode = a.value("dns-mode")) {
    if (*mode != "auto" && *mode != "system" && *mode != "doh")
      return mx::fail("--dns-mode wants auto, system or doh, not \"" + *mode + "\"");
    s.DNSMode = *mode;
  }
  if (auto it = a.values.find("dns-server"); it != a.values.end()) {
    for (const std::string& server : it->second)
      if (!isServerAddress(server))
        return mx::fail(
            "--dns-server wants an IP address with an optional port (1.2.3.4, 1.2.3.4:5353, "
            "[::1]:5353), not \"" +
            server + "\"");
    s.DNSServers = it->second;
    // Servers named for this run are asked: mode "auto" would drop them for DNS-over-HTTPS when they fail
    // its probe of a public domain, as a private or test server does.
    if (!a.value("dns-mode") && s.DNSMode != "system" && s.DNSMode != "doh") s.DNSMode = "system";
  }
  if (auto t = a.value("timeout-ms")) {
    auto v = parseInteger("timeout-ms", *t, 500, 30000);
    if (!v) return std::unexpected(v.error());
    s.TimeoutMs = *v;
  }
  if (a.has("no-fallback-a")) s.FallbackA = false;
  if (auto r = a.value("retries")) {
    auto v = parseInteger("retries", *r, 0, 8);
    if (!v) return std::unexpected(v.error());
    s.Retries = *v;
  }
  return {};
}

std::string autoSwitchNotice(mx::Resolver& dns) {
  if (!mx::AutoChoseDoH(dns)) return {};
  return "tarnwick-cli: DNS mode auto: the DNS servers (" + joined(dns.serverList()) +
         ") did not pass its probe, so the lookups go to DNS-over-HTTPS (" + joined(dns.dohEndpoints) +
         ") instead; --dns-mode system asks the servers all the same.\n";
}

mx::Result<std::vector<std::string>> dohUrls(const ParsedArgs& a) {
  auto it = a.values.find("doh-url");
  if (it == a.values.end()) return std::vector<std::string>{};
  // The prefix alone is 8 characters long, so that size means nothing follows it. The match is
  // case-sensitive, and one bad address rejects the whole list.
  for (const std::string& url : it->second)
    if (!url.starts_with("https://") || url.size() == 8)
      return mx::fail("--doh-url wants an https:// address, not \"" + url + "\"");
  return it->second;
}

}  // namespace cli
