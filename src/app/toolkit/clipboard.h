#pragma once
// The clipboard. User-interface thread only.

#include <string_view>

namespace app {

// Puts the text on the clipboard as Unicode text, owned by the main window. False for an empty text, one
// that cannot be converted, or any failing step (the clipboard is then left as it was or emptied).
bool copyToClipboard(std::string_view text);

}  // namespace app
