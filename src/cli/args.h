#pragma once
// The command line of one subcommand: long options ("--name value", "--name=value"), flags, "--" to end
// the options, and positional arguments ("-" alone is positional: standard input).

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/config/settings.h"
#include "mx/dns/resolver.h"
#include "mx/error.h"

namespace cli {

struct OptionSpec {
  std::string name;  // without the leading "--"
  bool takesValue = false;
  bool repeatable = false;
};

struct ParsedArgs {
  std::map<std::string, std::vector<std::string>> values;  // options with a value, in order given
  std::vector<std::string> flags;                          // flags given
  std::vector<std::string> positionals;
  bool help = false;  // --help or -h

  bool has(const std::string& flag) const;
  std::optional<std::string> value(const std::string& name) const;  // the last one given
};

// Fails with a message for an unknown option (with the closest known one as a suggestion), a missing
// value, a value given to a flag, or an option given twice that is not repeatable.
mx::Result<ParsedArgs> parseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs);

// A decimal integer in [lo, hi]; fails with a message naming the option.
mx::Result<long long> parseInteger(const std::string& option, const std::string& text, long long lo, long long hi);

// " (did you mean X?)" for the candidate closest to word by edit distance, when it is close enough to be
// a slip (at most a third of the word's letters, at least one); else empty.
std::string didYouMean(std::string_view word, std::span<const std::string> candidates);

// The DNS options shared by "sort" and "test".
inline const std::vector<OptionSpec> kDNSOptions = {{"dns-mode", true, false},   {"dns-server", true, true},
                                                    {"timeout-ms", true, false}, {"retries", true, false},
                                                    {"doh-url", true, true},     {"no-fallback-a", false, false}};

// The help lines of the DNS options, as both commands list them.
inline constexpr std::string_view kDNSOptionsHelp =
    "  --dns-mode auto|system|doh\n"
    "  --dns-server ADDR     a DNS server: an IP address, optionally with :port (IPv6 as\n"
    "                        [addr]:port); repeat for more. The servers given are asked\n"
    "                        (mode system) unless --dns-mode says otherwise\n"
    "  --timeout-ms N        time-out per attempt, 500 to 30000\n"
    "  --retries N           extra attempts, 0 to 8\n"
    "  --doh-url URL         a DNS-over-HTTPS service (https://) instead of the public ones;\n"
    "                        repeat for more\n"
    "  --no-fallback-a       no address lookup for domains without MX records\n";

// Applies the DNS options to a settings copy (never saved): --dns-mode auto|system|doh, --dns-server
// (repeatable; replaces the list, and turns mode "auto" into "system" unless --dns-mode is given),
// --timeout-ms, --retries, --no-fallback-a. Fails with a usage message, also for a --dns-server that is
// not an IP address with an optional port: such an entry would otherwise be dropped and the lookups would
// go to the public resolvers instead.
mx::Result<void> applyDNSOptions(const ParsedArgs& a, mx::Settings& s);

// For a resolver in mode "auto" whose servers failed its probe: the line that says the lookups go to
// DNS-over-HTTPS instead. Empty otherwise. Waits for the probe when it has not been made.
std::string autoSwitchNotice(mx::Resolver& dns);

// The DNS-over-HTTPS services given with --doh-url (repeatable; asked in turn instead of the public ones,
// also by the address fallback of "system"); empty when none is given. Fails unless each is https://.
mx::Result<std::vector<std::string>> dohUrls(const ParsedArgs& a);

}  // namespace cli
