// The reserve planned on the sounding model, against no reserve and
// zelt2's patterns, on songs built to need a reserve.

#include "advice/reserve_planner.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <sstream>

#include "io/byte_stream.h"
#include "smf/smf_reader.h"
#include "song/timed_count.h"
#include "support/smf_builder.h"
#include "support/timed_events.h"

namespace {

using namespace zelt2;

constexpr int Quarter = 96;
constexpr int Measure = 4 * Quarter;
constexpr int Piano = 0;

TimedSong readSong(const fx::SmfBuilder& b) {
  ReadStream in(std::make_unique<MemorySource>(b.bytes()));
  Result<SmfSong> read = readSmf(in);
  EXPECT_TRUE(static_cast<bool>(read));
  return read ? read->song : TimedSong{};
}

// The classic map of the song, as zelt2's patterns read it.
std::unique_ptr<MeasureVoiceMap> classicMap(const TimedSong& song, const SlotGrid& grid) {
  TimedCountNotes notes;
  const PartVoiceMap counted = countTimedSong(song, grid, {}, fx::builtinVoiceTable(), notes);
  auto map = std::make_unique<MeasureVoiceMap>();
  for (int c = 0; c < PortParts; ++c) {
    for (int s = 0; s < counted.slots && s < MeasureSlots; ++s) {
      map->at(c, s) = static_cast<std::uint8_t>(counted.cell(c, s));
    }
  }
  map->lastMeasure = static_cast<std::uint16_t>(std::max(counted.slots - 1, 0));
  return map;
}

// Channel 1, first in priority, plays short notes under the sustain pedal:
// the classic map sees one voice where the module holds them all. Channel
// 2 plays staccato notes whose releases ring on: one voice to the classic
// map as well, voices the module can take back without cutting a held
// note. Piano: a tone that sounds while held and rings 0.9 s after.
fx::SmfBuilder pedalSong(int measures, int arpeggio, int staccato) {
  fx::SmfTrack t;
  t.tempo(0, 500000).program(0, 0, Piano).program(0, 1, Piano);
  for (int m = 0; m < measures; ++m) {
    const std::uint32_t at = static_cast<std::uint32_t>(m * Measure);
    t.control(at, 0, 64, 127);
    for (int i = 0; i < arpeggio; ++i) {
      t.note(at + static_cast<std::uint32_t>(i * Measure / arpeggio), 0, 60 + i, 8);
    }
    t.control(at + Measure - 1, 0, 64, 0);
    for (int i = 0; i < staccato; ++i) {
      t.note(at + static_cast<std::uint32_t>(i * Measure / staccato), 1, 48 + i, 4);
    }
  }
  return fx::SmfBuilder().track(t);
}

std::string show(const CutCount& c) {
  std::ostringstream s;
  s << c.held << " held (" << c.weighted << " weighted), " << c.tails << " tails";
  return s.str();
}

TEST(ReservePlanner, ThePlanBeatsBothPatternsAndNeverLosesToNoReserve) {
  struct Case {
    int measures, arpeggio, staccato, capacity;
    bool staccatoFirst;  // channel 2 first in priority: no reserve cuts channel 1's held notes
  };
  const std::vector<Case> cases = {{4, 8, 8, 8, false},  {4, 12, 8, 10, false},
                                   {6, 8, 16, 8, false}, {3, 16, 8, 16, false},
                                   {4, 8, 8, 8, true},   {4, 12, 8, 10, true}};
  for (const Case& k : cases) {
    const TimedSong song = readSong(pedalSong(k.measures, k.arpeggio, k.staccato));
    const SlotGrid grid = fixedGrid(Measure, song.endTick());
    PlannerSettings settings;
    settings.capacity = k.capacity;
    if (k.staccatoFirst) std::swap(settings.priority[0], settings.priority[1]);
    const std::vector<PlannedSection> plan =
        planSoundingReserve(song, grid, settings, fx::builtinVoiceTable());
    ASSERT_FALSE(plan.empty());
    int sum = 0;
    for (int v : plan[0].voices) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, GsPartReserveLimit);
      sum += v;
    }
    EXPECT_LE(sum, k.capacity);
    const auto map = classicMap(song, grid);
    const ReserveComparison c =
        compareReserves(song, grid, settings, fx::builtinVoiceTable(), *map, plan);
    const std::string where =
        "measures " + std::to_string(k.measures) + ", arpeggio " + std::to_string(k.arpeggio) +
        ", staccato " + std::to_string(k.staccato) + ", capacity " + std::to_string(k.capacity) +
        ": plan " + show(c.plan) + "; none " + show(c.none) + "; pattern 0 " + show(c.pattern0) +
        "; pattern 1 " + show(c.pattern1);
    EXPECT_LT(c.plan.held, c.pattern0.held) << where;
    EXPECT_LT(c.plan.held, c.pattern1.held) << where;
    EXPECT_LE(c.plan.held, c.none.held) << where;
    if (k.staccatoFirst) {
      EXPECT_LT(c.plan.held, c.none.held) << where;
    }
    EXPECT_FALSE(fewerCuts(c.none, c.plan)) << where;
    // The model over the planned song: its reserve as the song's own.
    const ModelResult again =
        runWithReserve(song, grid, settings, fx::builtinVoiceTable(), perSlot(plan, grid.slots()));
    EXPECT_EQ(cutsOf(again, settings.priority), c.plan) << where;
  }
}

}  // namespace
