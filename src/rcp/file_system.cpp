/*
 * Carries out file operations with POSIX calls and turns their failures into Status values, and
 * wraps another file system so that a chosen operation fails. The real implementation keeps no
 * state; whatever outlives a call sits in the descriptor given to the returned source or sink,
 * including the lock of createLocked. The faulty implementation passes calls on to the inner file
 * system and wraps the sources and sinks it gets back. These wrappers report to the same counters
 * as the file system that made them, so one numbering runs through opens, reads, writes, renames
 * and closes alike, and that file system must outlive them.
 */
#include "rcp/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace zelt2 {

FileSystem::~FileSystem() = default;

// Splits at the last slash: "songs/A.RCP" gives "songs". No check is made that the directory
// exists.
std::string directoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/A.RCP" the slash is at 0 and the substr below would give an empty string instead of the
  // root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

Status notUsable(const std::string& path, const char* why) {
  return Status::error(StatusKind::Refused,
                       "cannot use " + path + " as the temporary file: " + why);
}

// lstat looks at the link itself, where stat would look at its target. A path that cannot be
// examined counts as no link.
bool isSymbolicLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Opens path without following a final symbolic link and without blocking
// on a FIFO; refuses anything but a regular file.
int openRegularNoFollow(const std::string& path, int flags, const char* action, Status& status) {
  // The mode 0600 matters only when flags contain O_CREAT and the file is missing; an existing
  // file keeps its permissions.
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Saved first, because the lstat in isSymbolicLink may overwrite errno.
    int err = errno;
    // ELOOP alone does not prove that the last component is a link: too many links among the
    // directories before it give the same error, which is then reported as an ordinary I/O error.
    if (err == ELOOP && isSymbolicLink(path)) {
      status = notUsable(path, "it is a symbolic link");
    } else {
      status = Status::ioError(action, path, err);
    }
    return -1;
  }
  struct stat st;
  // Examines the open descriptor, not the path, so the answer holds for the very file that will be
  // used even if the name is changed meanwhile.
  if (::fstat(fd, &st) != 0) {
    // The status is built before close, which may change errno.
    status = Status::ioError(action, path, errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    status = notUsable(path, "it is not a regular file");
    ::close(fd);
    return -1;
  }
  // O_NONBLOCK was wanted only for the open itself; it is cleared while the other status flags are
  // kept.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    status = Status::ioError(action, path, errno);
    ::close(fd);
    return -1;
  }
  status = Status::ok();
  return fd;
}

// Holds no data, so one shared instance serves all callers.
class RealFileSystem : public FileSystem {
 public:
  std::unique_ptr<ByteSource> openRead(const std::string& path, Status& status) override {
    return FileSource::open(path, status);
  }

