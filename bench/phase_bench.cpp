// Each phase on its own, and whole runs, on the benchmark songs, beside two
// floors measured in the same run:
//   floor_read      the song read once with plain read() calls;
//   floor_stream16  the song read 16 times through ReadStream, one 4-byte
//                   event at a time, looking at each command byte: the least
//                   the counting, which passes over every track once per
//                   channel, has to do.
//
// Counters (per iteration; from /proc/self/io, or from the counting sink
// when the benchmark writes through one):
//   read_per_byte     bytes read by read system calls / song bytes
//   written_per_byte  bytes written / song bytes
//   bytes_per_write   bytes per write call (a sink's writeAt, or a write
//                     system call)
//
// Usage: zelt2_bench [--quick] [--real=SONG.RCP] [Google Benchmark flags]
// The songs are written into a temporary directory, removed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/run.h"
#include "bench_files.h"
#include "bench_songs.h"
#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/track_expansion.h"
#include "convert/xg_bank.h"
#include "count/measure_voice_map.h"
#include "count/rhythm_parts.h"
#include "count/voice_table.h"
#include "count_call.h"
#include "io/byte_stream.h"
#include "io/file_system.h"
#include "rcp/channels.h"
#include "rcp/rcp_file.h"
#include "rcp/rewrite.h"
#include "report/voice_map_report.h"
#include "reserve/part_file.h"
#include "reserve/reserve_body.h"
#include "reserve/reserve_install.h"
#include "support/null_console.h"
#include "support/stage_runner.h"

using namespace zelt2;

namespace {

using fx::NullConsole;

struct SongFile {
  std::string name;
  std::string path;
  fx::Bytes bytes;
  RcpHeader header;
  int trackCount = 18;
  RhythmPartFlags flags{};  // channel order, as the song sets them
  std::unique_ptr<MeasureVoiceMap> map = std::make_unique<MeasureVoiceMap>();
};

bench::TempDir* tempDir = nullptr;
std::vector<SongFile> songs;
VoiceTable voiceTable;
// Pattern 1 (a message per span), as the whole run with -P1: pattern 0
// writes a message per slot, too long for a part file or a track once a
// song passes about 1090 slots.
ReserveSettings reserveSettings;

void prepare(SongFile& s) {
  auto in = bench::openStream(s.path);
  s.header = readRcpHeader(*in);
  s.trackCount = s.header.trackCount;
  s.flags = defaultRhythmPartFlags();
  NullConsole console;
  in->seek(FirstTrackPosition);
  scanRhythmParts(*in, s.trackCount, s.flags, false, console.out);
  toChannelOrder(s.flags);
  bench::countSong(*in, s.trackCount, s.flags, voiceTable, *s.map, console.out);
}

// Sets the counters common to all benchmarks once the timed loop is done.
struct Measure {
  benchmark::State& state;
  const SongFile& song;
  bench::IoCounters before = bench::ioCounters();
  // With a counting sink, what reached it; otherwise the write system calls.
  bool sinkCounted = false;
  std::uint64_t sinkBytes = 0;
  std::uint64_t sinkWrites = 0;
  // Untimed work inside the loop (restoring the song), left out.
  std::uint64_t restoreBytes = 0;
  std::uint64_t restoreCalls = 0;
  bool changesSong = false;

  void addSink(const bench::CountingSink* sink) {
    sinkCounted = true;
    sinkBytes += sink->bytes;
    sinkWrites += sink->writes;
  }

