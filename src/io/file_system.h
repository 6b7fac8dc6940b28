#pragma once
// The file operations of a run, behind one interface, so that a test can
// make each of them fail in turn (support/faulty_file_system.h) and
// see that the song survives.
//
// Every operation reports failure as a Status whose message names the file
// and the cause ("cannot write /tmp/ZELTTMP.a1B2c3: No space left on
// device"). Sources and sinks returned here report their own read, write,
// sync and close failures the same way.

#include <cstdint>
#include <memory>
#include <string>

#include "io/byte_stream.h"
#include "io/file_lock.h"
#include "io/result.h"
#include "io/status.h"

namespace zelt2 {

// What openSong learnt about the song from the file it opened.
struct SongFacts {
  std::uint64_t size = 0;
  unsigned mode = 0;   // permission bits, 07777
  std::string target;  // where the song lies: its path, or where its symbolic link leads
};

// The song as openSong opened it.
struct OpenedSong {
  std::unique_ptr<ByteSource> source;
  SongFacts facts;
};

// A file made by createTemporary, and the name it got.
struct Temporary {
  std::unique_ptr<ByteSink> sink;
  std::string path;
};

// A folder opened to make the changes of its entries durable; closed when
// it goes.
class Directory {
 public:
  virtual ~Directory();
  // fsync(2) of the folder.
  virtual Status sync() = 0;
};

// A folder held under an exclusive advisory lock (flock on the folder
// itself) until the object goes.
class FolderLock {
 public:
  FolderLock(int fd, std::uint64_t device, std::uint64_t inode)
      : fd_(fd), device_(device), inode_(inode) {}
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // The folder's device and inode, by which a walk knows it.
  std::uint64_t device() const { return device_; }
  std::uint64_t inode() const { return inode_; }

 private:
  int fd_;
  std::uint64_t device_;
  std::uint64_t inode_;
};

class FileSystem {
 public:
  virtual ~FileSystem();

  // Opens the song for reading. Refuses, without blocking, anything but a
  // regular file (Refused: "<path> is not a regular file"). A name that does
  // not exist gives NotFound, any other failure IoError. No lock is taken:
  // a run that only reads the song sees the old song or the new one that a
  // rewriting run renames over it, never a mix.
  virtual Result<OpenedSong> openSong(const std::string& path) = 0;
  // Opens the song as openSong does, for a run that rewrites it, and holds
  // it under an exclusive advisory lock (flock) for as long as the source
  // lives, so that two rewriting runs on one song take turns: the second
  // reads the song the first one left. When another holds the lock,
  // wait.waiting is told once and the run waits at most wait.limit; then
  // Refused: "cannot rewrite <path>: another run has held it for 30 s".
  virtual Result<OpenedSong> openSongToRewrite(const std::string& path, const LockWait& wait) = 0;
  // Opens a file to be read only, never written (the scan of a collection):
  // without a lock, without blocking (a FIFO or a device in a file's place
  // never holds the reader up) and without making a terminal the
  // controlling one. Refuses anything but a regular file as openSong does;
  // a name that does not exist gives NotFound, any other failure IoError,
  // whose osError() tells the cause (ELOOP: a symbolic link loop). Gives
  // facts.size and facts.mode; facts.target is the path.
  virtual Result<OpenedSong> openForReading(const std::string& path) = 0;

  // Makes the folder (and the folders above it) when missing and locks it,
  // so that two runs writing into it take turns. When another holds the
  // lock, wait.waiting is told once and the run waits at most wait.limit;
  // then Refused: "cannot write into <path>: another run has held it for
  // 30 s". A folder that cannot be made gives IoError ("cannot create the
  // directory <path>: <cause>").
  virtual Result<std::unique_ptr<FolderLock>> lockFolder(const std::string& path,
                                                         const LockWait& wait) = 0;
  // The first n bytes of a regular file (fewer when it is shorter), read
  // without blocking and never through a symbolic link. NotFound when
  // nothing has that name; Refused for anything else that is not a
  // regular file (a link, a folder, a FIFO).
  virtual Result<std::string> headOf(const std::string& path, std::size_t n) = 0;

  // Creates an output file (the part file, the text file), or opens the one
  // that is there to be written over. Once the sink is closed or gone, or
  // the run stopped by a signal (installSignalCleanup), the file holds the
  // bytes written and no others, as if it had been emptied here.
  virtual Result<std::unique_ptr<ByteSink>> createOutput(const std::string& path) = 0;

  // Creates a new file named `stem` followed by six random characters,
  // exclusively (never a name that exists, never through a symbolic link),
  // with the permission bits 0600, and its name. Until it is removed or
  // renamed through this interface, a run stopped by a signal removes it
  // (installSignalCleanup).
  virtual Result<Temporary> createTemporary(const std::string& stem) = 0;
  // Reads back what has been flushed to a sink made by createTemporary,
  // through a descriptor of its own (the file is never opened again by
  // name).
  virtual Result<std::unique_ptr<ByteSource>> readBack(ByteSink& temporary) = 0;
  // Sets the permission bits of a file made by createTemporary.
  virtual Status setMode(ByteSink& temporary, unsigned mode) = 0;

  // Whether both names lead to one existing file (false when either is
  // missing).
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;
  // rename(2): replaces `to` in one step. Fails (EXDEV) across file systems.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  virtual Status remove(const std::string& path) = 0;
  // Opens the folder holding path (directoryOf), to sync it.
  virtual Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) = 0;
};

// Makes the changes of the entries of the folder holding path durable:
// openDirectory, then its sync.
Status syncDirectory(FileSystem& fs, const std::string& path);

// The operating system's file system.
FileSystem& realFileSystem();

// The directory part of path ("." when it has none).
std::string directoryOf(const std::string& path);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files of
// the run, and cut the output files being written over to the bytes
// written, before the process ends by the signal, and ignores SIGXFSZ, so
// that a write beyond a file size limit fails (EFBIG) and is reported like
// any other.
void installSignalCleanup();

// A source that reads through another one it does not own: several streams
// over one open file (the song, which stays open for the run).
class BorrowedSource : public ByteSource {
 public:
  explicit BorrowedSource(ByteSource& inner) : inner_(inner) {}
  Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) override {
    return inner_.readAt(offset, out, n, got);
  }
  const std::string& name() const override { return inner_.name(); }

 private:
  ByteSource& inner_;
};

}  // namespace zelt2
