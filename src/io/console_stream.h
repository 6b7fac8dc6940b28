#pragma once
// The console of a program: stream buffers that write to a descriptor
// (standard output, standard error) with write(2), without the C library's
// streams. The C++ standard streams are set up before main for every
// program that names them (eight streams, with the locale of each), which a
// run of a millisecond pays for; a std::ostream over one of these costs
// the one locale.
//
// DescriptorBuffer writes every insertion as it comes (as std::cerr does).
// ConsoleBuffer keeps the bytes in a buffer of its own and writes them when
// it is full, at every flush of the stream and when it goes; when lines is
// set (a terminal) also at every line end, so that a user sees each line as
// it is written. A write that fails (a closed pipe, a full disk) drops the
// rest of the output, and the stream that writes through the buffer sets
// badbit, as it does over the standard streams.

#include <cstddef>
#include <streambuf>

namespace zelt2 {

// Writes all n bytes to fd, going on after short writes and interrupted
// calls. Gives 0, or the errno of the write that failed (EIO for a write
// that took nothing, which would repeat for ever).
int writeAllToDescriptor(int fd, const char* p, std::size_t n);

class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
  ~DescriptorBuffer() override = default;

  // Whether fd is a terminal.
  static bool isTerminal(int fd);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  // Writes all n bytes, going on after short writes and interrupted calls;
  // false (and nothing written from then on) once a write has failed.
  bool writeAll(const char* p, std::size_t n);

 private:
  int fd_;
  bool failed_ = false;
};

class ConsoleBuffer : public DescriptorBuffer {
 public:
  static constexpr std::size_t Size = 4096;

  ConsoleBuffer(int fd, bool lines);
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;
  ~ConsoleBuffer() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes out the buffered bytes and empties the buffer.
  bool drain();

  // The bytes are kept here, not in the put area of std::streambuf, so that
  // every insertion (single characters too) passes through xsputn.
  bool lines_;
  std::size_t used_ = 0;
  char buffer_[Size];
};

}  // namespace zelt2
