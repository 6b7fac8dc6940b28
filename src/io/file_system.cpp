#include "io/file_system.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zelt2 {

FileSystem::~FileSystem() = default;
Directory::~Directory() = default;

Status syncDirectory(FileSystem& fs, const std::string& path) {
  Result<std::unique_ptr<Directory>> dir = fs.openDirectory(path);
  if (!dir) return dir.status();
  return (*dir)->sync();
}

FolderLock::~FolderLock() {
  // Closing the folder lets the next run in.
  ::close(fd_);
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// --- The temporary files a signal removes ----------------------------------
//
// A fixed table that the signal handler can walk: a slot's path is written
// before the slot is marked used, and the mark is cleared only after the
// file is gone (or renamed), so the handler at worst unlinks a name twice.

constexpr int TrackedFiles = 8;
constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The marks stand together, apart from the paths (PATH_MAX bytes each), so
// that a walk over them reads one line of memory, not a page per slot.
struct TrackedTable {
  volatile std::sig_atomic_t used[TrackedFiles] = {};
  char path[TrackedFiles][PATH_MAX] = {};
};

TrackedTable tracked;

void track(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) return;
  for (int i = 0; i < TrackedFiles; ++i) {
    if (tracked.used[i]) continue;
    std::memcpy(tracked.path[i], path, length + 1);
    tracked.used[i] = 1;
    return;
  }
}

void untrack(const std::string& path) {
  for (int i = 0; i < TrackedFiles; ++i) {
    if (tracked.used[i] && path == tracked.path[i]) tracked.used[i] = 0;
  }
}

// --- The output files a signal cuts ------------------------------------------
//
// An output file that was there is rewritten in place (OutputSink): a signal
// cuts it to the bytes written so far, as it would stand had it been emptied
// when it opened. A slot holds the descriptor from the open to the close.

struct OpenOutput {
  std::atomic<int> fd{-1};
  std::atomic<std::uint64_t> written{0};
};

OpenOutput openOutputs[TrackedFiles];

OpenOutput* trackOutput(int fd) {
  for (OpenOutput& o : openOutputs) {
    int free = -1;
    if (o.fd.load() != -1) continue;
    o.written.store(0);
    if (o.fd.compare_exchange_strong(free, fd)) return &o;
  }
  return nullptr;
}

extern "C" void removeTrackedAndDie(int sig) {
  for (int i = 0; i < TrackedFiles; ++i) {
    if (tracked.used[i]) ::unlink(tracked.path[i]);
  }
  for (OpenOutput& o : openOutputs) {
    const int fd = o.fd.load();
    if (fd >= 0) (void)::ftruncate(fd, static_cast<off_t>(o.written.load()));
  }
  // SA_RESETHAND has put back the default action: the signal, raised again,
  // ends the process once the handler returns.
  (void)::raise(sig);
}

// --- The real file system -------------------------------------------------

// A file made by createTemporary: written by position, read back through a
// duplicate of its descriptor.
class TemporarySink : public ByteSink {
 public:
  TemporarySink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~TemporarySink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  TemporarySink(const TemporarySink&) = delete;
  TemporarySink& operator=(const TemporarySink&) = delete;

  Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) override {
    return writeAllAt(fd_, name_, offset, data, n);
  }
  Status sync() override {
    if (::fsync(fd_) != 0) return Status::ioError("write", name_, errno);
    return Status::ok();
  }
  Status close() override {
    if (fd_ < 0) return Status::ok();
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Status::ioError("close", name_, errno);
    return Status::ok();
  }
  const std::string& name() const override { return name_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string name_;
};

// An output file: the part file, the text file. One that is there already
// (most often the one the last run on the song wrote) is not emptied when it
// opens but written over and cut, when the sink closes or goes, to the bytes
// written. Emptying it would hand its blocks back and take new ones for much
// the same bytes: on a file system that discards freed blocks, a request to
// the disk per file and run, and (ext4) the new bytes written out when the
// file closes, all of it on the run's time.
class OutputSink : public ByteSink {
 public:
  // stale: the length of the file as it was opened, 0 for one that was not
  // a regular file with bytes in it.
  OutputSink(int fd, std::string name, std::uint64_t stale)
      : fd_(fd), name_(std::move(name)), stale_(stale) {
    if (stale_ != 0) slot_ = trackOutput(fd_);
  }
  ~OutputSink() override {
    if (fd_ < 0) return;
    (void)cutStale();
    release();
    ::close(fd_);
  }
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) override {
    // Bytes written past the end so far would leave old ones in between.
    if (offset > written_) {
      Status cut = cutStale();
      if (!cut) return cut;
    }
    Status s = writeAllAt(fd_, name_, offset, data, n);
    if (!s) return s;
    written_ = std::max<std::uint64_t>(written_, offset + n);
    if (slot_ != nullptr) slot_->written.store(written_);
    return s;
  }
  Status sync() override {
    Status cut = cutStale();
    if (!cut) return cut;
    if (::fsync(fd_) != 0) return Status::ioError("write", name_, errno);
    return Status::ok();
  }
  Status close() override {
    if (fd_ < 0) return Status::ok();
    Status cut = cutStale();
    release();
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && cut) return Status::ioError("close", name_, errno);
    return cut;
  }
  const std::string& name() const override { return name_; }

 private:
  // Cuts the old bytes after the ones written.
  Status cutStale() {
    if (stale_ <= written_) return Status::ok();
    if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
      return Status::ioError("write", name_, errno);
    }
    stale_ = written_;
    return Status::ok();
  }
  void release() {
    if (slot_ != nullptr) slot_->fd.store(-1);
    slot_ = nullptr;
  }

  int fd_;
  std::string name_;
  std::uint64_t stale_;
  std::uint64_t written_ = 0;
  OpenOutput* slot_ = nullptr;
};

