#pragma once
// The plain forms of the program's shortcuts: each follows its rule one
// step at a time, as the rule is written, and a comparison test (or the
// fuzz target) runs it beside the fast form on random input. None of them is
// part of the program.
//
//   countVoicesPlain       countVoices (count/count_engine.h) with its
//                          shortcuts: the look-ahead's memory, the chains
//                          passed at once, the passages played from their
//                          lists and the walk's runs of plain events over
//                          the stream's window (the walk event by event)
//   skipTrackPlain         skipTrack (rcp/track.h), which looks over the
//                          whole events of the stream's window at once
//   scanRhythmPartsPlain   scanRhythmParts (count/rhythm_parts.h), which
//                          passes over the events it does not act on a
//                          window at a time
//   closeIntervalPlain     closeInterval (count/measure_voice_map.h), which
//                          sums only the blocks of cells in use
//   voiceMapRowPlain       the rows of printVoiceMap and writeVoiceMapFile
//                          (report/voice_map_report.h), put together
//                          without a printf per number
//   xgBankRewriteJobPlain, the converters' jobs (convert/), whose stages
//   sc88RewriteJobPlain,   copy the events they leave as they are a
//   cutoffRewriteJobPlain  window at a time (copyEventsUntil, rcp/track.h)
//   shiftJisToUtf8ByIconv  shiftJisToUtf8 (settings/title_text.h), whose fixed
//                          tables were made from this converter
//   countTimedSongPlain    countTimedSong (song/timed_count.h), which sums
//                          each track's voices as its events come, in one
//                          time-ordered pass, instead of keeping every
//                          voice change in lists and sweeping them after
//   readSmfPlain           readSmf (smf/smf_reader.h), which decodes each
//                          track from its bytes read at once
//   readRcpTimedPlain      readRcpTimed and RcpTimedStream (song/rcp_song.h),
//                          in plain_rcp_timed.h: every track unrolled whole
//                          by the walk as it was before it was resumable
//   PlainSoundingModel     SoundingModel (sound/sounding_model.h), in
//                          plain_sounding_model.h: the notes in one vector
//                          scanned for every search

#include <ostream>
#include <string>

#include "count/count_work.h"
#include "count/measure_voice_map.h"
#include "count/track_map.h"
#include "count/voice_table.h"
#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/channels.h"
#include "rcp/rewrite.h"
#include "rcp/track.h"
#include "smf/smf_reader.h"
#include "song/slot_grid.h"
#include "song/timed_count.h"

namespace zelt2::reference {

// The count with CountSettings::shortcuts off, whatever settings says:
// every event read through readEvent and walked by its own step; the same
// contract as countVoices.
Status countVoicesPlain(ReadStream& in, int trackCount, const CountSettings& settings,
                        const VoiceTable& table, MeasureVoiceMap& map, std::ostream& console,
                        CountWork& work);

// One track, event by event through readEvent.
TrackWalk skipTrackPlain(ReadStream& in);

// The rhythm part scan reading every event through readEvent; the same
// contract as scanRhythmParts.
Result<bool> scanRhythmPartsPlain(ReadStream& in, int trackCount, RhythmPartFlags& flags,
                                  bool debug, std::ostream& console, TrackMap* tracks = nullptr);

// The slot close cell by cell over the whole buffer, without the blocks;
// the same contract as closeInterval.
int closeIntervalPlain(TickBuffer& buffer, MeasureVoiceMap& map, int interval, int channel,
                       bool endOfTrack, std::ostream* debug = nullptr);

// One row of the voice map by printf formats, one call per number, with
// "\n" at its end: the console form, or with inFile the file form
// ("  over" instead of the colours; the file stores the line end as CR LF).
std::string voiceMapRowPlain(const MeasureVoiceMap& map, int slot, int voiceCapacity, bool inFile);

// The converters' jobs with every event read and written on its own; the
// same contracts as xgBankRewriteJob, sc88RewriteJob and cutoffRewriteJob.
RewriteJob xgBankRewriteJobPlain(int trackCount, std::ostream& console);
RewriteJob sc88RewriteJobPlain(int trackCount, const VoiceTable& table,
                               const RhythmPartFlags& flags, std::ostream& console);
RewriteJob cutoffRewriteJobPlain(int trackCount, bool quiet, bool debug, std::ostream& console);

// Shift_JIS to UTF-8 by the C library's converter (iconv: code page 932, or
// plain Shift_JIS when the system lacks it); false, with out untouched,
// when the bytes do not convert.
bool shiftJisToUtf8ByIconv(const std::string& text, std::string& out);

// The timed count with every voice change kept per track and part, sorted
// and swept slot by slot; the same contract as countTimedSong.
PartVoiceMap countTimedSongPlain(const TimedSong& song, const SlotGrid& grid,
                                 const TimedCountSettings& settings, const VoiceTable& table,
                                 TimedCountNotes& notes);

// The SMF reader taking every byte through the ReadStream; the same
// contract as readSmf.
Result<SmfSong> readSmfPlain(ReadStream& in);

}  // namespace zelt2::reference
