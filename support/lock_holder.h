#pragma once
// Another process holding an advisory lock (flock) on a file or folder,
// for the tests of runs that take turns by it:
//
//   fx::LockHolder other(dir.path("SONG.RCP"), LOCK_SH);   // held from here
//   ... run the program: it finds the lock held ...
//   other.release();                                      // or at the end
//
// The child process opens the path itself, so its lock is its own (not
// shared with the test through one open file), and programs the test
// starts meanwhile do not keep it alive.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace fx {

class LockHolder {
 public:
  // kind: LOCK_SH or LOCK_EX. Returns once the child holds the lock.
  LockHolder(const std::string& path, int kind) {
    int ready[2];
    int letGo[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(letGo, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(letGo[1]);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const char ok = fd >= 0 && ::flock(fd, kind) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      // Held until the test closes its end (or goes).
      char c;
      while (::read(letGo[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(letGo[0]);
    release_ = letGo[1];
    char ok = 'n';
    while (::read(ready[0], &ok, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    if (ok != 'y') {
      release();
      throw std::runtime_error("the other process could not lock " + path);
    }
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Ends the other process, and with it the lock.
  void release() {
    if (pid_ <= 0) return;
    ::close(release_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

}  // namespace fx
