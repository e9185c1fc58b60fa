#pragma once
// A write buffer in front of a platform::File, for files written in one pass.
//
// The first failure sticks: later writes are dropped and every later flush reports it again, so a
// caller may write a whole file and look at the result once. Bytes leave the buffer only in whole
// writes (a write never straddles two flushes unless it is larger than the buffer), which keeps lines
// intact in files that several handles append to.
// Not thread-safe. REQUIRES: the File outlives the writer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mx/error.h"
#include "platform/fs.h"

namespace mx {

class BufferedWriter {
 public:
  BufferedWriter(platform::File& file, size_t capacity);
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  void write(std::string_view s);
  // Hands the buffered bytes to the file.
  Result<void> flush();
  // The first error met, or success.
  Result<void> status() const;
  bool ok() const { return !err_.has_value(); }

  // Position in the file where the next byte would land (writes through this writer only).
  uint64_t position() const { return filePos_ + buf_.size(); }
  // Flushes, then moves the file's write position. REQUIRES: the file was opened in Truncate mode.
  Result<void> seek(uint64_t offset);

 private:
  void writeOut(std::string_view s);

  platform::File* file_;
  size_t cap_;
  std::string buf_;
  uint64_t filePos_ = 0;
  std::optional<Error> err_;
};

}  // namespace mx
