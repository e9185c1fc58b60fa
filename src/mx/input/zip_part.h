#pragma once
// The ZIP layer under the workbook reader: an archive opened once, its entries found by name with letter
// case ignored, and one entry at a time read as its uncompressed bytes. A part whose recorded uncompressed
// size passes 512 MiB is not opened at all, so a part never inflates past that size.
//
// Thread-safety: a ZipArchive and the PartReader it hands out belong to one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mx/error.h"

namespace mx {

inline constexpr uint64_t kMaxXLSXPartSize = 536870912;  // 512 MiB, uncompressed

class PartReader;

// An archive open for reading; closes it on destruction. Movable, not copyable.
class ZipArchive {
 public:
  // path is UTF-8. Fails with the system's text, or "zip: not a valid zip file".
  static Result<ZipArchive> Open(const std::string& path);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  struct Impl;

 private:
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class PartReader;
  friend Result<PartReader> openPart(ZipArchive& zip, std::string_view name);
};

// The uncompressed bytes of one archive entry. REQUIRES: the archive outlives the reader, and at most one
// reader of an archive is open at a time (opening another one ends this one).
class PartReader {
 public:
  PartReader(PartReader&&) noexcept;
  PartReader& operator=(PartReader&&) = delete;
  PartReader(const PartReader&) = delete;
  ~PartReader();

  // Up to cap bytes into buf; 0 at the end. A damaged entry, a failed checksum or an entry that is not
  // the size its header records is an error, its text beginning "zip: ".
  Result<size_t> Read(char* buf, size_t cap);

  const std::string& Name() const { return name_; }

 private:
  PartReader(ZipArchive::Impl* zip, std::string name, uint64_t generation, uint64_t recorded)
      : zip_(zip), name_(std::move(name)), generation_(generation), recorded_(recorded) {}
  ZipArchive::Impl* zip_;
  std::string name_;
  uint64_t generation_;  // which opening of the archive's current entry this reader owns
  uint64_t recorded_;    // the uncompressed size the archive records
  uint64_t read_ = 0;
  bool ended_ = false;
  friend Result<PartReader> openPart(ZipArchive& zip, std::string_view name);
};

// Opens the entry whose name matches (letter case ignored, one leading "/" dropped).
// Fails with "missing part <name>" or "xlsx part too large: <name>".
Result<PartReader> openPart(ZipArchive& zip, std::string_view name);

// Whether an error is damage to an entry's bytes themselves ("zip: ...", as PartReader::Read gives it)
// rather than a fault of what the bytes hold.
bool isArchiveDamage(const Error& e);

}  // namespace mx
