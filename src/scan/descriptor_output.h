#pragma once
// Standard output as the scan writes it: a buffered stream over a file
// descriptor that keeps the cause of the first write that failed, so that
// a full disk or a closed pipe is reported with its cause, once.

#include <array>
#include <streambuf>

namespace zelt2 {

class DescriptorOutput : public std::streambuf {
 public:
  explicit DescriptorOutput(int fd);
  ~DescriptorOutput() override;
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  // The errno of the first write that failed; 0 while none has. After a
  // failure nothing more is written: every later write fails too.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes the buffered bytes; false when the write failed.
  bool drain();
  bool writeAll(const char* s, std::size_t n);

  int fd_;
  int error_ = 0;
  std::array<char, std::size_t{64} * 1024> buffer_{};
};

}  // namespace zelt2
