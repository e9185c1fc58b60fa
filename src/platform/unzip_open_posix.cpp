#include "platform/unzip_open.h"

#include "platform/fs.h"

namespace platform {

base::Result<unzFile> openUnzip(const std::string& path) {
  // minizip says only "failed"; the probe gives the system's reason for a file that does not open.
  if (auto ok = checkReadable(path); !ok) return std::unexpected(ok.error());
  unzFile zf = unzOpen64(path.c_str());
  if (!zf) return base::fail("zip: not a valid zip file");
  return zf;
}

}  // namespace platform