  std::unique_ptr<ByteSink> createUniqueBeside(const std::string& beside, unsigned mode,
                                               std::string& createdPath, Status& status) override {
    // "<song>.tmpXXXXXX"; a song name so long that the suffix would not fit
    // in a file name gets a short name of its own in the same directory.
    std::string base = beside.substr(beside.find_last_of('/') + 1);
    std::string name = beside + ".tmpXXXXXX";
    // The suffix ".tmpXXXXXX" is 10 characters. With a NAME_MAX of 255, a base name of 245 still
    // fits and one of 246 takes the short name.
    if (base.size() + 10 > NAME_MAX) name = directoryOf(beside) + "/ZELT2.tmpXXXXXX";
    // mkostemp overwrites the six X in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) {
      status = Status::ioError("create", name, errno);
      return nullptr;
    }
    createdPath.assign(buf.data());
    // mkostemp creates the file readable and writable by its owner only. fchmod then sets the
    // wanted bits exactly, since the umask does not apply to it. If that fails, the new file is
    // deleted again and no stray file stays behind.
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
      status = Status::ioError("create", createdPath, errno);
      ::close(fd);
      ::unlink(createdPath.c_str());
      return nullptr;
    }
    status = Status::ok();
    return std::make_unique<FileSink>(fd, createdPath);
  }

  std::unique_ptr<ByteSink> createLocked(const std::string& path, Status& status) override {
    // O_TRUNC is deliberately absent: the file may belong to a run that is still writing it, and
    // its content must survive until the lock is held.
    int fd = openRegularNoFollow(path, O_WRONLY | O_CREAT, "create", status);
    if (fd < 0) return nullptr;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other
    // run.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      status = err == EWOULDBLOCK
                   ? Status::error(StatusKind::Busy, "cannot use " + path +
                                                         " as the temporary file: another run "
                                                         "is using it")
                   : Status::ioError("lock", path, err);
      return nullptr;
    }
    // The run that held the lock may have deleted or replaced the file
    // between our open and our lock: then we hold a lock on nothing shared.
    struct stat mine, named;
    // Device and inode together identify a file. lstat is used so that a symbolic link put in
    // place of the name shows its own inode and fails the comparison; a deleted name fails the
    // lstat itself.
    if (::fstat(fd, &mine) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
      ::close(fd);
      status = Status::error(StatusKind::Busy, "cannot use " + path +
                                                   " as the temporary file: another run "
                                                   "is using it");
      return nullptr;
    }
    // A hard link would have another file emptied and filled with the song.
    if (mine.st_nlink > 1) {
      ::close(fd);
      status = notUsable(path, "it has other names");
      return nullptr;
    }
    // Emptied only now that it is ours: a file left over from an earlier
    // run is reused.
    if (::ftruncate(fd, 0) != 0) {
      status = Status::ioError("create", path, errno);
      ::close(fd);
      return nullptr;
    }
    status = Status::ok();
    // The descriptor passes to the sink still open, because closing it would release the lock.
    return std::make_unique<FileSink>(fd, path);
  }

  std::unique_ptr<ByteSource> openReadNoFollow(const std::string& path, Status& status) override {
    // Takes no lock. The lock of createLocked is advisory, so it does not hinder this open.
    int fd = openRegularNoFollow(path, O_RDONLY, "open", status);
    if (fd < 0) return nullptr;
    return FileSource::adopt(fd, path);
  }

  Status permissions(const std::string& path, unsigned& mode) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::ioError("open", path, errno);
    // Drops the file type bits: a regular file's 0100644 becomes 0644.
    mode = static_cast<unsigned>(st.st_mode) & 07777;
    return Status::ok();
  }

  bool sameFile(const std::string& a, const std::string& b) override {
    struct stat sa, sb;
    // stat follows symbolic links, so a link and its target count as one file, as do two hard
    // links.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  }

  Status rename(const std::string& from, const std::string& to) override {
    // The leading :: is needed: a bare rename would find this member function.
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return Status::ioError("rename " + from + " to", to, errno);
    }
    return Status::ok();
  }

  Status remove(const std::string& path) override {
    // For a symbolic link this deletes the link and leaves its target.
    if (::unlink(path.c_str()) != 0) return Status::ioError("delete", path, errno);
    return Status::ok();
  }

  Status syncDirectory(const std::string& path) override {
    std::string dir = directoryOf(path);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::ioError("sync directory", dir, errno);
    // Some file systems cannot sync a directory at all (EINVAL); their
    // renames are as durable as they get.
    if (::fsync(fd) != 0 && errno != EINVAL) {
      int err = errno;
      ::close(fd);
      return Status::ioError("sync directory", dir, err);
    }
    ::close(fd);
    return Status::ok();
  }
};

class FaultySource : public ByteSource {
 public:
  FaultySource(std::unique_ptr<ByteSource> inner, FaultyFileSystem& fs)
      : inner_(std::move(inner)), fs_(fs) {}
  Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) override {
    // Set before the failure check, so an injected failure reports no bytes read.
    got = 0;
    if (fs_.failsNow("readAt")) return Status::ioError("read", name(), fs_.failErrno());
    return inner_->readAt(offset, out, n, got);
  }
  const std::string& name() const override { return inner_->name(); }

 private:
  std::unique_ptr<ByteSource> inner_;
  FaultyFileSystem& fs_;
};

class FaultySink : public ByteSink {
 public:
  FaultySink(std::unique_ptr<ByteSink> inner, FaultyFileSystem& fs)
      : inner_(std::move(inner)), fs_(fs) {}
  Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) override {
    // The order matters: the write is counted as an operation before the disk limit is looked at,
    // and a write chosen to fail uses up none of the limit.
    if (fs_.failsNow("writeAt")) return Status::ioError("write", name(), fs_.failErrno());
    if (!fs_.mayWrite(n)) return Status::ioError("write", name(), ENOSPC);
    return inner_->writeAt(offset, data, n);
  }
  Status sync() override {
    if (fs_.failsNow("sync")) return Status::ioError("write", name(), fs_.failErrno());
    return inner_->sync();
  }
  Status close() override {
    // The descriptor is closed all the same; only the report fails.
    bool fails = fs_.failsNow("close");
    Status s = inner_->close();
    // The injected failure takes precedence over whatever the inner close returned.
    if (fails) return Status::ioError("close", name(), fs_.failErrno());
    return s;
  }
  const std::string& name() const override { return inner_->name(); }

 private:
  std::unique_ptr<ByteSink> inner_;
  FaultyFileSystem& fs_;
};

}  // namespace

