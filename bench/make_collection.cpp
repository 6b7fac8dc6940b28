// Writes a collection of generated songs for the zelt2-scan benchmark:
// COUNT songs of mixed sizes (tiny ones, typical ones of about 50 KB, and
// now and then a 36-track song of 8 KiB tracks), spread over folders of a
// hundred, each built from its own seed.
//
// Usage: zelt2_bench_collection DIR COUNT

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_songs.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zelt2_bench_collection DIR COUNT\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  std::uint64_t total = 0;
  for (int k = 0; k < count; ++k) {
    const std::string folder = dir + "/set" + std::to_string(k / 100);
    std::filesystem::create_directories(folder);
    const std::uint64_t seed = zelt2::bench::DefaultSeed + static_cast<std::uint64_t>(k);
    fx::Bytes song;
    if (k % 20 == 19) {
      song = zelt2::bench::largeSong(seed, 8 * 1024);
    } else if (k % 3 == 0) {
      song = zelt2::bench::tinySong();
    } else {
      song = zelt2::bench::typicalSong(seed);
    }
    total += song.size();
    fx::writeFile(folder + "/SONG" + std::to_string(k) + ".RCP", song);
  }
  std::printf("%d songs, %llu bytes\n", count, static_cast<unsigned long long>(total));
  return 0;
}
