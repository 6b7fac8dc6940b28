/*
 * Starts a child process with its output redirected into two pipes and gathers both until they
 * reach end of file or the deadline passes. The child is then reaped and its status turned into a
 * RunResult. runBinary is the same run with the program fixed at build time by ZELT2_BINARY;
 * without that macro only runProgram is available.
 */
#pragma once
// Runs the real program for end-to-end tests: in a scratch directory, with
// the arguments given and a clean environment (PATH only, plus what the
// test sets), capturing stdout, stderr and the exit code, killed after a
// timeout.
//
//   fx::ScratchDir dir;
//   fx::writeFile(dir.path("SONG.RCP"), song);
//   fx::RunResult r = fx::runBinary(dir.path(), {"SONG,SONG,SONG.TXT", "-S"});
//   EXPECT_EQ(r.exitCode, 0);

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/dir_names.h"
#include "support/scratch_dir.h"

namespace fx {

struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // -1 when the program did not exit normally
  bool timedOut = false;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `binary` in `directory` with args (argv[0] is the binary itself).
inline RunResult runProgram(const std::string& binary, const std::string& directory,
                            const std::vector<std::string>& args, const Environment& env = {},
                            int timeoutSeconds = 60) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

  // The strings are built before the fork, so the child allocates nothing before execve. envp and
  // argv point into these vectors, which must not change once the pointers are taken.
  std::vector<std::string> envStrings;
  if (const char* path = std::getenv("PATH")) envStrings.push_back(std::string("PATH=") + path);
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{binary};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    // Exit code 126 tells a missing directory from 127, a program that could not be started. As
    // execve runs after the chdir and does not search PATH, a relative binary is looked up from
    // directory.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Both pipes are watched together: reading one to its end first could block forever if the child
  // filled the other.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int openPipes = 2;
  while (openPipes > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Recomputed on each pass, so steady output cannot extend the timeout. When poll runs out of
    // time no pipe is ready, and the next pass ends here; output read so far is kept.
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed write end can show as POLLHUP without POLLIN; the read is still needed, as its 0
      // marks the end of file.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, and the cleanup loop below will not close this one
        // twice.
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  // Also needed after a kill, or the child would stay behind as a zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

#ifdef ZELT2_BINARY
inline RunResult runBinary(const std::string& directory, const std::vector<std::string>& args,
                           const Environment& env = {}, int timeoutSeconds = 60) {
  return runProgram(ZELT2_BINARY, directory, args, env, timeoutSeconds);
}
#endif

}  // namespace fx
