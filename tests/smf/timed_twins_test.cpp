// The fast SMF reader and the timed count against their plain twins
// (tests/reference): the same songs (hostile ones among them, random ones
// and the benchmark's) read and counted both ways give the same song, the
// same map and the same notes.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "g36/g36_reader.h"
#include "reference/plain_twins.h"
#include "smf/smf_reader.h"
#include "song/timed_count.h"
#include "support/g36_builder.h"
#include "support/smf_builder.h"
#include "support/timed_events.h"
#include "timed_songs.h"
#include "tones/module_tones.h"

namespace zelt2 {
namespace {

// Everything a read song holds, as text.
std::string describe(const Result<SmfSong>& r) {
  std::ostringstream out;
  // A failed read is described by its message alone, so both readers have to fail with the same
  // words.
  if (!r) return "status " + r.status().message();
  const TimedSong& s = r->song;
  out << "tpq " << s.ticksPerQuarter << " title '" << s.title << "' announced " << s.announcedTracks
      << " cut " << s.cutTrack << " nostatus " << r->notes.noStatusTrack << '@'
      << r->notes.noStatusOffset << " port2 " << r->notes.secondPortTracks << '\n';
  for (const TempoChange& t : s.tempos) out << "tempo " << t.tick << ' ' << t.microsPerQuarter;
  for (const TimeSignature& t : s.timeSignatures)
    out << " sig " << t.tick << ' ' << t.numerator << '/' << t.denominator;
  out << "\nexclusive";
  // The casts print the bytes as numbers, not characters.
  for (std::uint8_t b : s.exclusive) out << ' ' << int(b);
  for (const TimedTrack& t : s.tracks) {
    out << "\ntrack '" << t.name << "' end " << t.endTick << " notes " << t.hasNotes << ':';
    // The place and length of exclusive data are part of the text, so the readers must also agree
    // on how they store the messages.
    for (const TimedEvent& e : t.events) {
      out << ' ' << e.tick << '/' << int(e.part) << '/' << int(e.status) << '/' << int(e.data1)
          << '/' << int(e.data2) << '/' << e.exclusiveAt << '/' << e.exclusiveLength;
    }
  }
  return out.str();
}

// The counts are written in storage order together with both dimensions. The unknown voices are
// not sorted first, so the two counts must also report them in the same order.
std::string describe(const PartVoiceMap& map, const TimedCountNotes& notes) {
  std::ostringstream out;
  out << map.parts << 'x' << map.slots << ':';
  for (int c : map.counts) out << ' ' << c;
  out << "\nunknown:";
  for (const auto& u : notes.unknowns) {
    out << ' ' << u.track << '/' << u.part << '/' << u.slot << '/' << int(u.bank) << '/'
        << int(u.program) << '/' << u.drum << '/' << int(u.toneMap);
  }
  out << "\nrhythm:";
  for (std::uint8_t f : notes.rhythm) out << ' ' << int(f);
  return out.str();
}

// Each reader gets a stream of its own over the same bytes, and the same file name, because the
// name goes into the messages that are compared.
Result<SmfSong> readFast(const fx::Bytes& bytes) {
  ReadStream in(std::make_unique<MemorySource>(bytes, "SONG.MID"));
  return readSmf(in);
}
Result<SmfSong> readPlain(const fx::Bytes& bytes) {
  ReadStream in(std::make_unique<MemorySource>(bytes, "SONG.MID"));
  return reference::readSmfPlain(in);
}

// The grids a song is counted on: measures, beats and fixed widths.
std::vector<SlotGrid> gridsOf(const TimedSong& song) {
  // A width of 7 puts slot borders at ticks unrelated to the beat. With a width of 1 a song longer
  // than 2048 ticks already has more ticks than the 2048-slot limit.
  const std::uint32_t end = song.endTick();
  return {signatureGrid(song.timeSignatures, song.ticksPerQuarter, end, false),
          signatureGrid(song.timeSignatures, song.ticksPerQuarter, end, true), fixedGrid(192, end),
          fixedGrid(7, end), fixedGrid(1, end)};
}

// Counts song both ways on every grid, with 16 and 32 parts, with the
// voice table and with a module's tones, and with a muted channel.
void expectSameCount(const TimedSong& song, const std::string& name) {
  // The null entry counts with the voice table alone.
  const ModuleTones* tones[] = {nullptr, &moduleTones(ToneModule::Sc88)};
  // Serves the failure text: the position of the grid in gridsOf.
  int g = 0;
  for (const SlotGrid& grid : gridsOf(song)) {
    for (int parts : {16, 32}) {
      for (const ModuleTones* t : tones) {
        // -1 mutes nothing, 0 mutes the first channel. Five grids, two part counts, two tone sets
        // and two mute settings make 40 compared pairs for a song.
        for (int muted : {-1, 0}) {
          TimedCountSettings settings;
          settings.parts = parts;
          settings.tones = t;
          if (muted >= 0) settings.mute[static_cast<std::size_t>(muted)] = 1;
          // Fresh notes for each count, so nothing from an earlier setting ends up in the
          // comparison.
          TimedCountNotes fast;
          TimedCountNotes plain;
          const PartVoiceMap a =
              countTimedSong(song, grid, settings, fx::builtinVoiceTable(), fast);
          const PartVoiceMap b =
              reference::countTimedSongPlain(song, grid, settings, fx::builtinVoiceTable(), plain);
          // A failed ASSERT leaves this function only; a caller that wants to stop has to ask for
          // it.
          ASSERT_EQ(describe(a, fast), describe(b, plain))
              << name << ": grid " << g << ", " << parts << " parts, tones " << (t != nullptr)
              << ", muted " << muted;
        }
      }
    }
    ++g;
  }
}

// The readers are compared first, and a difference ends the check there. After that both counts
// work on the song of the fast reader, so a later mismatch comes from the counting. When both
// reads fail alike there is nothing to count.
void expectTwins(const fx::Bytes& bytes, const std::string& name) {
  const Result<SmfSong> fast = readFast(bytes);
  const Result<SmfSong> plain = readPlain(bytes);
  ASSERT_EQ(describe(fast), describe(plain)) << name;
  if (fast) expectSameCount(fast->song, name);
}

fx::Bytes cut(fx::Bytes b, std::size_t keep) {
  // The cap keeps resize from lengthening a short file with zero bytes.
  b.resize(std::min(keep, b.size()));
  return b;
}

// name is a bare pointer, so it has to point at text that outlives the list, as the string
// literals here do.
struct HostileSong {
  const char* name;
  fx::Bytes bytes;
};

std::vector<HostileSong> hostileSongs() {
  using fx::SmfBuilder;
  using fx::SmfTrack;
  std::vector<HostileSong> songs;
  const fx::Bytes plainSong =
      SmfBuilder()
          .track(SmfTrack().name("title").timeSignature(0, 3, 2).tempo(0, 400000))
          .track(SmfTrack().program(0, 0, 5).note(0, 0, 60, 300).note(96, 0, 64, 500).end(900))
          .track(SmfTrack().note(0, 9, 36, 10).note(48, 9, 38, 10).note(48, 9, 42, 10).end(480))
          .bytes();
  songs.push_back({"plain", plainSong});
  // 30 bytes are the file header (14), the first chunk header (8) and 8 bytes of track data.
  // Dropping the last 2 bytes cuts the final end-of-track event after its 0xFF.
  for (std::size_t keep : {std::size_t{30}, std::size_t{60}, plainSong.size() - 2}) {
    songs.push_back({"truncated", cut(plainSong, keep)});
  }
  songs.push_back(
      {"running status after SysEx and meta", SmfBuilder()
                                                  .track(SmfTrack()
                                                             .noteOn(0, 0, 60)
                                                             .gs(10, 0x40, 0x00, 0x7F, 0x00)
                                                             .noteOn(20, 0, 62)
                                                             .meta(30, 0x01, {'x'})
                                                             .noteOff(40, 0, 60)
                                                             .noteOff(50, 0, 62)
                                                             .runningStatus())
                                                  .bytes()});
  // The true in the second noteOff asks for an 8n event; the first is a 9n with velocity 0. At
  // tick 100 one note ends and the next begins.
  songs.push_back({"note-on velocity 0 and 8n", SmfBuilder()
                                                    .track(SmfTrack()
                                                               .noteOn(0, 1, 60)
                                                               .noteOff(100, 1, 60)
                                                               .noteOn(100, 1, 61)
                                                               .noteOff(250, 1, 61, true)
                                                               .end(400))
                                                    .bytes()});
  // Four note-ons of one key, at 0, 100, 150 and 160, meet two note-offs, at 200 and 300, and the
  // third track ends at 170 before either of them.
  songs.push_back({"same key twice on one channel from two tracks",
                   SmfBuilder()
                       .track(SmfTrack().noteOn(0, 2, 60).noteOff(300, 2, 60).end(300))
                       .track(SmfTrack().noteOn(100, 2, 60).noteOff(200, 2, 60).end(700))
                       .track(SmfTrack().noteOn(150, 2, 60).noteOn(160, 2, 60).end(170))
                       .bytes()});
  {
    // Notes of a track ended by another track's note-offs after it ends,
    // drums on its last tick, notes without an off.
    SmfTrack a;
    // The track ends at 100 with four notes open, one struck on that very tick. The next track
    // ends keys 60 and 61; 62 and 63 get no note-off.
    a.noteOn(0, 3, 60).noteOn(0, 3, 61).noteOn(90, 3, 62).noteOn(100, 3, 63).end(100);
    SmfTrack b;
    b.noteOff(150, 3, 60).noteOff(400, 3, 61).noteOn(420, 3, 70).noteOff(500, 3, 70).end(600);
    SmfTrack d;
    // Tick 191 is both the track's end and the last tick of the first 192-tick slot.
    d.noteOn(0, 9, 36).noteOn(191, 9, 38).end(191);
    SmfTrack e;
    // This track strikes 38 but sends the note-off for 36, the key struck by the track before it.
    e.noteOn(5, 9, 38).noteOff(900, 9, 36).end(950);
    songs.push_back(
        {"ends after the track's end", SmfBuilder().track(a).track(b).track(d).track(e).bytes()});
  }
  {
    SmfTrack t;
    // The last note starts at 2099 * 96 = 201504. That is about 1050 slots of 192 ticks, below the
    // limit, but more than 28000 slots of 7 ticks, so the song is counted on both sides of it.
    // Each note lasts 200 ticks and overlaps the next two.
    for (std::uint32_t k = 0; k < 2100; ++k) t.note(k * 96, 0, 60 + static_cast<int>(k % 12), 200);
    songs.push_back({"past the 2048-slot limit", SmfBuilder().track(t).bytes()});
  }
  // The third track starts on port B and moves to port A at tick 200, so its two notes belong to
  // different parts.
  songs.push_back(
      {"32 parts by the port meta",
       SmfBuilder()
           .track(SmfTrack().note(0, 0, 60, 400).program(0, 1, 40).note(10, 1, 50, 90))
           .track(SmfTrack().port(0, 1).note(0, 0, 62, 100).note(50, 9, 40, 20))
           .track(SmfTrack().port(0, 1).note(20, 0, 64, 100).port(200, 0).note(300, 0, 65, 50))
           .bytes()});
  {
    // One track on port A and port B of a column, the one of them shared.
    SmfTrack a;
    // The note struck at 60 on port B lasts until 360, past the move back to port A at 200.
    a.note(0, 4, 60, 100).port(50, 1).note(60, 4, 61, 300).port(200, 0).note(220, 4, 62, 10);
    SmfTrack b;
    b.note(30, 4, 70, 30).note(90, 4, 61, 500);
    SmfTrack c;
    c.port(0, 1).note(10, 4, 72, 400);
    songs.push_back({"both ports of a column", SmfBuilder().track(a).track(b).track(c).bytes()});
  }
  // The second track has no notes, just assignments at 500 and 600, after the first track's notes
  // at 0 and 100. A count that looked at messages only as they came up would treat those notes
  // differently from one that collects them beforehand.
  songs.push_back(
      {"rhythm part assignment late and in the last track",
       SmfBuilder()
           .track(SmfTrack().note(0, 10, 40, 50).note(100, 9, 40, 50))
           .track(SmfTrack().gs(500, 0x40, 0x1A, 0x15, 0x02).gs(600, 0x40, 0x10, 0x15, 0x00))
           .track(SmfTrack().port(0, 1).gs(0, 0x40, 0x1B, 0x15, 0x01).note(0, 11, 50, 20))
           .bytes()});
  // Channel 5 is used by one track and channel 6 by two, and the second track changes the bank of
  // channel 6 at 200 between its own notes.
  songs.push_back(
      {"unknown voices on shared and single parts",
       SmfBuilder()
           .track(SmfTrack()
                      .control(0, 5, 0, 99)
                      .program(0, 5, 120)
                      .note(100, 5, 60, 10)
                      .control(0, 6, 0, 99)
                      .program(0, 6, 120)
                      .note(10, 6, 60, 10))
           .track(SmfTrack().note(20, 6, 61, 10).control(200, 6, 0, 3).note(300, 6, 62, 10))
           .bytes()});
  songs.push_back(
      {"data byte with no status",
       SmfBuilder().track(SmfTrack().raw(0, {0x40, 0x40}).note(10, 0, 60, 10)).bytes()});
  songs.push_back(
      {"system byte in a track",
       SmfBuilder().track(SmfTrack().note(0, 0, 60, 10).raw(20, {0xF1, 0x00})).bytes()});
  // An empty track follows, so the reader has to go on after the unfinished one.
  songs.push_back(
      {"missing end of track",
       SmfBuilder().track(SmfTrack().note(0, 0, 60, 100).withoutEnd()).track(SmfTrack()).bytes()});
  {
    fx::Bytes b = SmfBuilder().track(SmfTrack().note(0, 0, 60, 100)).bytes();
    // Byte 14 + 7 is the lowest byte of the big-endian length, after four bytes of chunk type and
    // three of length. The track now claims 127 bytes.
    b[14 + 7] = 0x7F;  // the track's length far past the file's end
    songs.push_back({"chunk length past the end", b});
  }
  {
    SmfTrack t;
    // The message announces 5 bytes and the chunk holds 2 of them.
    t.raw(0, {0xF0, 0x05, 0x41, 0x10});  // an exclusive message cut by the chunk's end
    songs.push_back({"SysEx without its end", SmfBuilder().track(t.withoutEnd()).bytes()});
  }
  {
    SmfBuilder many;
    // Starts lie 7 ticks apart and lengths grow by 11, so the notes end 18 ticks apart, from 50 to
    // 248, while three keys are shared among twelve tracks.
    for (int k = 0; k < 12; ++k) {
      many.track(SmfTrack().note(static_cast<std::uint32_t>(k * 7), 0, 60 + k % 3, 50 + k * 11));
    }
    songs.push_back({"twelve tracks on one channel", many.bytes()});
  }
  {
    // More notes of one key than the count keeps in place, struck by two
    // and three tracks (merged by runs of two and an odd one), ended one by
    // one at ties and out of their order of starts, some never.
    SmfTrack a;
    SmfTrack b;
    SmfTrack c;
    // This gives 21 note-ons of one key before the first note-off at 60. Those of the third track
    // fall on the same ticks as the first track's, at 0, 15 and 30.
    for (int k = 0; k < 9; ++k) {
      const auto at = static_cast<std::uint32_t>(k * 5);
      a.noteOn(at, 0, 64);
      b.noteOn(at + 2, 0, 64);
      if (k % 3 == 0) c.noteOn(at, 0, 64);
    }
    // Fourteen note-offs, 9 ticks apart, come in turn from the second and third tracks, fewer than
    // the notes struck.
    for (int k = 0; k < 14; ++k) {
      const auto at = static_cast<std::uint32_t>(60 + k * 9);
      (k % 2 == 0 ? b : c).noteOff(at, 0, 64, k % 4 == 0);
      // Strikes the key again at 60, 105 and 150, each on the tick of a note-off, so the order of
      // events at a tie matters.
      if (k % 5 == 0) a.noteOn(at, 0, 64);
    }
    songs.push_back({"one key struck past the ring by three tracks",
                     SmfBuilder().track(a).track(b).track(c).bytes()});
    // Without the third track half the note-offs go too: 7 remain for 21 note-ons.
    songs.push_back(
        {"one key struck past the ring by two tracks", SmfBuilder().track(a).track(b).bytes()});
  }
  return songs;
}

TEST(TimedTwins, HostileSongsReadAndCountAsThePlainTwins) {
  // There is no stop after a failure here, so each failing song is reported by name.
  for (const HostileSong& s : hostileSongs()) expectTwins(s.bytes, s.name);
}

// Random format 1 songs: tracks sharing channels, both ports, running
// status, bank and program changes, GS rhythm assignments, drums, keys
// struck again while they sound, notes without an off, cut files.
fx::Bytes randomSong(std::uint32_t seed) {
  // The generator depends on the seed alone, so a failing seed can be run again in the same build.
  std::mt19937 rng(seed);
  // n must be above 0; the result runs from 0 to n - 1.
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  fx::SmfBuilder song;
  const int tracks = 1 + below(10);
  const int channels = 1 + below(6);
  for (int t = 0; t < tracks; ++t) {
    fx::SmfTrack track;
    if (below(4) == 0) track.port(0, 1);
    std::uint32_t tick = 0;
    const int events = below(120);
    for (int k = 0; k < events; ++k) {
      // At least a third of the events stay on the tick of the one before, which makes ties
      // common.
      tick += static_cast<std::uint32_t>(below(3) == 0 ? 0 : below(200));
      // With a single channel below gives 0 each time, so the whole song is drums on channel 9.
      // With six, about one event in six is.
      const int ch = below(channels) == 0 ? 9 : below(channels);
      switch (below(12)) {
        case 0:
          track.program(tick, ch, below(4) * 40);
          break;
        case 1:
          // Controllers 0 and 32 are the two bank select bytes, given the values 0, 8 or 16.
          track.control(tick, ch, below(2) == 0 ? 0 : 32, below(3) * 8);
          break;
        case 2:
          // The second address byte runs from 0x10 to 0x1F, so the assignment can hit a part the
          // song does not use.
          track.gs(tick, 0x40, 0x10 + below(16), 0x15, below(3));
          break;
        case 3:
          track.port(tick, below(2));
          break;
        case 4:
          // A bare note-on with just four possible keys: it often strikes a key that still sounds,
          // and it may never be ended.
          track.noteOn(tick, ch, 60 + below(4));
          break;
        case 5:
          // Sent whether or not the key sounds, as 8n or as 9n with velocity 0.
          track.noteOff(tick, ch, 60 + below(4), below(2) == 0);
          break;
        default:
          // Half of the twelve choices end up here. The length can be 0 and reaches 599.
          track.note(tick, ch, 60 + below(6), static_cast<std::uint32_t>(below(600)),
                     1 + below(127));
          break;
      }
    }
    if (below(3) == 0)
      track.timeSignature(static_cast<std::uint32_t>(below(400)), 2 + below(4), 1 + below(3));
    // The end lies at most 299 ticks after the last event's tick, less than the longest note.
    track.end(tick + static_cast<std::uint32_t>(below(300)));
    song.track(track.runningStatus(below(2) == 0));
  }
  fx::Bytes bytes = song.bytes();
  // About one file in five is cut, to a length from 0 up to one byte less than the whole, so the
  // header can be damaged or gone.
  if (below(5) == 0) bytes.resize(static_cast<std::size_t>(below(static_cast<int>(bytes.size()))));
  return bytes;
}

TEST(TimedTwins, RandomSongsReadAndCountAsThePlainTwins) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    expectTwins(randomSong(seed), "seed " + std::to_string(seed));
    // Stops at the first bad seed instead of printing whole songs for the seeds after it.
    if (HasFatalFailure()) return;
  }
}

TEST(TimedTwins, BenchmarkSongsCountAsThePlainTwins) {
  for (const bench::ThreeFormats& s :
       {bench::threeFormats("small", 4, 64), bench::threeFormats("typical", 16, 128),
        bench::threeFormats("wide", 36, 24)}) {
    // The SMF form goes through both readers and both counts; the G36 form below has one reader
    // and compares the counts alone.
    expectTwins(s.smf, s.name + " as SMF");
    ReadStream in(std::make_unique<MemorySource>(s.g36, "SONG.G36"));
    const Result<G36Song> g36 = readG36(in);
    // The song is used directly afterwards, so a failed read has to end the test here.
    ASSERT_TRUE(g36);
    expectSameCount(g36->song, s.name + " as G36");
  }
}

}  // namespace
}  // namespace zelt2
