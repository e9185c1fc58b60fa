/*
 * Asks Windows for the executable's, Documents and profile folders and returns them as UTF-8, or
 * as an empty text on failure.
 */
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/winhandles.h"
#include "platform/wintext.h"

namespace platform {
namespace {

std::string knownFolder(REFKNOWNFOLDERID id) {
  CoTaskMemory<PWSTR> p;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, p.put())) && p) out = narrow(p.get());
  return out;
}

}  // namespace

std::string executableDir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    // When the path does not fit, the call fills the buffer and returns its full size, so only n
    // below the size is a whole path; otherwise the buffer doubles from 260 to 520 and on, until
    // it has reached 32768.
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return parentDir(narrow(std::wstring_view(buf.data(), n)));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string documentsDir() {
  return knownFolder(FOLDERID_Documents);
}

std::string homeDir() {
  return knownFolder(FOLDERID_Profile);
}

}  // namespace platform
