#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "app/run.h"
#include "io/console_stream.h"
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
  // The console and the notices write to their descriptors themselves
  // (io/console_stream.h), not through the C++ standard streams, whose set-up
  // before main a short run would pay for. Standard output is buffered, line
  // by line on a terminal; standard error goes out as it comes.
  zelt2::ConsoleBuffer outBuffer(STDOUT_FILENO, zelt2::DescriptorBuffer::isTerminal(STDOUT_FILENO));
  zelt2::DescriptorBuffer errBuffer(STDERR_FILENO);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  // As std::cerr is tied to std::cout: what goes to standard error first
  // sends out what standard output holds, so that the two keep their order
  // when they share a file or a terminal.
  err.tie(&out);
  std::optional<std::string> tmp;
  if (const char* value = std::getenv("TMP")) tmp = value;
  zelt2::RunEnvironment env{tmp, zelt2::realFileSystem(), out};
  env.lockWait = zelt2::lockWaitFrom(std::getenv("ZELT2_LOCK_WAIT"));
  env.notices = &err;
  const int code = zelt2::runPhases(argc, argv, env);
  out.flush();
  return code;
}
