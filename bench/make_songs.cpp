// Writes the benchmark songs into a directory, one NAME.rcp each, for runs
// of the real program (peak memory, time limits), and the songs of the
// readers' benchmark in three formats: notes-NAME.rcp, .mid and .g36.
//
// Usage: zelt2_bench_songs DIR [--quick]

#include <cstdio>
#include <string>

#include "bench_files.h"
#include "bench_songs.h"
#include "timed_songs.h"

using namespace zelt2;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zelt2_bench_songs DIR [--quick]\n");
    return 2;
  }
  std::string dir = argv[1];
  bool quick = argc > 2 && std::string(argv[2]) == "--quick";
  for (const bench::BenchSong& s : bench::benchSongs(quick)) {
    bench::writeWhole(dir + "/" + s.name + ".rcp", s.bytes);
    std::printf("%s %zu\n", s.name.c_str(), s.bytes.size());
  }
  bench::writeWhole(dir + "/zeronest.rcp", bench::zeroNestSong());
  std::printf("zeronest %zu\n", bench::zeroNestSong().size());
  for (const bench::ThreeFormats& s : bench::threeFormatSongs()) {
    const std::string stem = dir + "/notes-" + s.name;
    bench::writeWhole(stem + ".rcp", s.rcp);
    bench::writeWhole(stem + ".mid", s.smf);
    bench::writeWhole(stem + ".g36", s.g36);
    std::printf("notes-%s %zu / %zu / %zu (%ld notes)\n", s.name.c_str(), s.rcp.size(),
                s.smf.size(), s.g36.size(), s.notes);
  }
  return 0;
}
