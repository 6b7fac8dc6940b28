/*
 * Turns a stream holding a Standard MIDI File, a G36 or an RCP song into a filled SongResult. The
 * chosen reader yields a TimedSong, gridFor divides its ticks into slots, and countTimedSong
 * counts the voices per part and slot; scanTimedSong then folds that map into peaks, capacity
 * overruns and, if wanted, map rows. The optional sounding count and advice come next, as they
 * read the settings and last slot set before them. Findings are appended last, from the messages,
 * the tracks and the programs the count could not place. A failed read returns early with just a
 * status and a reason added.
 */
#include "scan/timed_song_scan.h"

#include <algorithm>

#include "count/measure_voice_map.h"
#include "count/voice_table.h"
#include "g36/g36_reader.h"
#include "scan/sounding_scan.h"
#include "settings/title_text.h"
#include "smf/smf_reader.h"
#include "song/gs_sysex.h"
#include "song/rcp_song.h"
#include "song/slot_grid.h"
#include "song/timed_count.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

void addFinding(SongResult& song, const char* kind, int track, int slot, int channel,
                std::string text) {
  song.findings.push_back({kind, track, slot, channel, std::move(text)});
}

// Picks the slot layout from the mode and the format. An explicit fixed width wins for any format;
// the default mode gives an RCP song fixed slots of options.interval, and other formats fall
// through to measure slots. MIDI files take their measures from the time signatures, RCP and G36
// songs from the measure ends of a track.
SlotGrid gridFor(const TimedSong& song, TimeSignature beat, const ScanOptions& options) {
  const std::uint32_t end = song.endTick();
  const SlotMode mode = options.slots.mode;
  if (mode == SlotMode::Fixed) return fixedGrid(options.slots.width, end);
  // RCP 2.0 songs keep their 192-tick slots by default.
  if (mode == SlotMode::Default && song.format == SongFileFormat::Rcp) {
    return fixedGrid(options.interval, end);
  }
  const bool beats = mode == SlotMode::Beat;
  if (song.format == SongFileFormat::Smf) {
    return signatureGrid(song.timeSignatures, song.ticksPerQuarter, end, beats);
  }
  for (const TimedTrack& t : song.tracks) {
    // The first track with notes sets the measures for the whole song; the measure ends of later
    // tracks are not consulted.
    if (t.hasNotes) return measureEndGrid(t.measureEnds, beat, song.ticksPerQuarter, end, beats);
  }
  // A song without notes has no track to follow, so the grid is built from the header's beat with
  // no measure ends.
  return measureEndGrid({}, beat, song.ticksPerQuarter, end, beats);
}

// GS system messages the song sends itself (Voice Reserve, a reset after
// the start) and a GM System On after the start.
void messageFindings(const TimedSong& song, const SlotGrid& grid, SongResult& result) {
  for (std::size_t t = 0; t < song.tracks.size(); ++t) {
    const int track = static_cast<int>(t) + 1;
    // The flags start afresh for each track, so a kind of message is reported at most once per
    // track, yet two tracks that both send it give two findings.
    bool reserveMet = false;
    bool resetMet = false;
    bool gmMet = false;
    for (const TimedEvent& e : song.tracks[t].events) {
      if (!isExclusive(e)) continue;
      const std::uint8_t* b = song.exclusiveBytes(e);
      const std::size_t n = e.exclusiveLength;
      // A negative slot would read as "none" in a Finding, so it is raised to slot 0.
      const int slot = std::max(grid.slotOf(e.tick), 0);
      const GsSystemMessage m = receivedSystemMessage(b, n);
      // Voice Reserve is reported at any tick, while the resets below count just after tick 0. A
      // reset at tick 0 does not set its flag, so with resets at ticks 0 and 480 the one at 480 is
      // still reported.
      if (m == GsSystemMessage::VoiceReserve && !reserveMet) {
        reserveMet = true;
        addFinding(result, "voice-reserve-in-song", track, slot, -1,
                   formatText("track %d sends its own Voice Reserve (40 01 10) at tick %u", track,
                              e.tick));
      } else if ((m == GsSystemMessage::GsReset || m == GsSystemMessage::SystemModeSet) &&
                 e.tick > 0 && !resetMet) {
        resetMet = true;
        addFinding(result, "reset-after-start", track, slot, -1,
                   formatText("track %d sends a %s at tick %u, after the first tick: it undoes "
                              "an installed Voice Reserve",
                              track, m == GsSystemMessage::GsReset ? "GS reset" : "system mode set",
                              e.tick));
      } else if (isGmSystemOn(b, n) && e.tick > 0 && !gmMet) {
        gmMet = true;
        addFinding(result, "gm-on-after-start", track, slot, -1,
                   formatText("track %d sends a GM System On at tick %u, after the first tick: "
                              "it resets the module and undoes an installed Voice Reserve",
                              track, e.tick));
      }
    }
  }
}

