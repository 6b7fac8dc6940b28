#pragma once
// The file operations of a song rewrite, behind one interface, so that a
// test can make each of them fail in turn (FaultyFileSystem) and see that
// the song survives.
//
// Every operation reports failure as a Status whose message names the file
// and the cause ("cannot write SONG.RCP.tmpa1B2c3: No space left on device").
// Sinks returned here report their own write, sync and close failures the
// same way.

#include <cstdint>
#include <memory>
#include <string>

#include "rcp/byte_stream.h"
#include "rcp/status.h"

namespace zelt2 {

class FileSystem {
 public:
  virtual ~FileSystem();

  // Opens path for reading (symbolic links are followed: the song may be one).
  virtual std::unique_ptr<ByteSource> openRead(const std::string& path, Status& status) = 0;

  // Creates a new, empty file with a unique name in the directory of
  // `beside` ("<beside>.tmp" and six random characters, made exclusively as
  // mkstemp does), with the permission bits `mode`. Sets createdPath.
  virtual std::unique_ptr<ByteSink> createUniqueBeside(const std::string& beside, unsigned mode,
                                                       std::string& createdPath,
                                                       Status& status) = 0;

  // Opens the fixed-name file path for writing, creating it when missing,
  // never following a symbolic link (Refused for a link, a file that has
  // other names or anything but a regular file), takes an exclusive lock on
  // it (Busy when another run holds it) and only then empties it. The lock
  // lasts until the sink is closed.
  virtual std::unique_ptr<ByteSink> createLocked(const std::string& path, Status& status) = 0;
  // Opens the file made by createLocked for reading, again without
  // following a symbolic link.
  virtual std::unique_ptr<ByteSource> openReadNoFollow(const std::string& path, Status& status) = 0;

  // The permission bits (07777) of an existing file.
  virtual Status permissions(const std::string& path, unsigned& mode) = 0;
  // Whether both names lead to one existing file (false when either is
  // missing).
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;
  // rename(2): replaces `to` in one step.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  virtual Status remove(const std::string& path) = 0;
  // Makes the directory entry changes in the directory holding path durable.
  virtual Status syncDirectory(const std::string& path) = 0;
};

// The operating system's file system.
FileSystem& realFileSystem();

// The directory part of path ("." when it has none), as used for the files
// made beside it.
std::string directoryOf(const std::string& path);

// A FileSystem over another one that makes one chosen operation fail, or
// makes writes fail with ENOSPC once a number of bytes have been written.
// Operations are counted from 1 in the order they are asked for (sameFile,
// which cannot fail, is not one of them): every
// openRead, createUniqueBeside, createLocked, openReadNoFollow, permissions,
// rename, remove, syncDirectory, and every readAt, writeAt, sync and close of
// the sources and sinks it handed out.
class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner = realFileSystem()) : inner_(inner) {}

  // 0: no operation fails. n: the n-th operation fails with err.
  void failOperation(std::uint64_t n, int err = 5 /* EIO */) {
    failAt_ = n;
    failErrno_ = err;
  }
  // Writes fail with ENOSPC once `bytes` bytes in all have been written
  // (the write that crosses the limit writes nothing). Negative: no limit.
  void diskFullAfter(std::int64_t bytes) { diskLimit_ = bytes; }

  std::uint64_t operations() const { return operations_; }
  std::uint64_t bytesWritten() const { return written_; }
  // The kind of the operation that failed ("readAt", "rename"...), for test
  // messages; empty while none has.
  const std::string& failedOperation() const { return failedName_; }

  std::unique_ptr<ByteSource> openRead(const std::string& path, Status& status) override;
  std::unique_ptr<ByteSink> createUniqueBeside(const std::string& beside, unsigned mode,
                                               std::string& createdPath, Status& status) override;
  std::unique_ptr<ByteSink> createLocked(const std::string& path, Status& status) override;
  std::unique_ptr<ByteSource> openReadNoFollow(const std::string& path, Status& status) override;
  Status permissions(const std::string& path, unsigned& mode) override;
  bool sameFile(const std::string& a, const std::string& b) override {
    return inner_.sameFile(a, b);
  }
  Status rename(const std::string& from, const std::string& to) override;
  Status remove(const std::string& path) override;
  Status syncDirectory(const std::string& path) override;

  // Used by the wrapped sources and sinks: counts one operation and tells
  // whether it is the one that fails.
  bool failsNow(const char* operation);
  int failErrno() const { return failErrno_; }
  // Accounts n bytes about to be written; false when the disk is "full".
  bool mayWrite(std::size_t n);

 private:
  FileSystem& inner_;
  std::uint64_t failAt_ = 0;
  int failErrno_ = 5;
  std::int64_t diskLimit_ = -1;
  std::uint64_t operations_ = 0;
  std::uint64_t written_ = 0;
  std::string failedName_;
};

}  // namespace zelt2
