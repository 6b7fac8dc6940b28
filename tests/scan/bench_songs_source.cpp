// The benchmark songs, built into the scan tests: their source names the
// project's namespace without a header of its own that declares it.
#include "count/channels.h"
// NOLINTNEXTLINE(bugprone-suspicious-include)
#include "bench_songs.cpp"