// Reports what is irregular about the tracks or the file as a whole. Track numbers are 1-based
// here, and -1 marks a finding that belongs to no single track or slot.
void trackFindings(const TimedSong& song, const SmfNotes& smf, const SlotGrid& grid,
                   SongResult& result) {
  for (std::size_t t = 0; t < song.tracks.size(); ++t) {
    const TimedTrack& track = song.tracks[t];
    const int number = static_cast<int>(t) + 1;
    const auto second = std::find_if(track.events.begin(), track.events.end(),
                                     [](const TimedEvent& e) { return e.part >= PortParts; });
    if (second != track.events.end()) {
      // One finding per track, for its first event on the second port: part index 18 is channel 3
      // there. The text adds that the channel is folded into the first port when the result has 16
      // parts. The temporary strings behind the c_str() pointers live until the whole call ends.
      addFinding(result, "second-port-channel", number, -1, second->part - PortParts + 1,
                 formatText("track %d plays on the second port (%s)%s", number,
                            partName(second->part).c_str(),
                            result.parts == TwoPortParts
                                ? ""
                                : formatText(": it is counted with channel %d of the first",
                                             second->part - PortParts + 1)
                                      .c_str()));
    }
    if (track.walkStopped) {
      addFinding(result, "walk-stopped", number, -1, -1,
                 formatText("the walk of track %d stopped early: a loop in which (almost) no "
                            "time passes, or a song unrolled far past what a map holds",
                            number));
    }
  }
  if (grid.cut) {
    // The finding points at the last slot that is still counted.
    addFinding(result, "walk-stopped", -1, grid.slots() - 1, -1,
               formatText("the song goes on past %d slots, the most a map holds: later slots "
                          "are not counted",
                          MaxSlots));
  }
  // A track cut in the middle takes precedence over tracks that are absent, so one finding at most
  // tells of an early end. With 18 tracks announced and 12 read, the second branch names track 13
  // and says the song ends after track 12 of 18.
  if (song.cutTrack > 0) {
    addFinding(result, "ends-inside-track", song.cutTrack, -1, -1,
               formatText("the song ends inside track %d, before its end", song.cutTrack));
  } else if (static_cast<int>(song.tracks.size()) < song.announcedTracks) {
    addFinding(result, "ends-inside-track", static_cast<int>(song.tracks.size()) + 1, -1, -1,
               formatText("the song ends after track %d of %d",
                          static_cast<int>(song.tracks.size()), song.announcedTracks));
  }
  // smf is filled by the MIDI reader alone; for the other formats it keeps its default values.
  if (smf.noStatusTrack > 0) {
    addFinding(result, "bad-event", smf.noStatusTrack, -1, -1,
               formatText("track %d has a data byte with no status before it at offset %llu: "
                          "the track is counted up to there",
                          smf.noStatusTrack, static_cast<unsigned long long>(smf.noStatusOffset)));
  }
  for (const std::string& gsd : song.gsdFiles) result.findings.push_back(controlFileFinding(gsd));
}

}  // namespace

std::string partName(int part) {
  if (part < PortParts) return formatText("channel %d", part + 1);
  return formatText("part %d (port B channel %d)", part + 1, part - PortParts + 1);
}

