#pragma once
// Reads a Standard MIDI File (format 0 or 1, ticks per quarter note), bare
// or in a RIFF MIDI wrapper, into a TimedSong. Every read goes through the
// ReadStream and stops at the end of the file and of each chunk.
//
// Refused, with a status of kind Refused and one message naming the file: no MThd chunk, format 2,
// SMPTE division, a division of 0. Counted as far as it goes, with song.cutTrack set: a chunk
// length past the end of the file, a track without its end-of-track event, an event cut off by the
// end of its chunk, a data byte with no status before it (the track ends there), fewer tracks than
// the header announces.
//
// The song's title is the first track's name (FF 03), the sequence name
// of format 0 and 1 files.
//
// Ports: a port meta event (FF 21) of 01 puts the track's later channel
// messages on port B (parts 16-31); 00 on port A. Other port numbers count
// with port A. The channel prefix (FF 20) selects no port.

#include <string>

#include "io/byte_stream.h"
#include "io/result.h"
#include "io/status.h"
#include "song/timed_song.h"

namespace zelt2 {

// What the reader met that the song's events do not show.
struct SmfNotes {
  // A data byte with no status before it, in track (1-based) at offset.
  int noStatusTrack = 0;
  std::uint64_t noStatusOffset = 0;
  int secondPortTracks = 0;
};

struct SmfSong {
  TimedSong song;
  SmfNotes notes;
};

Result<SmfSong> readSmf(ReadStream& in);

}  // namespace zelt2