Status notRegular(const std::string& path) {
  return Status::error(StatusKind::Refused, path + " is not a regular file");
}

// Opens a regular file for reading, without blocking on anything else (a
// FIFO, a device): its descriptor, and in st what fstat tells of it.
Result<int> openRegular(const std::string& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    Status failure = Status::ioError("open", path, err);
    if (err == ENOENT || err == ENOTDIR) return failure.as(StatusKind::NotFound);
    return failure;
  }
  if (::fstat(fd, &st) != 0) {
    Status failure = Status::ioError("open", path, errno);
    ::close(fd);
    return failure;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular(path);
  }
  return fd;
}

// The size, the permission bits (from mine, the fstat of the open song) and
// where the song lies.
SongFacts factsOf(const struct stat& mine, const std::string& path) {
  SongFacts facts;
  facts.size = static_cast<std::uint64_t>(mine.st_size);
  facts.mode = static_cast<unsigned>(mine.st_mode) & 07777;
  facts.target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      facts.target = real;
      std::free(real);
    }
  }
  return facts;
}

class RealFileSystem : public FileSystem {
 public:
  Result<OpenedSong> openSong(const std::string& path) override {
    struct stat st {};
    Result<int> fd = openRegular(path, st);
    if (!fd) return fd.status();
    return OpenedSong{FileSource::adopt(*fd, path), factsOf(st, path)};
  }

