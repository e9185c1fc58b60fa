#include "platform/unzip_open.h"

#include <windows.h>
#include "platform/fs.h"

#include "platform/wintext.h"

#include <minizip/iowin32.h>

namespace platform {

base::Result<unzFile> openUnzip(const std::string& path) {
  // minizip says only "failed"; the probe gives the system's reason for a file that does not open.
  if (auto ok = checkReadable(path); !ok) return std::unexpected(ok.error());
  zlib_filefunc64_def io{};
  fill_win32_filefunc64W(&io);
  const std::wstring wide = widen(path);
  unzFile zf = unzOpen2_64(wide.c_str(), &io);
  if (!zf) return base::fail("zip: not a valid zip file");
  return zf;
}

}  // namespace platform
