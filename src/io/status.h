#pragma once
// What an operation that can fail tells its caller: a kind and, on failure,
// one message that names the file and the cause. Only the run driver turns
// a failure into console text and an exit code.

#include <string>
#include <utility>

namespace zelt2 {

enum class StatusKind {
  Ok,
  IoError,      // the operating system refused an open, write, rename, close...
  ReadError,    // the operating system failed a read
  NotFound,     // the song does not open, or is no regular file
  NotRcp,       // the file is not an RCP song this tool can read
  NoSuchTrack,  // the install track is beyond the song's tracks
  CommandLine,  // the command line is refused
  OutputFile,   // the part file or the text file cannot be made or written
  Truncated,    // the song ends inside a track
  TooLarge,     // a length does not fit its 16-bit field
  Refused,      // a setting or input the tool will not act on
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
  // "cannot read <path>: <strerror(err)>", of kind ReadError.
  static Status readError(const std::string& path, int err);
  // The same failure under another kind, or with `prefix` before the
  // message.
  Status as(StatusKind kind) const { return Status(kind, message_, osError_); }
  Status prefixed(const std::string& prefix) const {
    return Status(kind_, prefix + message_, osError_);
  }

  bool isOk() const { return kind_ == StatusKind::Ok; }
  explicit operator bool() const { return isOk(); }
  StatusKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // The errno behind an operating system failure; 0 for any other.
  int osError() const { return osError_; }

 private:
  Status(StatusKind kind, std::string message, int osError = 0)
      : kind_(kind), message_(std::move(message)), osError_(osError) {}
  StatusKind kind_ = StatusKind::Ok;
  std::string message_;
  int osError_ = 0;
};

}  // namespace zelt2
