#pragma once
// Which channels play rhythm (drum) parts, as the song's own GS settings say.
//
// The GS "use for rhythm part" parameter is address 40 1x 15 (block x =
// 0-15), value 0 (melodic), 1 or 2 (drum map 1 or 2). A song sends it in one
// of two ways:
//   - an exclusive message (0x98 event, then F7 continuation events with two
//     message bytes each): 41 10 42 12 [83] 40 1x 15 vv ... F7, where the
//     optional 83 marks the start of the checksum sum and a value of 80 or 81
//     stands for byte 2 or byte 3 of the 0x98 event;
//   - a Roland base address event DD (byte 3: address middle byte 1x), then a
//     Roland parameter event DE 15 vv. The base stays set from one track to
//     the next.
// Every setting found replaces its block's flag, so the last one in file
// order (tracks in order, events in track order) wins.

#include <ostream>

#include "count/track_map.h"
#include "io/byte_stream.h"
#include "io/result.h"
#include "io/status.h"
#include "rcp/channels.h"

namespace zelt2 {

// Data bytes of one exclusive message that are kept for the match and the
// debug line; the rest of a longer message is passed over.
constexpr int ExclusiveCollectSize = 512;

// Scans trackCount tracks from the stream's position (FirstTrackPosition)
// and writes each GS rhythm part setting into flags, which are in GS block
// order. With debug, prints the collected bytes of every exclusive message
// ("%x " each, then "\n"). Only reads; leaves the stream after the last
// track. A song that ends inside a track or inside a message is scanned up
// to there: the settings before keep their effect, the unfinished message
// changes nothing, and nothing past the end is read. Fails with the
// stream's read error, which also ends the scan.
//
// Tells whether the scan went over the tracks event by event as skipTrack
// does (no message ran on past a track end event; "at the trailer"): the
// stream then stands where trackCount calls of skipTrack from the same place
// leave it, so the trailer test can go on from there (trailerFollows).
// With tracks, also maps the tracks on its way: when the scan went
// over them as skipTrack does, the map is the one mapTracks finds, and the
// count can take it (countVoices) instead of passing over the song again.
// The events it does not act on are passed over a window at a time; the
// test library's scanRhythmPartsPlain reads every one, for the comparison.
Result<bool> scanRhythmParts(ReadStream& in, int trackCount, RhythmPartFlags& flags, bool debug,
                             std::ostream& console, TrackMap* tracks = nullptr);

// GS block order to channel order: block 0 (channel 10) goes to index 9,
// blocks 1-9 move one place down, blocks 10-15 stay.
void toChannelOrder(RhythmPartFlags& flags);

// "Drum ch. " and the 16 flags in channel order, each "%d " as a signed byte.
void printDrumChannels(const RhythmPartFlags& flags, std::ostream& console);

}  // namespace zelt2
