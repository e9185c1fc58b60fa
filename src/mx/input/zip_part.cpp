/*
 * Indexes a ZIP archive's entries once, then streams one entry at a time as uncompressed bytes.
 * Open walks the whole directory and stores each entry's lower-cased name, position and recorded
 * size; openPart looks a name up there, jumps to the position and hands out a reader. The archive
 * handle has a single current entry, so every reader shares it through Impl, where entryOpen and
 * generation tell whether a reader still owns it.
 */
#include "mx/input/zip_part.h"

#include <climits>
#include <utility>
#include <vector>

#include "mx/text/jsstr.h"
#include "platform/unzip_open.h"

namespace mx {

struct ZipArchive::Impl {
  struct Entry {
    std::string folded;  // lower-cased name, for the letter-case-blind lookup
    unz64_file_pos pos;
    uint64_t size;  // uncompressed, as recorded
  };

  explicit Impl(unzFile f) : zf(f) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    // An entry still open is closed before the archive handle it belongs to.
    if (entryOpen) unzCloseCurrentFile(zf);
    unzClose(zf);
  }

  unzFile zf;
  std::vector<Entry> entries;
  bool entryOpen = false;
  uint64_t generation = 0;  // counts openings, so that a superseded reader cannot read another entry
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moving hands over the pointer only, so Impl keeps its address and a PartReader made earlier
// stays usable.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::Open(const std::string& path) {
  Result<unzFile> zf = platform::openUnzip(path);
  if (!zf) return std::unexpected(zf.error());
  // From here Impl owns the handle, so each early return below closes it.
  auto impl = std::make_unique<Impl>(*zf);
  for (int rc = unzGoToFirstFile(impl->zf); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(impl->zf)) {
    if (rc != UNZ_OK) return fail("zip: not a valid zip file");
    unz_file_info64 info{};
    // The first call gives the name's length, the second fills a buffer of that size.
    if (unzGetCurrentFileInfo64(impl->zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return fail("zip: not a valid zip file");
    }
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(impl->zf, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      return fail("zip: not a valid zip file");
    }
    Impl::Entry e{unicodeLower(name), {}, info.uncompressed_size};
    if (unzGetFilePos64(impl->zf, &e.pos) != UNZ_OK) return fail("zip: not a valid zip file");
    impl->entries.push_back(std::move(e));
  }
  return ZipArchive(std::move(impl));
}

PartReader::PartReader(PartReader&& o) noexcept
    : zip_(std::exchange(o.zip_, nullptr)),
      name_(std::move(o.name_)),
      generation_(o.generation_),
      recorded_(o.recorded_),
      read_(o.read_),
      ended_(o.ended_) {}

PartReader::~PartReader() {
  if (zip_ && !ended_ && zip_->entryOpen && zip_->generation == generation_) {
    unzCloseCurrentFile(zip_->zf);
    zip_->entryOpen = false;
  }
}

Result<size_t> PartReader::Read(char* buf, size_t cap) {
  if (ended_) return 0;
  if (!zip_ || zip_->generation != generation_ || !zip_->entryOpen) return fail("zip: part " + name_ + " was closed");
  const unsigned want = cap > UINT_MAX ? UINT_MAX : static_cast<unsigned>(cap);
  const int n = unzReadCurrentFile(zip_->zf, buf, want);
  if (n < 0) return fail("zip: damaged part " + name_);
  if (n > 0) {
    read_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }
  // Set before the checks below, so their error is reported once and a further Read returns 0.
  ended_ = true;
  zip_->entryOpen = false;
  // The checksum is only tested by the archive layer when the recorded size was reached, so a part that
  // ends before it would pass unchecked.
  if (unzCloseCurrentFile(zip_->zf) == UNZ_CRCERROR) return fail("zip: checksum error in " + name_);
  if (read_ != recorded_) return fail("zip: part " + name_ + " is not the size its header records");
  return 0;
}

Result<PartReader> openPart(ZipArchive& zip, std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  ZipArchive::Impl& z = *zip.impl_;
  const std::string folded = unicodeLower(name);
  const ZipArchive::Impl::Entry* entry = nullptr;
  // With duplicate names, or names differing only in case, the first in directory order wins.
  for (const auto& e : z.entries) {
    if (e.folded == folded) {
      entry = &e;
      break;
    }
  }
  if (!entry) return fail("missing part " + std::string(name));
  if (entry->size > kMaxXLSXPartSize) return fail("xlsx part too large: " + std::string(name));
  if (z.entryOpen) {
    unzCloseCurrentFile(z.zf);
    z.entryOpen = false;
  }
  unz64_file_pos pos = entry->pos;
  if (unzGoToFilePos64(z.zf, &pos) != UNZ_OK || unzOpenCurrentFile(z.zf) != UNZ_OK) {
    return fail("zip: cannot read part " + std::string(name));
  }
  z.entryOpen = true;
  // If reader A holds generation 1, this opening makes it 2: A's next Read fails, and its
  // destructor leaves the new entry open.
  return PartReader(&z, std::string(name), ++z.generation, entry->size);
}

bool isArchiveDamage(const Error& e) {
  // Relies on the texts above: "missing part" and "xlsx part too large" lack the prefix, so they
  // don't count as damage.
  return e.message.starts_with("zip: ");
}

}  // namespace mx