FileSystem& realFileSystem() {
  // Built at the first call and kept for the rest of the program, so references to it stay valid
  // in wrappers.
  static RealFileSystem fs;
  return fs;
}

bool FaultyFileSystem::failsNow(const char* operation) {
  // Incremented before the comparison, so the first operation is number 1 and a failAt_ of 0
  // matches none. With failAt_ 3 the third call fails and the fourth succeeds again.
  ++operations_;
  if (operations_ != failAt_) return false;
  failedName_ = operation;
  return true;
}

bool FaultyFileSystem::mayWrite(std::size_t n) {
  // With a limit of 100 and 90 bytes written, a write of 10 is accepted and one of 11 refused. A
  // refused write leaves written_ at 90, so a later write of 5 still fits. The sign is tested
  // first because the cast would turn a negative limit into a huge one.
  if (diskLimit_ >= 0 && written_ + n > static_cast<std::uint64_t>(diskLimit_)) {
    // Keeps the name of an earlier failure, so the first cause stays visible.
    if (failedName_.empty()) failedName_ = "writeAt (disk full)";
    return false;
  }
  // Counted before the inner write runs, so bytes count even if that write then fails.
  written_ += n;
  return true;
}

std::unique_ptr<ByteSource> FaultyFileSystem::openRead(const std::string& path, Status& status) {
  if (failsNow("openRead")) {
    status = Status::ioError("open", path, failErrno_);
    return nullptr;
  }
  auto inner = inner_.openRead(path, status);
  if (!inner) return nullptr;
  return std::make_unique<FaultySource>(std::move(inner), *this);
}

std::unique_ptr<ByteSink> FaultyFileSystem::createUniqueBeside(const std::string& beside,
                                                               unsigned mode,
                                                               std::string& createdPath,
                                                               Status& status) {
  // Counted before the inner call, but acted on only after it: the file is really created so that
  // createdPath and the message carry a true name. If the inner call fails by itself, its own
  // status stands.
  bool fails = failsNow("createUniqueBeside");
  auto inner = inner_.createUniqueBeside(beside, mode, createdPath, status);
  if (!inner) return nullptr;
  if (fails) {
    // Undoes the creation through the inner objects directly, so this close and remove are not
    // counted as operations.
    inner->close();
    inner_.remove(createdPath);
    status = Status::ioError("create", createdPath, failErrno_);
    return nullptr;
  }
  return std::make_unique<FaultySink>(std::move(inner), *this);
}

std::unique_ptr<ByteSink> FaultyFileSystem::createLocked(const std::string& path, Status& status) {
  // An injected failure returns before the inner call, so the file is neither created, locked nor
  // emptied.
  if (failsNow("createLocked")) {
    status = Status::ioError("create", path, failErrno_);
    return nullptr;
  }
  auto inner = inner_.createLocked(path, status);
  if (!inner) return nullptr;
  return std::make_unique<FaultySink>(std::move(inner), *this);
}

std::unique_ptr<ByteSource> FaultyFileSystem::openReadNoFollow(const std::string& path,
                                                               Status& status) {
  if (failsNow("openReadNoFollow")) {
    status = Status::ioError("open", path, failErrno_);
    return nullptr;
  }
  auto inner = inner_.openReadNoFollow(path, status);
  if (!inner) return nullptr;
  return std::make_unique<FaultySource>(std::move(inner), *this);
}

Status FaultyFileSystem::permissions(const std::string& path, unsigned& mode) {
  if (failsNow("permissions")) return Status::ioError("open", path, failErrno_);
  return inner_.permissions(path, mode);
}

Status FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  // An injected failure leaves both names as they were.
  if (failsNow("rename")) return Status::ioError("rename " + from + " to", to, failErrno_);
  return inner_.rename(from, to);
}

Status FaultyFileSystem::remove(const std::string& path) {
  if (failsNow("remove")) return Status::ioError("delete", path, failErrno_);
  return inner_.remove(path);
}

Status FaultyFileSystem::syncDirectory(const std::string& path) {
  if (failsNow("syncDirectory")) {
    // Names the directory rather than path, as the real file system does in its message.
    return Status::ioError("sync directory", directoryOf(path), failErrno_);
  }
  return inner_.syncDirectory(path);
}

}  // namespace zelt2
