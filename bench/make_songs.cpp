// Writes the benchmark songs into a directory, one NAME.rcp each, for runs
// of the real program (peak memory, time limits).
//
// Usage: zelt2_bench_songs DIR [--quick]

#include <cstdio>
#include <string>

#include "bench_files.h"
#include "bench_songs.h"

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
  return 0;
}
