// Whole runs of a program as a user meets them: start-up, page faults,
// every pass over the files, the exit. Runs one command N times (after a
// few warm-up runs, so the page cache is warm) and prints the median CPU
// time (user + system, from wait4), the median wall time, and what one run
// read and wrote through system calls.
//
//   zelt2_process_bench [--runs=N] [--warmup=K] [--fresh=SOURCE:COPY]...
//                       [--label=TEXT] [--raw] -- PROGRAM ARGS...
//
// --fresh copies SOURCE over COPY before every run, outside the timed part,
// so a run that rewrites its song always starts from the same bytes. The
// command runs in the current directory with its console on /dev/null.
//
// Output, one line of key=value pairs:
//   label runs cpu_ms user_ms sys_ms wall_ms cpu_min_ms wall_min_ms
//   minflt maxrss_kb rchar wchar syscr syscw exit
// The times are medians except the _min ones; minflt, maxrss_kb and the
// I/O figures (from /proc/PID/io, read while the finished child is still a
// zombie) are medians as well. With --raw, one line per timed run comes
// first: "sample CPU_MS WALL_MS".

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace zelt2 {
namespace {

struct Fresh {
  std::string source;
  std::string copy;
};

struct Sample {
  double cpuMs = 0;
  double userMs = 0;
  double sysMs = 0;
  double wallMs = 0;
  long minflt = 0;
  long maxrssKb = 0;
  std::map<std::string, long> io;
  int exitCode = 0;
};

double ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
}

bool copyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
  ::close(in);
  return ::close(out) == 0 && ok;
}

// The rchar/wchar/syscr/syscw lines of a finished child not yet reaped.
std::map<std::string, long> readIo(pid_t pid) {
  std::map<std::string, long> io;
  std::ifstream file("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = 0;
  while (file >> key >> value) {
    if (!key.empty() && key.back() == ':') key.pop_back();
    io[key] = value;
  }
  return io;
}

bool runOnce(const std::vector<char*>& argv, Sample& sample) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  siginfo_t info{};
  // Waits for the end but leaves the child a zombie, so its /proc entry
  // still holds the I/O counts of the whole run.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return false;
  }
  const auto end = std::chrono::steady_clock::now();
  sample.io = readIo(pid);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  sample.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
  sample.userMs = ms(usage.ru_utime);
  sample.sysMs = ms(usage.ru_stime);
  sample.cpuMs = sample.userMs + sample.sysMs;
  sample.minflt = usage.ru_minflt;
  sample.maxrssKb = usage.ru_maxrss;
  sample.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return T{};
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A whole decimal number, or -1.
int count(const char* text) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 1000000) return -1;
  return static_cast<int>(value);
}

int usage() {
  (void)std::fprintf(stderr,
                     "usage: zelt2_process_bench [--runs=N] [--warmup=K] [--fresh=SOURCE:COPY]... "
                     "[--label=TEXT] [--raw] -- PROGRAM ARGS...\n");
  return 2;
}

}  // namespace
}  // namespace zelt2

int main(int argc, char** argv) {
  using namespace zelt2;
  int runs = 30;
  int warmup = 3;
  std::string label = "run";
  bool raw = false;
  std::vector<Fresh> fresh;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.rfind("--runs=", 0) == 0) {
      runs = count(arg.c_str() + 7);
    } else if (arg.rfind("--warmup=", 0) == 0) {
      warmup = count(arg.c_str() + 9);
    } else if (arg == "--raw") {
      raw = true;
    } else if (arg.rfind("--label=", 0) == 0) {
      label = arg.substr(8);
    } else if (arg.rfind("--fresh=", 0) == 0) {
      std::string pair = arg.substr(8);
      std::size_t colon = pair.find(':');
      if (colon == std::string::npos) return usage();
      fresh.push_back({pair.substr(0, colon), pair.substr(colon + 1)});
    } else {
      return usage();
    }
  }
  if (i >= argc || runs < 1 || warmup < 0) return usage();
  std::vector<char*> command(argv + i, argv + argc);
  command.push_back(nullptr);

  std::vector<Sample> samples;
  for (int n = 0; n < warmup + runs; ++n) {
    for (const Fresh& f : fresh) {
      if (!copyFile(f.source, f.copy)) {
        (void)std::fprintf(stderr, "cannot copy %s to %s: %s\n", f.source.c_str(), f.copy.c_str(),
                           std::strerror(errno));
        return 1;
      }
    }
    Sample sample;
    if (!runOnce(command, sample)) {
      (void)std::fprintf(stderr, "cannot run %s: %s\n", command[0], std::strerror(errno));
      return 1;
    }
    if (sample.exitCode == 127) {
      (void)std::fprintf(stderr, "cannot start %s\n", command[0]);
      return 1;
    }
    if (n >= warmup) samples.push_back(sample);
  }

  auto field = [&](auto get) {
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(get(s));
    return values;
  };
  auto io = [&](const char* key) {
    std::vector<long> values;
    for (const Sample& s : samples) {
      auto it = s.io.find(key);
      values.push_back(it == s.io.end() ? -1 : it->second);
    }
    return median(values);
  };
  if (raw) {
    for (const Sample& s : samples) std::printf("sample %.3f %.3f\n", s.cpuMs, s.wallMs);
  }
  std::vector<double> cpu = field([](const Sample& s) { return s.cpuMs; });
  std::vector<double> wall = field([](const Sample& s) { return s.wallMs; });
  std::printf(
      "label=%s runs=%d cpu_ms=%.3f user_ms=%.3f sys_ms=%.3f wall_ms=%.3f cpu_min_ms=%.3f "
      "wall_min_ms=%.3f minflt=%.0f maxrss_kb=%.0f rchar=%ld wchar=%ld syscr=%ld syscw=%ld "
      "exit=%d\n",
      label.c_str(), runs, median(cpu), median(field([](const Sample& s) { return s.userMs; })),
      median(field([](const Sample& s) { return s.sysMs; })), median(wall),
      *std::min_element(cpu.begin(), cpu.end()), *std::min_element(wall.begin(), wall.end()),
      median(field([](const Sample& s) { return static_cast<double>(s.minflt); })),
      median(field([](const Sample& s) { return static_cast<double>(s.maxrssKb); })), io("rchar"),
      io("wchar"), io("syscr"), io("syscw"), samples.back().exitCode);
  return 0;
}
