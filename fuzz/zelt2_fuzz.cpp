// Fuzz target: runs the whole tool in-process on one song.
//
// Input layout: byte 0 and byte 1 choose the options (see optionsFor), the
// rest is the song. Each run gets a fresh song file in a private directory
// (on /dev/shm when there is one, so that the rewrites' syncs stay cheap),
// with the part file and the text file beside it and TMP pointing there too.
// The run works in that directory under plain names: on the command line a
// leading "/" starts an option, so absolute paths cannot be given.
//
// Besides the sanitizers, the target checks what a run must never do to the
// user's files, and aborts (a finding) when it sees it:
//   - a run replaces the song at most once, and the song on disk is the
//     input or the file that run renamed over it (the run is handed a file
//     system that keeps a copy of each new version as it is put in place);
//   - a run that fails (any exit code but 0) leaves the song as it was;
//   - a run never leaves a file behind other than the song, the part file and
//     the text file (no temporary file survives a run);
//   - the exit code is one of 0 to 7;
//   - the shortcuts of the track walk and the rhythm part scan end where
//     their plain twins of the test library end, with the same findings.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/run.h"
#include "count/rhythm_parts.h"
#include "io/file_system.h"
#include "rcp/header.h"
#include "reference/plain_twins.h"
#include "support/dir_names.h"

using namespace zelt2;

namespace {

using fx::directoryNames;

// The console of a run: takes up to ConsoleLimit bytes and drops them, then
// refuses, which puts the stream into its failed state, so that the rest of
// the run's console text is not even passed on. "-DEBUG" prints a line for
// every event walked, and a walk may take millions of events.
constexpr std::streamsize ConsoleLimit = std::streamsize{1} << 20;

class BoundedNullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override {
    if (taken_ >= ConsoleLimit) return traits_type::eof();
    ++taken_;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    const std::streamsize room = ConsoleLimit - taken_;
    const std::streamsize took = n < room ? n : room;
    taken_ += took;
    return took;
  }

 private:
  std::streamsize taken_ = 0;
};

void clearDir(const std::string& dir);

// Never destroyed: the exit handler that removes the directory runs after
// static objects are gone.
const std::string& workDir() {
  static const std::string& dir = *new std::string([] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/zelt2-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::string made(buf.data());
    if (chdir(made.c_str()) != 0) {
      std::perror("chdir");
      std::abort();
    }
    std::atexit([] {
      clearDir(workDir());
      rmdir(workDir().c_str());
    });
    return made;
  }());
  return dir;
}

void clearDir(const std::string& dir) {
  for (const std::string& name : directoryNames(dir)) unlink((dir + "/" + name).c_str());
}

std::vector<std::uint8_t> readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The real file system, keeping a copy of every file renamed over the song.
class RecordingFileSystem : public FileSystem {
 public:
  std::vector<std::vector<std::uint8_t>> installed;

  Result<OpenedSong> openSong(const std::string& path) override { return real().openSong(path); }
  Result<OpenedSong> openSongToRewrite(const std::string& path, const LockWait& wait) override {
    return real().openSongToRewrite(path, wait);
  }
  Result<std::unique_ptr<ByteSink>> createOutput(const std::string& path) override {
    return real().createOutput(path);
  }
  Result<OpenedSong> openForReading(const std::string& path) override {
    return real().openForReading(path);
  }
  Result<std::unique_ptr<FolderLock>> lockFolder(const std::string& path,
                                                 const LockWait& wait) override {
    return real().lockFolder(path, wait);
  }
  Result<std::string> headOf(const std::string& path, std::size_t n) override {
    return real().headOf(path, n);
  }
  Result<Temporary> createTemporary(const std::string& stem) override {
    return real().createTemporary(stem);
  }
  Result<std::unique_ptr<ByteSource>> readBack(ByteSink& temporary) override {
    return real().readBack(temporary);
  }
  Status setMode(ByteSink& temporary, unsigned mode) override {
    return real().setMode(temporary, mode);
  }
  bool sameFile(const std::string& a, const std::string& b) override {
    return real().sameFile(a, b);
  }
  Status rename(const std::string& from, const std::string& to) override {
    const bool song =
        to == "S.RCP" || (to.size() > 6 && to.compare(to.size() - 6, 6, "/S.RCP") == 0);
    if (song) installed.push_back(readAll(from));
    return real().rename(from, to);
  }
  Status remove(const std::string& path) override { return real().remove(path); }
  Result<std::unique_ptr<Directory>> openDirectory(const std::string& path) override {
    return real().openDirectory(path);
  }

 private:
  static FileSystem& real() { return realFileSystem(); }
};

constexpr const char* IntervalValues[8] = {"-I192", "-I1",   "-I7",   "-I64",
                                           "-I255", "-I256", "-I259", "-I512"};
constexpr const char* CapacityValues[4] = {"-V24", "-V0", "-V8", "-V200"};

