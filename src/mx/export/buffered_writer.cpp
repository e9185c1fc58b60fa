#include "mx/export/buffered_writer.h"

namespace mx {

BufferedWriter::BufferedWriter(platform::File& file, size_t capacity) : file_(&file), cap_(capacity ? capacity : 1) {
  buf_.reserve(cap_);
}

void BufferedWriter::writeOut(std::string_view s) {
  if (s.empty() || err_) return;
  if (auto r = file_->write(s.data(), s.size()); !r) {
    err_ = r.error();
    return;
  }
  filePos_ += s.size();
}

void BufferedWriter::write(std::string_view s) {
  if (err_) return;
  if (s.size() > cap_ - buf_.size()) {
    writeOut(buf_);
    buf_.clear();
    if (s.size() >= cap_) {
      writeOut(s);
      return;
    }
  }
  buf_.append(s);
}

Result<void> BufferedWriter::flush() {
  writeOut(buf_);
  buf_.clear();
  return status();
}

Result<void> BufferedWriter::status() const {
  if (err_) return std::unexpected(*err_);
  return {};
}

Result<void> BufferedWriter::seek(uint64_t offset) {
  if (auto r = flush(); !r) return r;
  if (auto r = file_->seek(offset); !r) {
    err_ = r.error();
    return r;
  }
  filePos_ = offset;
  return {};
}

}  // namespace mx
