// Fuzz target of the SMF and G36 readers (and of the timed walk of RCP
// songs): reads one file in memory and analyses it as zelt2-scan does.
//
// Input layout: byte 0 chooses the reader and the scan options, the rest is
// the file.
//   bits 0-1  the reader: 0 SMF, 1 G36, 2 RCP on measure slots, 3 by the
//             file's first bytes (an SMF input that does not begin with
//             "MThd" or a RIFF header gets "MThd" put before it)
//   bits 2-3  the slots: the format's default, 192 ticks, 7 ticks, beats
//   bit 4     32 parts      bit 5  keep the map      bit 6  RIFF-wrap an SMF
// Besides the sanitizers, the target aborts when the result breaks the
// map's bounds: more than 2048 slots, a map row of the wrong width, a slot
// of a finding outside the map; and when a fast path parts from its plain
// twin (tests/reference): the SMF reader from readSmfPlain, the timed count
// from countTimedSongPlain (on the song as read, on 7-tick slots, with the
// scan's parts), an RCP song's stream (RcpTimedStream) from the song read
// whole by readRcpTimedPlain.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/song_file_kind.h"
#include "g36/g36_reader.h"
#include "io/byte_stream.h"
#include "reference/plain_rcp_timed.h"
#include "reference/plain_twins.h"
#include "scan/timed_song_scan.h"
#include "smf/smf_format.h"
#include "smf/smf_reader.h"
#include "song/rcp_song.h"
#include "song/timed_feed.h"

using namespace zelt2;

namespace {

std::vector<std::uint8_t> riffWrapped(const std::vector<std::uint8_t>& smf) {
  std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                                   'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
  const auto n = static_cast<std::uint32_t>(smf.size());
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(n >> s));
  out.insert(out.end(), smf.begin(), smf.end());
  return out;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken result: %s\n", what);
  std::abort();
}

bool sameEvents(const TimedTrack& a, const TimedTrack& b) {
  if (a.name != b.name || a.endTick != b.endTick || a.hasNotes != b.hasNotes ||
      a.events.size() != b.events.size())
    return false;
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    const TimedEvent& x = a.events[i];
    const TimedEvent& y = b.events[i];
    if (x.tick != y.tick || x.part != y.part || x.status != y.status || x.data1 != y.data1 ||
        x.data2 != y.data2 || x.exclusiveAt != y.exclusiveAt ||
        x.exclusiveLength != y.exclusiveLength)
      return false;
  }
  return true;
}

// The fast SMF reader against its plain twin.
void compareSmfReaders(const std::vector<std::uint8_t>& file) {
  ReadStream a(std::make_unique<MemorySource>(file, "fuzz"));
  ReadStream b(std::make_unique<MemorySource>(file, "fuzz"));
  const Result<SmfSong> fast = readSmf(a);
  const Result<SmfSong> plain = reference::readSmfPlain(b);
  check(static_cast<bool>(fast) == static_cast<bool>(plain), "SMF reader: status");
  if (!fast) {
    check(fast.status().message() == plain.status().message(), "SMF reader: message");
    return;
  }
  const TimedSong& x = fast->song;
  const TimedSong& y = plain->song;
  check(x.ticksPerQuarter == y.ticksPerQuarter && x.title == y.title &&
            x.announcedTracks == y.announcedTracks && x.cutTrack == y.cutTrack &&
            x.exclusive == y.exclusive && x.tracks.size() == y.tracks.size() &&
            x.tempos.size() == y.tempos.size() &&
            x.timeSignatures.size() == y.timeSignatures.size(),
        "SMF reader: song");
  for (std::size_t t = 0; t < x.tracks.size(); ++t)
    check(sameEvents(x.tracks[t], y.tracks[t]), "SMF reader: track");
  check(fast->notes.noStatusTrack == plain->notes.noStatusTrack &&
            fast->notes.noStatusOffset == plain->notes.noStatusOffset &&
            fast->notes.secondPortTracks == plain->notes.secondPortTracks,
        "SMF reader: notes");
}

const VoiceTable& voiceTable() {
  static const VoiceTable t = [] {
    VoiceTable v;
    parseVoiceTable(v);
    return v;
  }();
  return t;
}

// The timed count against its plain twin, on one grid.
void compareCounts(const TimedSong& song, const SlotGrid& grid, int parts) {
  TimedCountSettings settings;
  settings.parts = parts;
  TimedCountNotes fastNotes;
  TimedCountNotes plainNotes;
  const PartVoiceMap fast = countTimedSong(song, grid, settings, voiceTable(), fastNotes);
  const PartVoiceMap plain =
      reference::countTimedSongPlain(song, grid, settings, voiceTable(), plainNotes);
  check(fast.counts == plain.counts && fast.slots == plain.slots, "timed count: map");
  check(fastNotes.rhythm == plainNotes.rhythm &&
            fastNotes.unknowns.size() == plainNotes.unknowns.size(),
        "timed count: notes");
  for (std::size_t i = 0; i < fastNotes.unknowns.size(); ++i) {
    const auto& u = fastNotes.unknowns[i];
    const auto& v = plainNotes.unknowns[i];
    check(u.track == v.track && u.part == v.part && u.slot == v.slot && u.bank == v.bank &&
              u.program == v.program && u.drum == v.drum && u.toneMap == v.toneMap,
          "timed count: unknown voice");
  }
}