// Byte 0: bit 0 -S (blank track search), bit 1 -P1 (else -P0), bit 2 -C,
// bit 3 -88, bit 4 -X, bit 5 -36, bit 6 -O, bit 7 -DEBUG.
// Byte 1: bits 0-2 the -I value, bits 3-4 the -V value, bit 5 -A (memo off),
// bit 6 -N (no counting), bit 7: front-end call (".", song) instead of all
// the above; with bit 7 and bit 0 of byte 1 both set, -S3 replaces -S.
std::vector<std::string> optionsFor(std::uint8_t a, std::uint8_t b) {
  std::vector<std::string> opts;
  if (a & 0x20) opts.emplace_back("-36");
  if (a & 0x01) opts.emplace_back((b & 0x81) == 0x81 ? "-S3" : "-S");
  if (a & 0x04) opts.emplace_back("-C");
  if (a & 0x08) opts.emplace_back("-88");
  if (a & 0x10) opts.emplace_back("-X");
  opts.emplace_back(a & 0x02 ? "-P1" : "-P0");
  if (a & 0x40) opts.emplace_back("-O");
  if (a & 0x80) opts.emplace_back("-DEBUG");
  opts.emplace_back(IntervalValues[b & 7]);
  opts.emplace_back(CapacityValues[(b >> 3) & 3]);
  if (b & 0x20) opts.emplace_back("-A");
  if (b & 0x40) opts.emplace_back("-N");
  return opts;
}

bool frontEnd(std::uint8_t a, std::uint8_t b) {
  return (b & 0x80) != 0 && (a & 0x01) == 0;
}

// One run of the tool on song, in the work directory, through fs: the exit
// code; the song as the run left it in after.
int runOnce(std::uint8_t a, std::uint8_t b, const std::vector<std::uint8_t>& song,
            RecordingFileSystem& fs, std::vector<std::uint8_t>& after) {
  const std::string& dir = workDir();
  clearDir(dir);
  const std::string rcp = "S.RCP";
  {
    std::ofstream f(rcp, std::ios::binary);
    f.write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
  }
  std::vector<std::string> args{"zelt2"};
  if (frontEnd(a, b)) {
    args.emplace_back(".");
    args.push_back(rcp);
  } else {
    args.push_back(rcp);
    args.emplace_back(",");
    args.emplace_back("S.PRT");
    args.emplace_back(",");
    args.emplace_back("S.TXT");
    for (std::string& o : optionsFor(a, b)) args.push_back(std::move(o));
  }
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  BoundedNullBuffer consoleBuffer;
  std::ostream console(&consoleBuffer);
  // The temporary files land in the work directory as well.
  const int code =
      runPhases(static_cast<int>(args.size()), argv.data(), {workDir() + "/", fs, console});
  after = readAll(rcp);
  return code;
}

// The song's tracks (as many as a song can have) by skipTrack and the
// rhythm part scan, each beside its plain twin.
void checkTwins(const std::vector<std::uint8_t>& song) {
  auto atTracks = [&song] {
    auto in = std::make_unique<ReadStream>(std::make_unique<MemorySource>(song));
    in->seek(FirstTrackPosition);
    return in;
  };
  {
    auto fast = atTracks();
    auto plain = atTracks();
    for (int track = 0; track < TrackMap::MaxTracks; ++track) {
      const TrackWalk a = skipTrack(*fast);
      const TrackWalk b = reference::skipTrackPlain(*plain);
      if (a != b || fast->position() != plain->position()) {
        std::fprintf(stderr, "skipTrack and its plain twin part at track %d\n", track);
        std::abort();
      }
      if (a == TrackWalk::FileEnded) break;
    }
  }
  auto fast = atTracks();
  auto plain = atTracks();
  RhythmPartFlags flags{};
  RhythmPartFlags plainFlags{};
  bool inStep = false;
  bool plainInStep = false;
  TrackMap map;
  TrackMap plainMap;
  std::ostream none(nullptr);
  const Result<bool> fastScan =
      scanRhythmParts(*fast, TrackMap::MaxTracks, flags, false, none, &map);
  const Result<bool> plainScan = reference::scanRhythmPartsPlain(
      *plain, TrackMap::MaxTracks, plainFlags, false, none, &plainMap);
  inStep = fastScan && *fastScan;
  plainInStep = plainScan && *plainScan;
  if (flags != plainFlags || inStep != plainInStep || fast->position() != plain->position() ||
      map.tracks != plainMap.tracks || map.start != plainMap.start ||
      map.channel != plainMap.channel || map.lastIsCut != plainMap.lastIsCut) {
    std::fprintf(stderr, "the rhythm part scan and its plain twin differ\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string& dir = workDir();
  const std::uint8_t a = data[0];
  const std::uint8_t b = data[1];
  const std::vector<std::uint8_t> song(data + 2, data + size);
  checkTwins(song);

  std::vector<std::uint8_t> after;
  RecordingFileSystem fs;
  const int code = runOnce(a, b, song, fs, after);
  if (code < 0 || code > 7) {
    std::fprintf(stderr, "exit code %d out of range\n", code);
    std::abort();
  }
  for (const std::string& name : directoryNames(dir)) {
    if (name != "S.RCP" && name != "S.PRT" && name != "S.TXT") {
      std::fprintf(stderr, "file left behind: %s\n", name.c_str());
      std::abort();
    }
  }
  if (fs.installed.size() > 1) {
    std::fprintf(stderr, "the song was replaced %zu times in one run\n", fs.installed.size());
    std::abort();
  }
  const std::vector<std::uint8_t>& last = fs.installed.empty() ? song : fs.installed.back();
  if (after != last) {
    std::fprintf(stderr, "exit code %d: the song is not the version the run put in place\n", code);
    std::abort();
  }
  if (code != 0 && after != song) {
    std::fprintf(stderr, "exit code %d, but the song was changed\n", code);
    std::abort();
  }
  clearDir(dir);
  return 0;
}
