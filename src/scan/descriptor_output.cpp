/*
 * Collects text in buffer_ and hands it to the descriptor when the buffer fills, on a flush and at
 * destruction. The output passes through writeAll, whose first failure stays in error_; since the
 * destructor's drain can fail unseen, flush before asking error().
 */
#include "scan/descriptor_output.h"

#include <cerrno>

#include "io/console_stream.h"

namespace zelt2 {

DescriptorOutput::DescriptorOutput(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorOutput::~DescriptorOutput() {
  drain();
}

bool DescriptorOutput::writeAll(const char* s, std::size_t n) {
  if (error_ != 0) return false;
  error_ = writeAllToDescriptor(fd_, s, n);
  return error_ == 0;
}

bool DescriptorOutput::drain() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  // Emptied before the write and whatever its result: bytes that fail are dropped, not tried
  // again. The data itself stays in place for writeAll.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return n == 0 || writeAll(buffer_.data(), n);
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorOutput::xsputn(const char* s, std::streamsize n) {
  if (error_ != 0) return 0;
  const auto room = static_cast<std::streamsize>(epptr() - pptr());
  if (n <= room) {
    traits_type::copy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // Longer than the room left: what is buffered goes first, then the text
  // itself, unless it fits the emptied buffer.
  if (!drain()) return 0;
  if (n < static_cast<std::streamsize>(buffer_.size())) {
    traits_type::copy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // A text of 65536 bytes or more goes out directly, without a copy.
  return writeAll(s, static_cast<std::size_t>(n)) ? n : 0;
}

int DescriptorOutput::sync() {
  return drain() ? 0 : -1;
}

}  // namespace zelt2
