#pragma once
// Reads a G36 song (g36/g36_file.h) and walks its tracks into a TimedSong
// (song/sequence_walk.h). Every read goes through the ReadStream and stops
// at the end of the file: a song that ends inside a track is walked as far
// as it goes, with song.cutTrack set.

#include "io/byte_stream.h"
#include "io/result.h"
#include "io/status.h"
#include "song/timed_song.h"

namespace zelt2 {

struct G36Song {
  TimedSong song;
  TimeSignature beat;  // the header's beat (the signature of its measures' beats)
};

Result<G36Song> readG36(ReadStream& in);

}  // namespace zelt2
