// One song made as an RCP song and as a Standard MIDI File from the same
// note list (and as a G36 song): the classic count of the RCP song and the
// timed count of the SMF and of the G36 song give the same map.

#include <gtest/gtest.h>

#include <sstream>

#include "count/count_engine.h"
#include "count/rhythm_parts.h"
#include "g36/g36_reader.h"
#include "rcp/header.h"
#include "smf/smf_reader.h"
#include "song/timed_count.h"
#include "support/g36_builder.h"
#include "support/smf_builder.h"
#include "support/song_builder.h"
#include "support/timed_events.h"

namespace zelt2 {
namespace {

// One item of a track at a tick: a note, or a controller or program change.
struct Item {
  // The kind decides how a and b are read: a note takes a as key and b as length, a program change
  // leaves b unused.
  enum Kind { Note, Program, Control } kind = Note;
  // Counted from the start of one pass of the track, so a repeated track lists its items once.
  std::uint32_t tick = 0;
  int a = 0;  // key, program or controller number
  int b = 0;  // length or controller value
  int velocity = 100;
};
Item noteAt(std::uint32_t tick, int key, int length, int velocity = 100) {
  return {Item::Note, tick, key, length, velocity};
}
// The zeros fill fields that neither track writer reads for a program change.
Item programAt(std::uint32_t tick, int p) {
  return {Item::Program, tick, p, 0, 0};
}
Item controlAt(std::uint32_t tick, int number, int value) {
  return {Item::Control, tick, number, value, 0};
}

// The form all three writers start from. No item may lie after end: rcpEvents subtracts unsigned
// ticks, and an item past the end would wrap the last distance.
struct TrackSpec {
  TrackSpec(int c, std::vector<Item> i, std::uint32_t e, int r = 1,
            std::vector<std::vector<int>> x = {})
      : channel(c), items(std::move(i)), end(e), repeats(r), exclusives(std::move(x)) {}
  int channel = 0;  // a track's channel byte: 0-15, 16-31 the second port
  std::vector<Item> items;
  // Length of one pass, which is also the distance between the starts of two passes in the SMF
  // track.
  std::uint32_t end = 0;
  int repeats = 1;                           // the whole track played this many times
  std::vector<std::vector<int>> exclusives;  // GS messages at tick 0 (RCP track form)
};

// One case: the name appears in the failure text, and each track is written in the three formats.
struct SongSpec {
  const char* name;
  std::vector<TrackSpec> tracks;
};

// RCP events with steps; gaps longer than a step byte are rests.
std::vector<fx::Event> rcpEvents(const TrackSpec& t) {
  std::vector<fx::Event> out;
  for (const auto& x : t.exclusives) {
    std::vector<fx::Event> m = fx::exclusive({});
    m = {fx::ev(0x98, 0, 0, 0)};
    std::vector<int> bytes = x;
    bytes.push_back(0xF7);
    // Two message bytes go into each event, and an odd count is padded with 0xF7. A message of 10
    // bytes plus its closing 0xF7 makes six events, the last holding that 0xF7 and one pad.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      m.push_back(fx::ev(0xF7, 0, bytes[i], i + 1 < bytes.size() ? bytes[i + 1] : 0xF7));
    }
    out.insert(out.end(), m.begin(), m.end());
  }
  std::vector<Item> items = t.items;
  // The sort must be stable: items on one tick keep their listed order, so a bank and program
  // change listed before a note at tick 96 still take effect before it.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.tick < b.tick; });
  std::uint32_t at = 0;
  auto restUntil = [&](std::uint32_t tick) {
    // A gap of exactly 255 still fits one rest, hence the strict comparison.
    while (tick - at > 255) {
      out.push_back(fx::rest(255));
      at += 255;
    }
    if (tick > at) out.push_back(fx::rest(static_cast<int>(tick - at)));
    at = tick;
  };
  // The repeat opens after the exclusive messages, so they are sent once, as in smfTrack.
  if (t.repeats > 1) out.push_back(fx::repeatStart());
  for (std::size_t i = 0; i < items.size(); ++i) {
    restUntil(items[i].tick);
    const std::uint32_t next = i + 1 < items.size() ? items[i + 1].tick : t.end;
    // The step is the distance to the next item, 0 within a chord, and is separate from the note's
    // length. A note at 180 with the end at 576 gets step 255; restUntil then adds the missing
    // 141.
    const int step = static_cast<int>(std::min<std::uint32_t>(next - at, 255));
    const Item& x = items[i];
    switch (x.kind) {
      case Item::Note:
        out.push_back(fx::note(x.a, step, x.b, x.velocity));
        break;
      case Item::Program:
        out.push_back(fx::program(x.a, step));
        break;
      case Item::Control:
        out.push_back(fx::control(x.a, x.b, step));
        break;
    }
    at += step;
  }
  // Fills the pass up to its full length before the repeat closes. Without it a repeated pass
  // would be shorter than the shift smfTrack uses.
  restUntil(t.end);
  if (t.repeats > 1) out.push_back(fx::repeatEnd(t.repeats));
  return out;
}

// The SMF track of the same items, repeats unrolled.
fx::SmfTrack smfTrack(const TrackSpec& t) {
  fx::SmfTrack out;
  // Channel byte 17 becomes channel 1 behind a port meta event with port 1.
  const int ch = t.channel % 16;
  if (t.channel >= 16) out.port(0, 1);
  for (const auto& x : t.exclusives) {
    std::vector<int> bytes = {0x41, 0x10, 0x42, 0x12};
    int sum = 0;
    // The first four bytes are the header already placed in bytes, so reading starts at the fifth.
    // 0x83 marks where the checksum begins and is not sent; 0x84 stands for the checksum itself.
    for (std::size_t i = 4; i < x.size(); ++i) {
      if (x[i] == 0x83) continue;
      if (x[i] == 0x84) {
        // For 40 1A 15 02 the sum is 113, so the checksum is 15. The outer remainder turns 128
        // into 0 when the sum is a multiple of 128.
        bytes.push_back((128 - sum % 128) % 128);
        continue;
      }
      bytes.push_back(x[i]);
      sum += x[i];
    }
    bytes.push_back(0xF7);
    fx::Bytes b{0xF0};
    // The length counts what follows 0xF0, including the closing 0xF7: 10 for the message in the
    // songs below.
    fx::putVarLength(b, static_cast<std::uint32_t>(bytes.size()));
    for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
    out.raw(0, b);
  }
  for (int pass = 0; pass < t.repeats; ++pass) {
    // With an end of 192 and three passes, a note at 96 is written at 96, 288 and 480.
    const std::uint32_t shift = t.end * static_cast<std::uint32_t>(pass);
    for (const Item& x : t.items) {
      switch (x.kind) {
        case Item::Note:
          out.note(x.tick + shift, ch, x.a, static_cast<std::uint32_t>(x.b), x.velocity);
          break;
        case Item::Program:
          out.program(x.tick + shift, ch, x.a);
          break;
        case Item::Control:
          out.control(x.tick + shift, ch, x.a, x.b);
          break;
      }
    }
  }
  return out.end(t.end * static_cast<std::uint32_t>(t.repeats));
}

// The G36 events: the RCP events with the wider fields, an exclusive
// message in continuations of 5 bytes.
std::vector<fx::G36Event> g36Events(const TrackSpec& t) {
  std::vector<fx::G36Event> out;
  for (const auto& x : t.exclusives) {
    std::vector<fx::G36Event> m = fx::g36Exclusive({});
    // Keeps just the opening event; the continuations are built here.
    m.resize(1);
    std::vector<int> bytes = x;
    bytes.push_back(0xF7);
    for (std::size_t i = 0; i < bytes.size(); i += 5) {
      // Starting from 0xF7 everywhere sets the command byte and pads the unused places. Eleven
      // bytes take three events, the third with one message byte and four pads.
      fx::G36Event e{{0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7}};
      for (std::size_t k = 0; k < 5 && i + k < bytes.size(); ++k)
        e.b[1 + k] = static_cast<std::uint8_t>(bytes[i + k]);
      m.push_back(e);
    }
    out.insert(out.end(), m.begin(), m.end());
  }
  // The messages were written above in their G36 form, so the copy drops them before rcpEvents
  // would add them in RCP form.
  TrackSpec plain = t;
  plain.exclusives.clear();
  for (const fx::Event& e : rcpEvents(plain)) {
    // The fourth RCP byte moves up to second place, ahead of step and gate. From 0xF0 up, only
    // 0xF8 keeps its step byte; other commands get 0 there.
    const auto* b = e.b;
    // RCP: command, step, gate / p1, velocity / p2.
    out.push_back(fx::g36Ev(b[0], b[3], b[0] >= 0xF0 ? (b[0] == 0xF8 ? b[1] : 0) : b[1], b[2]));
  }
  return out;
}

// Gives the classic count as text, one line per slot with 16 columns, which the other two maps
// must match character for character.
std::string rcpMap(const SongSpec& layout) {
  fx::SongBuilder b;
  for (const TrackSpec& t : layout.tracks) b.track(t.channel, rcpEvents(t));
  ReadStream in(std::make_unique<MemorySource>(b.bytes()));
  const RcpHeader header = readRcpHeader(in);
  std::ostringstream quiet;
  RhythmPartFlags rhythm = defaultRhythmPartFlags();
  EXPECT_TRUE(scanRhythmParts(in, header.trackCount, rhythm, false, quiet).isOk());
  // Must come after the scan has filled the flags and before they are copied into the settings.
  toChannelOrder(rhythm);
  CountSettings settings;
  settings.rhythm = rhythm;
  auto map = std::make_unique<MeasureVoiceMap>();
  auto work = std::make_unique<CountWork>();
  EXPECT_TRUE(
      countVoices(in, header.trackCount, settings, fx::builtinVoiceTable(), *map, quiet, *work)
          .isOk());
  std::ostringstream out;
  // lastMeasure is itself a slot, so the bound is inclusive, while the timed maps below stop
  // before their slot count.
  for (int slot = 0; slot <= map->lastMeasure; ++slot) {
    out << slot << ":";
    for (int c = 0; c < 16; ++c) out << ' ' << int(map->cell(c, slot));
    out << '\n';
  }
  return out.str();
}

// Same text layout as rcpMap, from the timed count. No rhythm flags are handed over here, so the
// GS rhythm song can match only if the count finds the assignment in the song itself.
std::string smfMap(const SongSpec& layout) {
  fx::SmfBuilder b;
  for (const TrackSpec& t : layout.tracks) b.track(smfTrack(t));
  ReadStream in(std::make_unique<MemorySource>(b.bytes()));
  Result<SmfSong> read = readSmf(in);
  EXPECT_TRUE(read.isOk());
  const TimedSong& song = read->song;
  // Slots of 192 ticks have to line up with the measures of the classic count. The songs end at
  // 192, 384 or 576, whole multiples of that width.
  const SlotGrid grid = fixedGrid(192, song.endTick());
  TimedCountNotes countNotes;
  const PartVoiceMap map =
      countTimedSong(song, grid, TimedCountSettings{}, fx::builtinVoiceTable(), countNotes);
  std::ostringstream out;
  for (int slot = 0; slot < map.slots; ++slot) {
    out << slot << ":";
    for (int c = 0; c < 16; ++c) out << ' ' << map.cell(c, slot);
    out << '\n';
  }
  return out.str();
}

// Differs from smfMap in the reader and in the channel byte, which goes to the builder whole
// instead of being split into port and channel.
std::string g36Map(const SongSpec& layout) {
  fx::G36Builder b;
  for (const TrackSpec& t : layout.tracks) b.track(t.channel, g36Events(t));
  ReadStream in(std::make_unique<MemorySource>(b.bytes()));
  Result<G36Song> read = readG36(in);
  EXPECT_TRUE(read.isOk());
  const TimedSong& song = read->song;
  const SlotGrid grid = fixedGrid(192, song.endTick());
  TimedCountNotes countNotes;
  const PartVoiceMap map =
      countTimedSong(song, grid, TimedCountSettings{}, fx::builtinVoiceTable(), countNotes);
  std::ostringstream out;
  for (int slot = 0; slot < map.slots; ++slot) {
    out << slot << ":";
    for (int c = 0; c < 16; ++c) out << ' ' << map.cell(c, slot);
    out << '\n';
  }
  return out.str();
}

TEST(SameSong, RcpSmfAndG36GiveTheSameMap) {
  // In the first song the note at 150 ends at 250, past the slot border at 192, and the one at 180
  // ends at 430, inside the third slot.
  const std::vector<SongSpec> songs = {
      {"notes crossing slots",
       {{0, {noteAt(0, 60, 48), noteAt(150, 62, 100), noteAt(180, 64, 250)}, 576}}},
      {"chord and a sustained line",
       {{1, {noteAt(0, 60, 96), noteAt(0, 64, 96), noteAt(0, 67, 96), noteAt(96, 72, 96)}, 384},
        {2, {noteAt(0, 48, 250), noteAt(250, 50, 100)}, 384}}},
      {"repeats unrolled",
       {{0, {noteAt(0, 60, 96), noteAt(96, 62, 96), noteAt(96, 65, 48)}, 192, 3}}},
      {"pedal changes no count",
       {{3,
         {controlAt(0, 64, 127), noteAt(0, 60, 24), noteAt(48, 62, 24), controlAt(180, 64, 0)},
         192}}},
      {"drums by the kit rules",
       {{9,
         {programAt(0, 56), noteAt(0, 62, 10), noteAt(0, 60, 10), noteAt(96, 58, 96),
          noteAt(200, 36, 4)},
         384}}},
      {"bank and program changes",
       {{4,
         {noteAt(0, 60, 48), programAt(48, 3), noteAt(48, 60, 48), controlAt(96, 0, 1),
          programAt(96, 0), noteAt(96, 60, 150)},
         384}}},
      {"two tracks on one channel",
       {{5, {noteAt(0, 60, 100)}, 192}, {5, {noteAt(50, 60, 100)}, 192}}},
      {"a GS rhythm part on channel 11",
       {{10,
         {noteAt(0, 40, 48), noteAt(24, 41, 48)},
         192,
         1,
         {{0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x1A, 0x15, 0x02, 0x84}}}}},
      {"second port folded onto the first",
       {{17, {noteAt(0, 60, 100)}, 192}, {1, {noteAt(0, 64, 100)}, 192}}},
  };
  // The RCP map is the reference for both others, and a mismatch does not stop the remaining
  // songs.
  for (const SongSpec& s : songs) {
    const std::string rcp = rcpMap(s);
    EXPECT_EQ(smfMap(s), rcp) << s.name;
    EXPECT_EQ(g36Map(s), rcp) << s.name;
  }
}

}  // namespace
}  // namespace zelt2
