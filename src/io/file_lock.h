#pragma once
// The advisory locks (flock) by which runs that change a file take turns:
// a run that finds the lock held says so once, waits a set time for it,
// and then gives up rather than wait for ever on a lock that anyone able
// to read the file can hold.

#include <chrono>
#include <functional>
#include <string>

namespace zelt2 {

// How long a run waits for a lock held by another, unless ZELT2_LOCK_WAIT
// says otherwise.
constexpr std::chrono::seconds DefaultLockWait{30};
// The longest wait ZELT2_LOCK_WAIT can ask for: a day.
constexpr std::chrono::seconds LongestLockWait{86400};

// The wait ZELT2_LOCK_WAIT gives: a whole number of seconds from 0 to
// LongestLockWait; unset, empty or anything else: DefaultLockWait.
std::chrono::seconds lockWaitFrom(const char* value);

struct LockWait {
  std::chrono::milliseconds limit = DefaultLockWait;
  // Called once, when the lock is found held, before the run waits.
  std::function<void()> waiting;
};

struct LockResult {
  bool taken = false;
  bool timedOut = false;  // held by another for the whole limit
  int error = 0;          // errno when flock itself failed
};

// Takes an exclusive flock on fd: at once when it is free; otherwise tells
// wait.waiting and tries again, every few milliseconds, until the limit
// has passed.
LockResult lockExclusive(int fd, const LockWait& wait);

// "30 s", "1 s": a wait as messages give it.
std::string waitText(std::chrono::milliseconds wait);

}  // namespace zelt2