// The song as the scan reads it, counted both ways.
void compareTimedCounts(const std::vector<std::uint8_t>& file, int reader, int parts) {
  ReadStream in(std::make_unique<MemorySource>(file, "fuzz"));
  TimedSong song;
  if (reader == 0) {
    Result<SmfSong> r = readSmf(in);
    if (!r) return;
    song = std::move(r->song);
  } else if (reader == 1) {
    Result<G36Song> r = readG36(in);
    if (!r) return;
    song = std::move(r->song);
  } else {
    Result<RcpTimedSong> r = readRcpTimed(in);
    if (!r) return;
    song = std::move(r->song);
  }
  // Narrow slots (up to the map's limit) try the most of the slot sweep.
  compareCounts(song, fixedGrid(7, song.endTick()), parts);
}

// An RCP song's events as a stream (the sounding model's feed) against the
// song read whole by the plain walk: the same events in the same order, with
// the same exclusive bytes, and the same end.
void compareRcpStream(const std::vector<std::uint8_t>& file) {
  ReadStream plainIn(std::make_unique<MemorySource>(file, "fuzz"));
  Result<RcpTimedSong> plain = reference::readRcpTimedPlain(plainIn);
  ReadStream streamIn(std::make_unique<MemorySource>(file, "fuzz"));
  Result<std::unique_ptr<RcpTimedStream>> stream = RcpTimedStream::open(streamIn);
  check(static_cast<bool>(plain) == static_cast<bool>(stream), "stream: read");
  if (!plain) return;
  check((*stream)->outline().endTick() == plain->song.endTick(), "stream: end tick");
  check((*stream)->outline().tempos.size() == plain->song.tempos.size(), "stream: tempo");
  HeldSongFeed held(plain->song);
  const std::uint8_t* want = nullptr;
  const std::uint8_t* got = nullptr;
  while (const TimedEvent* w = held.next(want)) {
    const TimedEvent* g = (*stream)->next(got);
    check(g != nullptr && g->tick == w->tick && g->part == w->part && g->status == w->status &&
              g->data1 == w->data1 && g->data2 == w->data2 &&
              g->exclusiveLength == w->exclusiveLength,
          "stream: event");
    check(!isExclusive(*w) || std::equal(want, want + w->exclusiveLength, got),
          "stream: exclusive bytes");
  }
  check((*stream)->next(got) == nullptr, "stream: end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t a = data[0];
  std::vector<std::uint8_t> file(data + 1, data + size);
  int reader = a & 3;
  if (reader == 3) {
    switch (recogniseSong(file.data(), file.size())) {
      case SongFileKind::G36:
        reader = 1;
        break;
      case SongFileKind::Rcp:
        reader = 2;
        break;
      default:
        reader = 0;
        break;
    }
  }
  if (reader == 0 && !smf::beginsWithSmf(file.data(), file.size()) &&
      !smf::beginsWithRmid(file.data(), file.size())) {
    file.insert(file.begin(), {'M', 'T', 'h', 'd'});
  }
  if (reader == 0 && (a & 0x40) != 0) file = riffWrapped(file);

  ScanOptions options;
  switch ((a >> 2) & 3) {
    case 1:
      options.slots = {SlotMode::Fixed, 192};
      break;
    case 2:
      options.slots = {SlotMode::Fixed, 7};
      break;
    case 3:
      options.slots.mode = SlotMode::Beat;
      break;
    default:
      if (reader == 2) options.slots.mode = SlotMode::Measure;
      break;
  }
  options.parts = (a & 0x10) != 0 ? 32 : 16;
  options.map = (a & 0x20) != 0;
  // The sounding model on a small module, so that it steals.
  if ((a & 0x80) != 0) {
    options.model = CountModel::Sounding;
    options.capacities = {4};
  }

  if (reader == 0) compareSmfReaders(file);
  if (reader == 2) compareRcpStream(file);
  compareTimedCounts(file, reader, options.parts);

  SongResult song;
  song.path = "fuzz";
  song.parts = options.parts;
  ReadStream in(std::make_unique<MemorySource>(file, "fuzz"));
  const TimedFormat format = reader == 0   ? TimedFormat::Smf
                             : reader == 1 ? TimedFormat::G36
                                           : TimedFormat::Rcp;
  const RunSettings settings = baseRunSettings(options);
  const SongResult r = scanTimedSong(in, song, format, options, &settings);
  if (!r.ok()) return 0;
  check(r.lastMeasure >= 0 && r.lastMeasure < 2048, "lastMeasure");
  if (options.map) {
    check(r.map.size() == static_cast<std::size_t>(r.lastMeasure) + 1, "map rows");
    if (options.parts == 32) check(r.wideMap.size() == r.map.size(), "wide map rows");
    for (const auto& row : r.wideMap) check(row.size() == 32, "wide map width");
  }
  for (const Finding& f : r.findings) check(f.slot <= r.lastMeasure, "finding slot");
  if (r.sounding) {
    check(r.sounding->peakSlot <= r.lastMeasure && r.sounding->peakVoices <= 4, "sounding peak");
    if (options.map) {
      check(r.sounding->slots.size() == static_cast<std::size_t>(r.lastMeasure) + 1,
            "sounding map rows");
    }
  }
  return 0;
}
