#include <malloc.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "app/run.h"
#include "io/file_system.h"

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // The run's record and its stream windows (some 200 KiB, the same for any
  // song) come from the heap, not from a mapping of their own that costs a
  // system call to make and one to undo (with the TLB flushed) at the end;
  // the heap is not trimmed back while the process lives, which is short.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
  zelt2::installSignalCleanup();
  std::optional<std::string> tmp;
  if (const char* value = std::getenv("TMP")) tmp = value;
  zelt2::RunEnvironment env{tmp, zelt2::realFileSystem(), std::cout};
  env.lockWait = zelt2::lockWaitFrom(std::getenv("ZELT2_LOCK_WAIT"));
  env.notices = &std::cerr;
  return zelt2::runPhases(argc, argv, env);
}
