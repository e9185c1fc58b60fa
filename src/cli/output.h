#pragma once
// What the command line prints: whole lines to standard output and standard error, failures with their
// error code, usage errors, plain-text tables and JSON documents.

#include <string>
#include <string_view>
#include <vector>

#include "mx/text/json.h"

namespace cli {

inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Text that comes from a list, the settings or the DNS may hold control characters, which a terminal
// acts on (an escape sequence sets its title or clears the screen, a CR overwrites the line): every text
// printed goes through terminalText first.
void printOut(std::string_view text);
void printErr(std::string_view text);
// Clears the terminal line of standard error (where the progress bar is drawn) and prints text there.
void printErrInPlace(std::string_view text);

// The text with every control character but LF (C0, DEL, C1) and every byte that is not UTF-8 replaced
// by U+FFFD.
std::string terminalText(std::string_view text);

// "tarnwick-cli: <the code's sentence> (Error code TW-E…)" and, when given, the detail on a second line;
// returns kExitFailure.
int failWith(std::string_view code, std::string_view detail = {});

// "tarnwick-cli <command>: <message>" and a pointer to --help; returns kExitUsage.
int usageError(std::string_view command, std::string_view message);

// Columns padded to the widest cell (counted in code points); the columns listed in rightAligned are
// aligned right. Each line ends in "\n".
std::string formatTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                        const std::vector<size_t>& rightAligned = {});

// The items separated by ", ".
std::string joined(const std::vector<std::string>& items);

// The document on one line, UTF-8 kept as it is (invalid bytes replaced) but for the control characters,
// which are escaped (\u001b), followed by "\n".
std::string jsonLine(const mx::JSON& doc);

}  // namespace cli
