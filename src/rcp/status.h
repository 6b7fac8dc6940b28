#pragma once
// What an operation that can fail tells its caller: a kind and, on failure,
// one message that names the file and the cause. Only the run driver turns
// a failure into console text and an exit code.

#include <string>
#include <utility>

namespace zelt2 {

enum class StatusKind {
  Ok,
  IoError,    // the operating system refused an open, read, write, rename...
  Truncated,  // the song ends inside a track
  TooLarge,   // a length does not fit its 16-bit field
  Busy,       // another run holds the temporary file
  Refused,    // a setting or input the tool will not act on
};

class Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  static Status error(StatusKind kind, std::string message) {
    return Status(kind, std::move(message));
  }
  // "cannot <action> <path>: <strerror(err)>"
  static Status ioError(const std::string& action, const std::string& path, int err);

  bool isOk() const { return kind_ == StatusKind::Ok; }
  explicit operator bool() const { return isOk(); }
  StatusKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  Status(StatusKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  StatusKind kind_ = StatusKind::Ok;
  std::string message_;
};

}  // namespace zelt2
