/*
 * Reads a wait from text, polls flock without blocking until such a wait is over, and words it for
 * messages. The lock belongs to the open file behind fd and ends when that is closed.
 */
#include "io/file_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <string>
#include <thread>

namespace zelt2 {

std::chrono::seconds lockWaitFrom(const char* value) {
  if (value == nullptr || *value == '\0') return DefaultLockWait;
  long long seconds = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return DefaultLockWait;
    seconds = seconds * 10 + (*c - '0');
    // Checked at each digit, so seconds is at most 86400 before the next multiplication and cannot
    // overflow.
    if (seconds > LongestLockWait.count()) return DefaultLockWait;
  }
  return std::chrono::seconds(seconds);
}

LockResult lockExclusive(int fd, const LockWait& wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait.limit;
  bool told = false;
  // Short at first, so that a lock held for a moment costs little; then
  // a tenth of a second.
  std::chrono::milliseconds pause{5};
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {true, false, 0};
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return {false, false, err};
    const Clock::time_point now = Clock::now();
    // Tested after the attempt, so a limit of 0 still tries once.
    if (now >= deadline) return {false, true, 0};
    if (!told && wait.waiting) wait.waiting();
    told = true;
    // Pauses run 5, 10, 20, 40, 80, then 100 ms, cut short at the deadline for a last try.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

std::string waitText(std::chrono::milliseconds wait) {
  // Rounds down: 1500 ms gives "1 s".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return std::to_string(seconds) + " s";
}

}  // namespace zelt2