  Result<OpenedSong> openSongToRewrite(const std::string& path, const LockWait& wait) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait.limit;
    LockWait left = wait;
    bool told = false;
    left.waiting = [&] {
      if (!told && wait.waiting) wait.waiting();
      told = true;
    };
    // The lock is taken on what the name leads to when we open it; if
    // another run replaced the song while we waited, the name leads
    // elsewhere now and we start again on the new file.
    for (int attempt = 0; attempt < 100; ++attempt) {
      struct stat opened {};
      Result<int> fd = openRegular(path, opened);
      if (!fd) return fd.status();
      left.limit = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(Clock::duration::zero(), deadline - Clock::now()));
      const LockResult lock = lockExclusive(*fd, left);
      if (!lock.taken) {
        ::close(*fd);
        if (lock.timedOut) {
          return Status::error(
              StatusKind::Refused,
              "cannot rewrite " + path + ": another run has held it for " + waitText(wait.limit));
        }
        return Status::ioError("lock", path, lock.error);
      }
      struct stat mine {};
      if (::fstat(*fd, &mine) != 0) {
        const int err = errno;
        ::close(*fd);
        return Status::ioError("open", path, err);
      }
      struct stat named {};
      if (::stat(path.c_str(), &named) == 0 &&
          (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino)) {
        ::close(*fd);
        continue;
      }
      // The size and the bits as they are now, under the lock.
      return OpenedSong{FileSource::adopt(*fd, path), factsOf(mine, path)};
    }
    return Status::error(StatusKind::IoError,
                         "cannot open " + path + ": it keeps being replaced by another run");
  }

  Result<OpenedSong> openForReading(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      const int err = errno;
      Status failure = Status::ioError("open", path, err);
      if (err == ENOENT || err == ENOTDIR) return failure.as(StatusKind::NotFound);
      return failure;
    }
    std::unique_ptr<FileSource> source = FileSource::adopt(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Status::ioError("open", path, errno);
    if (!S_ISREG(st.st_mode)) return notRegular(path);
    SongFacts facts;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.mode = static_cast<unsigned>(st.st_mode) & 07777;
    facts.target = path;
    return OpenedSong{std::move(source), std::move(facts)};
  }

  Result<std::unique_ptr<FolderLock>> lockFolder(const std::string& path,
                                                 const LockWait& wait) override {
    std::error_code made;
    std::filesystem::create_directories(path, made);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      const int err = made ? made.value() : errno;
      return Status::error(StatusKind::IoError,
                           "cannot create the directory " + path + ": " + std::strerror(err));
    }
    const LockResult lock = lockExclusive(fd, wait);
    struct stat st {};
    if (!lock.taken || ::fstat(fd, &st) != 0) {
      const int err = lock.taken ? errno : lock.error;
      ::close(fd);
      if (lock.timedOut) {
        return Status::error(
            StatusKind::Refused,
            "cannot write into " + path + ": another run has held it for " + waitText(wait.limit));
      }
      return Status::ioError("lock", path, err);
    }
    return std::make_unique<FolderLock>(fd, static_cast<std::uint64_t>(st.st_dev),
                                        static_cast<std::uint64_t>(st.st_ino));
  }

  Result<std::string> headOf(const std::string& path, std::size_t n) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT) return Status::ioError("open", path, err).as(StatusKind::NotFound);
      if (err == ELOOP) return notRegular(path);
      return Status::ioError("open", path, err);
    }
    std::unique_ptr<FileSource> source = FileSource::adopt(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Status::ioError("open", path, errno);
    if (!S_ISREG(st.st_mode)) return notRegular(path);
    std::string head(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      std::size_t more = 0;
      Status read =
          source->readAt(got, reinterpret_cast<std::uint8_t*>(head.data()) + got, n - got, more);
      if (!read) return read;
      if (more == 0) break;
      got += more;
    }
    head.resize(got);
    return head;
  }

  Result<std::unique_ptr<ByteSink>> createOutput(const std::string& path) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Status::ioError("create", path, errno);
    struct stat st {};
    std::uint64_t stale = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
      stale = static_cast<std::uint64_t>(st.st_size);
    return std::make_unique<OutputSink>(fd, path, stale);
  }

  Result<Temporary> createTemporary(const std::string& stem) override {
    std::string name = stem + "XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    // mkostemp: O_CREAT | O_EXCL, mode 0600. The signals that remove the
    // tracked files wait until the new one is tracked too.
    sigset_t cleanupSignals;
    sigset_t before;
    sigemptyset(&cleanupSignals);
    for (int sig : CleanupSignals) sigaddset(&cleanupSignals, sig);
    ::sigprocmask(SIG_BLOCK, &cleanupSignals, &before);
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    int err = errno;
    if (fd >= 0) track(buf.data());
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) return Status::ioError("create", name, err);
    std::string created(buf.data());
    return Temporary{std::make_unique<TemporarySink>(fd, created), created};
  }

  Result<std::unique_ptr<ByteSource>> readBack(ByteSink& temporary) override {
    auto* sink = dynamic_cast<TemporarySink*>(&temporary);
    if (sink == nullptr || sink->fd() < 0) {
      return Status::error(StatusKind::Refused,
                           "cannot read back " + temporary.name() + ": not an open temporary file");
    }
    int fd = ::fcntl(sink->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Status::ioError("open", sink->name(), errno);
    return FileSource::adopt(fd, sink->name());
  }

  Status setMode(ByteSink& temporary, unsigned mode) override {
    auto* sink = dynamic_cast<TemporarySink*>(&temporary);
    if (sink == nullptr || sink->fd() < 0) {
      return Status::error(
          StatusKind::Refused,
          "cannot change the permissions of " + temporary.name() + ": not an open temporary file");
    }
    if (::fchmod(sink->fd(), static_cast<mode_t>(mode & 07777)) != 0) {
      return Status::ioError("change the permissions of", sink->name(), errno);
    }
    return Status::ok();
  }

  bool sameFile(const std::string& a, const std::string& b) override {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  }

  Status rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return Status::ioError("rename " + from + " to", to, errno);
    }
    untrack(from);
    return Status::ok();
  }

  Status remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return Status::ioError("delete", path, errno);
    untrack(path);
    return Status::ok();
  }

  Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) override {
    std::string dir = directoryOf(path);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::ioError("open directory", dir, errno);
    return std::unique_ptr<Directory>(std::make_unique<RealDirectory>(fd, std::move(dir)));
  }

 private:
  class RealDirectory : public Directory {
   public:
    RealDirectory(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~RealDirectory() override { ::close(fd_); }
    RealDirectory(const RealDirectory&) = delete;
    RealDirectory& operator=(const RealDirectory&) = delete;
    Status sync() override {
      // Some file systems cannot sync a directory at all (EINVAL); their
      // renames are as durable as they get.
      if (::fsync(fd_) != 0 && errno != EINVAL)
        return Status::ioError("sync directory", name_, errno);
      return Status::ok();
    }

   private:
    int fd_;
    std::string name_;
  };
};

}  // namespace

FileSystem& realFileSystem() {
  static RealFileSystem fs;
  return fs;
}

void installSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = removeTrackedAndDie;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  // While one of them is handled, the others wait: the table is walked once.
  for (int sig : CleanupSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : CleanupSignals) {
    // A signal the caller ignores (nohup, a background job) stays ignored.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
  (void)::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace zelt2
