/*
 * Carries characters from a stream to a descriptor through write(2). Neither buffer sets up a put
 * area, so single characters come in by overflow and runs by xsputn, and what they bring reaches
 * the descriptor through writeAll, which keeps the failure flag. ConsoleBuffer places its own
 * array in between, and drain empties it into writeAll.
 */
#include "io/console_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelt2 {

bool DescriptorBuffer::isTerminal(int fd) {
  return ::isatty(fd) == 1;
}

int writeAllToDescriptor(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::write(fd, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return 0;
}

bool DescriptorBuffer::writeAll(const char* p, std::size_t n) {
  // The flag stays set, so after a failure even a call with n zero gives false: flushing an empty
  // buffer still reports the loss.
  if (!failed_ && writeAllToDescriptor(fd_, p, n) != 0) failed_ = true;
  return !failed_;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return writeAll(&ch, 1) ? c : traits_type::eof();
}

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  return writeAll(s, static_cast<std::size_t>(n)) ? n : 0;
}

ConsoleBuffer::ConsoleBuffer(int fd, bool lines) : DescriptorBuffer(fd), lines_(lines) {}

ConsoleBuffer::~ConsoleBuffer() {
  drain();
}

bool ConsoleBuffer::drain() {
  // Emptied before the write, so that bytes which failed are dropped and not sent again by the
  // next flush.
  const std::size_t n = used_;
  used_ = 0;
  return writeAll(buffer_, n);
}

ConsoleBuffer::int_type ConsoleBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return drain() ? traits_type::not_eof(c) : traits_type::eof();
  }
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize ConsoleBuffer::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  const auto size = static_cast<std::size_t>(n);
  // On a terminal the bytes up to the last line end go out now, the rest
  // stays for the next line.
  std::size_t lineEnd = 0;
  if (lines_) {
    for (std::size_t i = size; i > 0; --i) {
      if (s[i - 1] == '\n') {
        lineEnd = i;
        break;
      }
    }
  }
  std::size_t done = 0;
  while (done < size) {
    if (used_ == Size && !drain()) return 0;
    std::size_t take = std::min(size - done, Size - used_);
    if (done < lineEnd) take = std::min(take, lineEnd - done);
    std::memcpy(buffer_ + used_, s + done, take);
    used_ += take;
    done += take;
    // With "ab\ncd" lineEnd is 3: three bytes are copied and drained, then "cd" stays buffered. A
    // lineEnd of 0 never matches, since done is at least 1 here.
    if (done == lineEnd && !drain()) return 0;
  }
  return n;
}

int ConsoleBuffer::sync() {
  return drain() ? 0 : -1;
}

}  // namespace zelt2
