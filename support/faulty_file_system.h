#pragma once
// A FileSystem over another one that makes one chosen operation fail, or
// makes writes fail with ENOSPC once a number of bytes have been written.
//
// Operations are counted from 1 in the order they are asked for (sameFile,
// which cannot fail, is not one of them): every openSong, openSongToRewrite,
// openForReading, lockFolder, headOf, createOutput, createTemporary,
// readBack, setMode, rename, remove, openDirectory, and
// every readAt, writeAt, sync and close of the sources and sinks it handed
// out and every sync of the folders it opened ("syncDirectory").

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "io/file_system.h"

namespace zelt2 {

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner = realFileSystem()) : inner_(inner) {}

  // 0: no operation fails. n: the n-th operation fails with err.
  void failOperation(std::uint64_t n, int err = EIO) {
    failAt_ = n;
    failErrno_ = err;
  }
  // Only operations of this kind ("readAt", "rename"...) are counted and
  // can fail; empty: all of them.
  void onlyCount(std::string operation) { only_ = std::move(operation); }
  // Writes fail with ENOSPC once `bytes` bytes in all have been written
  // (the write that crosses the limit writes nothing). Negative: no limit.
  void diskFullAfter(std::int64_t bytes) { diskLimit_ = bytes; }

  std::uint64_t operations() const { return operations_; }
  std::uint64_t bytesWritten() const { return written_; }
  // The kind of the operation that failed ("readAt", "rename"...), for test
  // messages; empty while none has.
  const std::string& failedOperation() const { return failedName_; }

  Result<OpenedSong> openSong(const std::string& path) override {
    if (failsNow("openSong")) return Status::ioError("open", path, failErrno_);
    Result<OpenedSong> inner = inner_.openSong(path);
    if (!inner) return inner;
    inner->source = std::make_unique<Source>(std::move(inner->source), *this);
    return inner;
  }
  Result<OpenedSong> openSongToRewrite(const std::string& path, const LockWait& wait) override {
    if (failsNow("openSongToRewrite")) return Status::ioError("open", path, failErrno_);
    Result<OpenedSong> inner = inner_.openSongToRewrite(path, wait);
    if (!inner) return inner;
    inner->source = std::make_unique<Source>(std::move(inner->source), *this);
    return inner;
  }
  Result<OpenedSong> openForReading(const std::string& path) override {
    if (failsNow("openForReading")) return Status::ioError("open", path, failErrno_);
    Result<OpenedSong> inner = inner_.openForReading(path);
    if (!inner) return inner;
    inner->source = std::make_unique<Source>(std::move(inner->source), *this);
    return inner;
  }
  Result<std::unique_ptr<FolderLock>> lockFolder(const std::string& path,
                                                 const LockWait& wait) override {
    if (failsNow("lockFolder")) return Status::ioError("lock", path, failErrno_);
    return inner_.lockFolder(path, wait);
  }
  Result<std::string> headOf(const std::string& path, std::size_t n) override {
    if (failsNow("headOf")) return Status::ioError("open", path, failErrno_);
    return inner_.headOf(path, n);
  }
  Result<std::unique_ptr<ByteSink>> createOutput(const std::string& path) override {
    if (failsNow("createOutput")) return Status::ioError("create", path, failErrno_);
    Result<std::unique_ptr<ByteSink>> inner = inner_.createOutput(path);
    if (!inner) return inner;
    return std::unique_ptr<ByteSink>(std::make_unique<Sink>(std::move(*inner), *this));
  }
  Result<Temporary> createTemporary(const std::string& stem) override {
    if (failsNow("createTemporary")) return Status::ioError("create", stem + "XXXXXX", failErrno_);
    Result<Temporary> inner = inner_.createTemporary(stem);
    if (!inner) return inner;
    inner->sink = std::make_unique<Sink>(std::move(inner->sink), *this);
    return inner;
  }
  Result<std::unique_ptr<ByteSource>> readBack(ByteSink& temporary) override {
    if (failsNow("readBack")) return Status::ioError("open", temporary.name(), failErrno_);
    Result<std::unique_ptr<ByteSource>> inner = inner_.readBack(unwrap(temporary));
    if (!inner) return inner;
    return std::unique_ptr<ByteSource>(std::make_unique<Source>(std::move(*inner), *this));
  }
  Status setMode(ByteSink& temporary, unsigned mode) override {
    if (failsNow("setMode")) {
      return Status::ioError("change the permissions of", temporary.name(), failErrno_);
    }
    return inner_.setMode(unwrap(temporary), mode);
  }
  bool sameFile(const std::string& a, const std::string& b) override {
    return inner_.sameFile(a, b);
  }
  Status rename(const std::string& from, const std::string& to) override {
    if (failsNow("rename")) return Status::ioError("rename " + from + " to", to, failErrno_);
    return inner_.rename(from, to);
  }
  Status remove(const std::string& path) override {
    if (failsNow("remove")) return Status::ioError("delete", path, failErrno_);
    return inner_.remove(path);
  }
  Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) override {
    if (failsNow("openDirectory")) {
      return Status::ioError("open directory", directoryOf(path), failErrno_);
    }
    Result<std::unique_ptr<Directory>> inner = inner_.openDirectory(path);
    if (!inner) return inner.status();
    return std::unique_ptr<Directory>(
        std::make_unique<Folder>(std::move(*inner), directoryOf(path), *this));
  }

 private:
  class Source : public ByteSource {
   public:
    Source(std::unique_ptr<ByteSource> inner, FaultyFileSystem& fs)
        : inner_(std::move(inner)), fs_(fs) {}
    Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) override {
      got = 0;
      if (fs_.failsNow("readAt")) return Status::readError(name(), fs_.failErrno_);
      return inner_->readAt(offset, out, n, got);
    }
    const std::string& name() const override { return inner_->name(); }

   private:
    std::unique_ptr<ByteSource> inner_;
    FaultyFileSystem& fs_;
  };

  class Sink : public ByteSink {
   public:
    Sink(std::unique_ptr<ByteSink> inner, FaultyFileSystem& fs)
        : inner_(std::move(inner)), fs_(fs) {}
    Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) override {
      if (fs_.failsNow("writeAt")) return Status::ioError("write", name(), fs_.failErrno_);
      if (!fs_.mayWrite(n)) return Status::ioError("write", name(), ENOSPC);
      return inner_->writeAt(offset, data, n);
    }
    Status sync() override {
      if (fs_.failsNow("sync")) return Status::ioError("write", name(), fs_.failErrno_);
      return inner_->sync();
    }
    Status close() override {
      // The descriptor is closed all the same; only the report fails.
      bool fails = fs_.failsNow("close");
      Status s = inner_->close();
      if (fails) return Status::ioError("close", name(), fs_.failErrno_);
      return s;
    }
    const std::string& name() const override { return inner_->name(); }
    ByteSink& inner() { return *inner_; }

   private:
    std::unique_ptr<ByteSink> inner_;
    FaultyFileSystem& fs_;
  };

  class Folder : public Directory {
   public:
    Folder(std::unique_ptr<Directory> inner, std::string name, FaultyFileSystem& fs)
        : inner_(std::move(inner)), name_(std::move(name)), fs_(fs) {}
    Status sync() override {
      if (fs_.failsNow("syncDirectory"))
        return Status::ioError("sync directory", name_, fs_.failErrno_);
      return inner_->sync();
    }

   private:
    std::unique_ptr<Directory> inner_;
    std::string name_;
    FaultyFileSystem& fs_;
  };

  static ByteSink& unwrap(ByteSink& sink) {
    auto* mine = dynamic_cast<Sink*>(&sink);
    return mine != nullptr ? mine->inner() : sink;
  }

  // Counts one operation and tells whether it is the one that fails.
  bool failsNow(const char* operation) {
    if (!only_.empty() && only_ != operation) return false;
    ++operations_;
    if (operations_ != failAt_) return false;
    failedName_ = operation;
    return true;
  }
  // Accounts n bytes about to be written; false when the disk is "full".
  bool mayWrite(std::size_t n) {
    if (diskLimit_ >= 0 && written_ + n > static_cast<std::uint64_t>(diskLimit_)) {
      if (failedName_.empty()) failedName_ = "writeAt (disk full)";
      return false;
    }
    written_ += n;
    return true;
  }

  FileSystem& inner_;
  std::uint64_t failAt_ = 0;
  int failErrno_ = EIO;
  std::string only_;
  std::int64_t diskLimit_ = -1;
  std::uint64_t operations_ = 0;
  std::uint64_t written_ = 0;
  std::string failedName_;
};

}  // namespace zelt2
