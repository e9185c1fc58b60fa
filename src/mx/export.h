#pragma once
// Helpers of the result exports. Pure and thread-safe.

#include <string>
#include <string_view>

namespace mx {

// The MX host suffix that a custom rule drafted from a result row matches: the host lower-cased without
// trailing full stops; with more than two labels "." and every label but the first
// (mx1.mail.a.b gives .mail.a.b), with one or two "." and the host (a.b gives .a.b), with none "".
std::string MXSuffix(std::string_view host);

}  // namespace mx