// Works on its own copy of song and returns it, so what the caller has already set, such as path
// and parts, is kept. song.parts must be right on entry, as it decides whether the second port
// gets its own columns. With settings null, the base settings of the options are used. An RCP
// title is left as the caller set it.
SongResult scanTimedSong(ReadStream& in, SongResult song, TimedFormat format,
                         const ScanOptions& options, const RunSettings* settings) {
  TimedSong timed;
  SmfNotes smf;
  TimeSignature beat;  // the header's beat of an RCP or G36 song
  Status read;
  switch (format) {
    case TimedFormat::Smf:
      if (Result<SmfSong> r = readSmf(in); r) {
        timed = std::move(r->song);
        smf = r->notes;
      } else {
        read = r.status();
      }
      break;
    case TimedFormat::G36:
      if (Result<G36Song> r = readG36(in); r) {
        timed = std::move(r->song);
        beat = r->beat;
      } else {
        read = r.status();
      }
      break;
    case TimedFormat::Rcp:
      if (Result<RcpTimedSong> r = readRcpTimed(in); r) {
        timed = std::move(r->song);
        beat = r->beat;
      } else {
        read = r.status();
      }
      break;
  }
  if (!read) {
    // Truncated data and read errors keep their own status; every other failure of a reader
    // becomes NotSong.
    song.status = read.kind() == StatusKind::Truncated   ? SongStatus::Truncated
                  : read.kind() == StatusKind::ReadError ? SongStatus::CannotRead
                                                         : SongStatus::NotSong;
    const std::string& m = read.message();
    const std::size_t colon = m.find(": ");
    // Drops the prefix up to the first ": " and keeps later ones: "a: b: c" becomes "b: c". A
    // message without a colon and space is used whole.
    song.reason = colon == std::string::npos ? m : m.substr(colon + 2);
    return song;
  }
  // If the title does not convert from Shift-JIS, its bytes are kept as they are rather than lost.
  if (format != TimedFormat::Rcp && !shiftJisToUtf8(timed.title, song.title)) {
    song.title = timed.title;
  }
  // RCP songs show the number of tracks announced, which can be higher than the number read when
  // the song ends early; other formats show the tracks read.
  song.tracks =
      format == TimedFormat::Rcp ? timed.announcedTracks : static_cast<int>(timed.tracks.size());
  song.settings = settings ? *settings : baseRunSettings(options);
  const SlotGrid grid = gridFor(timed, beat, options);
  song.slotKind = grid.kind;
  song.slotStarts = grid.start;
  song.slotMeasures = grid.measure;
  song.slotBeats = grid.beat;

  TimedCountSettings counting;
  counting.parts = song.parts;
  // The rhythm flags of the options, in channel order.
  const RhythmPartFlags& blocks = song.settings.rhythmPartFlags;
  for (int c = 0; c < PortParts; ++c) counting.rhythm[c] = blocks[blockFromChannel(c)];
  counting.unknownProgramVoices = song.settings.unknownProgramVoices;
  counting.mute = song.settings.muteSet;
  counting.tones = countTones(options);
  TimedCountNotes notes;
  const PartVoiceMap map = countTimedSong(timed, grid, counting, scanVoiceTable(), notes);
  // Taken after the count, since notes.rhythm is filled by it and can differ from the flags passed
  // in.
  for (int c = 0; c < PortParts; ++c) song.rhythmByChannel[c] = notes.rhythm[c];

  // An empty map gives 0 rather than -1; 12 slots give 11.
  song.lastMeasure = std::max(map.slots - 1, 0);
  song.over.clear();
  for (int capacity : options.capacities) song.over.push_back({capacity, 0, -1});
  // Starting below zero lets slot 0 become the peak even if its sum is 0. Channels start at 0
  // instead, so a part that needs no voice keeps slot -1.
  song.peakSum = -1;
  song.channels.fill({});
  for (int slot = 0; slot < map.slots; ++slot) {
    int sum = 0;
    std::vector<std::int8_t> row(static_cast<std::size_t>(map.parts));
    for (int p = 0; p < map.parts; ++p) {
      const int cell = map.cell(p, slot);
      row[p] = static_cast<std::int8_t>(cell);
      sum += cell;
      ChannelPeak& peak = song.channels[p];
      // The strict comparison keeps the first slot that reaches the peak; a later equal one
      // changes nothing.
      if (cell > peak.peak) peak = {cell, slot};
    }
    if (sum > song.peakSum) {
      song.peakSum = sum;
      song.peakSlot = slot;
    }
    for (CapacityOver& over : song.over) {
      // A sum equal to the capacity still fits. With capacity 24 and sums 20, 24, 30, 28, slots
      // ends at 2 and first at 2.
      if (sum <= over.capacity) continue;
      ++over.slots;
      if (over.first < 0) over.first = slot;
    }
    if (keepsMap(options)) {
      // song.map has room for port A alone, so with 32 parts the full row goes to wideMap as well.
      // sums covers all counted parts and can therefore exceed the total of a song.map row.
      std::array<std::int8_t, 16> first{};
      std::copy(row.begin(), row.begin() + PortParts, first.begin());
      song.map.push_back(first);
      if (map.parts == TwoPortParts) song.wideMap.push_back(row);
      song.sums.push_back(sum);
    }
  }
  // With no slots the loop never ran, and the starting -1 must not reach the result.
  if (song.peakSum < 0) song.peakSum = 0;
  if (options.model == CountModel::Sounding) {
    // The reserve zelt2 would install, from the count's port A parts.
    SlotReserves reserves;
    MeasureVoiceMap classic;
    // The classic map holds MeasureSlots slots at most. A longer song is still counted by the
    // model, but with an empty reserve and, further down, no advice.
    if (map.slots <= MeasureSlots) {
      for (int c = 0; c < PortParts; ++c) {
        for (int slot = 0; slot < map.slots; ++slot) {
          // Port A's cells are limited to 0-127 before they are narrowed to a byte, so an extreme
          // count cannot wrap round to a small one.
          classic.at(c, slot) = static_cast<std::uint8_t>(std::clamp(map.cell(c, slot), 0, 127));
        }
      }
      classic.lastMeasure = static_cast<std::uint16_t>(song.lastMeasure);
      reserves = reservePerSlot(classic, song.settings, song.lastMeasure);
    }
    // Needs song.settings, song.parts and song.lastMeasure, all set above. Its notes-cut findings
    // come before those of the calls below, as each call appends to the same list.
    addSoundingCount(timed, grid, reserves, options, song);
    if (options.advise) {
      addAdvice(timed, grid, map.slots <= MeasureSlots ? &classic : nullptr, options, song);
    }
  }

  messageFindings(timed, grid, song);
  trackFindings(timed, smf, grid, song);
  // With a module's tones: what the module lacks; with the voice table:
  // what it does not know.
  for (const TimedCountNotes::Unknown& u : notes.unknowns) {
    if (counting.tones) {
      // The channel wraps to 1-16, but the text gets the part number in the terms of the result:
      // part index 18 is passed as 19 with 32 parts and as 3 with 16.
      addFinding(song, "no-tone", u.track + 1, u.slot, u.part % PortParts + 1,
                 noToneText(*counting.tones,
                            (song.parts == TwoPortParts ? u.part : u.part % PortParts) + 1, u.track,
                            u.bank, u.program, u.drum, u.toneMap, slotLabel(song, u.slot)));
      continue;
    }
    // Without a module's tones the program is missing from the voice table, so the text also gives
    // the number of voices assumed for each of its notes.
    addFinding(song, "unknown-voice", u.track + 1, u.slot, u.part % PortParts + 1,
               formatText("track %d plays bank %d program %d, which the voice table does not "
                          "know: counted as %d voices a note",
                          u.track + 1, u.bank, u.program, song.settings.unknownProgramVoices));
  }
  return song;
}

}  // namespace zelt2