  void finish() {
    bench::IoCounters after = bench::ioCounters();
    double n = static_cast<double>(state.iterations());
    double size = static_cast<double>(song.bytes.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(song.bytes.size()));
    state.counters["read_per_byte"] =
        static_cast<double>(after.readBytes - before.readBytes) / n / size;
    double written = static_cast<double>(
        sinkCounted ? sinkBytes : after.writeBytes - before.writeBytes - restoreBytes);
    double writes = static_cast<double>(
        sinkCounted ? sinkWrites : after.writeCalls - before.writeCalls - restoreCalls);
    state.counters["written_per_byte"] = written / n / size;
    state.counters["bytes_per_write"] = writes > 0 ? written / writes : 0;
    state.counters["song_bytes"] = size;
    // A run that changes the song leaves it as it found it: the next
    // benchmark, in whatever order they run, reads the song itself.
    if (changesSong) bench::writeWhole(song.path, song.bytes);
  }

  // Writes the song back before a run that changes it, outside the timing.
  void restore() {
    changesSong = true;
    state.PauseTiming();
    bench::IoCounters a = bench::ioCounters();
    bench::writeWhole(song.path, song.bytes);
    bench::IoCounters b = bench::ioCounters();
    restoreBytes += b.writeBytes - a.writeBytes;
    restoreCalls += b.writeCalls - a.writeCalls;
    state.ResumeTiming();
  }
};

std::string outPath(const SongFile& s, const char* what) {
  return tempDir->file(s.name + "." + what);
}

void fail(benchmark::State& state, const Status& status) {
  if (!status.isOk()) state.SkipWithError(status.message().c_str());
}

// ---- floors ----

void floorRead(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  static std::uint8_t buffer[64 * 1024];
  for (auto _ : state) {
    int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t sum = 0;
    for (;;) {
      ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r <= 0) break;
      sum += static_cast<std::uint64_t>(r) + buffer[0];
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
  }
  m.finish();
}

void floorStream16(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  for (auto _ : state) {
    auto in = bench::openStream(s.path);
    std::uint64_t commands = 0;
    for (int pass = 0; pass < 16; ++pass) {
      in->seek(FirstTrackPosition);
      std::uint8_t header[TrackHeaderSize];
      RcpEvent e;
      for (int t = 0; t < s.trackCount; ++t) {
        if (!in->read(header, TrackHeaderSize)) break;
        bool ended = false;
        while (!ended && readEvent(*in, e)) {
          commands += e.command;
          ended = isTrackEnd(e);
        }
        if (!ended) break;
      }
    }
    benchmark::DoNotOptimize(commands);
  }
  m.finish();
}

// ---- phases on their own ----

void rhythmScan(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  NullConsole console;
  for (auto _ : state) {
    auto in = bench::openStream(s.path);
    RhythmPartFlags flags = defaultRhythmPartFlags();
    in->seek(FirstTrackPosition);
    scanRhythmParts(*in, s.trackCount, flags, false, console.out);
    benchmark::DoNotOptimize(flags);
  }
  m.finish();
}

void counting(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  NullConsole console;
  auto map = std::make_unique<MeasureVoiceMap>();
  for (auto _ : state) {
    auto in = bench::openStream(s.path);
    *map = MeasureVoiceMap{};
    bench::countSong(*in, s.trackCount, s.flags, voiceTable, *map, console.out);
    benchmark::DoNotOptimize(map->lastMeasure);
  }
  state.counters["slots"] = s.map->lastMeasure + 1;
  m.finish();
}

void reportConsole(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  NullConsole console;
  for (auto _ : state) printVoiceMap(*s.map, reserveSettings.voiceCapacity, console.out);
  m.finish();
}

void reportText(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  for (auto _ : state) {
    bench::CountingSink* sink = nullptr;
    auto out = bench::createCounted(outPath(s, "TXT"), &sink);
    fail(state, writeVoiceMapFile(*out, *s.map, reserveSettings.voiceCapacity, s.header.title,
                                  s.trackCount, false));
    fail(state, out->close());
    m.addSink(sink);
  }
  m.finish();
}

void partFile(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  for (auto _ : state) {
    bench::CountingSink* sink = nullptr;
    auto out = bench::createCounted(outPath(s, "PRT"), &sink);
    fail(state, writePartFile(*out, *s.map, reserveSettings));
    m.addSink(sink);
  }
  m.finish();
}

// A job's one stage from the song file into a counted file of its own.
template <typename Body>
void trackBody(benchmark::State& state, const SongFile& s, Body body) {
  Measure m{state, s};
  for (auto _ : state) {
    auto in = bench::openStream(s.path);
    bench::CountingSink* sink = nullptr;
    auto out = bench::createCounted(outPath(s, "OUT"), &sink);
    in->seek(FirstTrackPosition);
    fail(state, body(*in, *out));
    fail(state, out->close());
    m.addSink(sink);
  }
  m.finish();
}

void install(benchmark::State& state, const SongFile& s) {
  NullConsole console;
  // The last track: every track before it is copied, the whole song read.
  const RewriteJob job =
      reserveInstallJob(s.trackCount, s.trackCount, *s.map, reserveSettings, console.out);
  trackBody(state, s, [&](ReadStream& in, WriteStream& out) {
    return fx::runStage(job.stages.at(0), in, out, console.out);
  });
}

void cutoff(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  NullConsole console;
  const RewriteJob job = cutoffRewriteJob(s.trackCount, false, false, console.out);
  for (auto _ : state) {
    auto in = bench::openStream(s.path);
    bench::CountingSink* sink1 = nullptr;
    auto pass1 = bench::createCounted(outPath(s, "PASS1"), &sink1);
    std::uint8_t header[RcpHeaderSize];
    in->read(header, RcpHeaderSize);
    pass1->write(header, RcpHeaderSize);
    fail(state, fx::runStage(job.stages.at(0), *in, *pass1, console.out));
    fail(state, copyRest(*in, *pass1));
    fail(state, pass1->close());
    auto again = bench::openStream(outPath(s, "PASS1"));
    bench::CountingSink* sink2 = nullptr;
    auto pass2 = bench::createCounted(outPath(s, "PASS2"), &sink2);
    fail(state, fx::runStage(job.stages.at(1), *again, *pass2, console.out, true));
    fail(state, copyRest(*again, *pass2));
    fail(state, pass2->close());
    m.addSink(sink1);
    m.addSink(sink2);
  }
  m.finish();
}

void sc88(benchmark::State& state, const SongFile& s) {
  NullConsole console;
  const RewriteJob job = sc88RewriteJob(s.trackCount, voiceTable, s.flags, console.out);
  trackBody(state, s, [&](ReadStream& in, WriteStream& out) {
    return fx::runStage(job.stages.at(0), in, out, console.out);
  });
}

void xgBank(benchmark::State& state, const SongFile& s) {
  NullConsole console;
  const RewriteJob job = xgBankRewriteJob(s.trackCount, console.out);
  trackBody(state, s, [&](ReadStream& in, WriteStream& out) {
    return fx::runStage(job.stages.at(0), in, out, console.out);
  });
}

// The whole rewrite procedure around the lightest body: the song locked,
// the temporary file in TMP, marker, durable flush, rename.
void rewriteXg(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  NullConsole console;
  std::string temp = tempDir->path() + "/";
  for (auto _ : state) {
    m.restore();
    fail(state, rewriteRcpFile(s.path, temp, xgBankRewriteJob(s.trackCount, console.out)));
  }
  m.finish();
}

void expand(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  std::string temp = tempDir->path() + "/";
  for (auto _ : state) {
    m.restore();
    fail(state, expandTo36Tracks(s.header, s.path, temp));
  }
  m.finish();
}

// ---- whole runs ----

// The command line takes "/" for an option, as "-" is, so the whole runs
// name their files relative to the temporary directory, the working
// directory of the benchmark.
std::string relative(const std::string& path) {
  return path.substr(tempDir->path().size() + 1);
}

// A whole run as the program makes it: TMP from the environment.
int runTool(const Arguments& args, std::ostream& console) {
  std::optional<std::string> tmp;
  if (const char* value = std::getenv("TMP")) tmp = value;
  return runPhases(args, {tmp, realFileSystem(), console});
}

void runDefault(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  NullConsole console;
  Arguments args{"zelt2", relative(s.path)};
  for (auto _ : state) {
    int code = runTool(args, console.out);
    if (code != 0) state.SkipWithError(("exit code " + std::to_string(code)).c_str());
  }
  m.finish();
}

// Every phase: part and text files, the reserve installed in the last
// track, the three converters (and the expansion for an 18-track song).
// A song whose reserve is too long runs without part file and install.
void runAll(benchmark::State& state, const SongFile& s) {
  Measure m{state, s};
  NullConsole console;
  // A reserve too long for its 16-bit length is refused, and the run ends
  // with an error, so such songs run without part file and install.
  bool reserveFits = reserveTrackSize(*s.map, reserveSettings) <= MaxU16Field;
  Arguments args{"zelt2",
                 relative(s.path) + "," + (reserveFits ? relative(outPath(s, "PRT")) : "") + "," +
                     relative(outPath(s, "TXT")),
                 "-P1",
                 "-C",
                 "-88",
                 "-X"};
  if (reserveFits) args.push_back("-S" + std::to_string(s.trackCount));
  if (s.trackCount == 18) args.push_back("-36");
  for (auto _ : state) {
    m.restore();
    int code = runTool(args, console.out);
    if (code != 0) state.SkipWithError(("exit code " + std::to_string(code)).c_str());
  }
  m.finish();
}

using BenchFn = void (*)(benchmark::State&, const SongFile&);

struct Phase {
  const char* name;
  BenchFn fn;
  bool only18 = false;
  // Writes the song back before every iteration, untimed: a few iterations
  // only, or the untimed work would take most of the run.
  bool restores = false;
};

const Phase phases[] = {
    {"floor_read", floorRead},
    {"floor_stream16", floorStream16},
    {"rhythm_scan", rhythmScan},
    {"count", counting},
    {"report_console", reportConsole},
    {"report_text", reportText},
    {"part_file", partFile},
    {"install", install},
    {"cutoff", cutoff},
    {"sc88", sc88},
    {"xg", xgBank},
    {"rewrite_xg", rewriteXg, false, true},
    {"expand", expand, true, true},
    {"run_default", runDefault},
    {"run_all", runAll, false, true},
};

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string real;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") {
      quick = true;
    } else if (a.rfind("--real=", 0) == 0) {
      real = a.substr(7);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  bench::TempDir dir;
  tempDir = &dir;
  if (::chdir(dir.path().c_str()) != 0) {
    std::perror(dir.path().c_str());
    return 1;
  }
  parseVoiceTable(voiceTable);
  reserveSettings.pattern = 1;
  for (bench::BenchSong& b : bench::benchSongs(quick)) {
    SongFile s;
    s.name = b.name;
    s.path = dir.file(b.name + ".rcp");
    s.bytes = std::move(b.bytes);
    songs.push_back(std::move(s));
  }
  if (!real.empty() && ::access(real.c_str(), R_OK) == 0) {
    SongFile s;
    s.name = "big36_real";
    s.path = dir.file("big36_real.rcp");
    s.bytes = bench::readWhole(real);
    songs.push_back(std::move(s));
  }
  for (SongFile& s : songs) {
    bench::writeWhole(s.path, s.bytes);
    prepare(s);
  }

  for (const SongFile& s : songs) {
    for (const Phase& p : phases) {
      if (p.only18 && s.trackCount != 18) continue;
      BenchFn fn = p.fn;
      const SongFile* song = &s;
      auto* b = benchmark::RegisterBenchmark((std::string(p.name) + "/" + s.name).c_str(),
                                             [fn, song](benchmark::State& st) { fn(st, *song); });
      b->Unit(benchmark::kMillisecond);
      if (p.restores) {
        b->Iterations(quick ? 3 : 10);
      } else {
        b->MinTime(quick ? 0.05 : 0.3);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
