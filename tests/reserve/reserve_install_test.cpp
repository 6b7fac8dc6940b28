/*
 * Runs the first stage of the reserve install job on songs held in memory and checks the rewritten
 * tracks, the console text and where the input stops. songTracks, songOf and reserveTrack build
 * the input and the expected bytes, and install() runs the stage and gathers its results in an
 * InstallRun. The stage deals with the tracks alone, so the song header and the trailer do not
 * appear in the expected output. Further tests cut the song short or ask for installs that must be
 * refused.
 */
#include "reserve/reserve_install.h"

#include <gtest/gtest.h>

#include <sstream>

#include "rcp/rcp_file.h"
#include "reserve/reserve_expect.h"
#include "support/stage_runner.h"

using namespace zelt2;

namespace {

using fx::hexDiff;
using rx::blankMeasure;
using rx::Bytes;
using rx::mapOf;
using rx::prologue;
using rx::reserveMeasure;
using rx::settingsOf;
using rx::shares;

// Tracks that differ from one another, some with a size field that does
// not match their events; none of them blank.
std::vector<fx::Track> songTracks(int count) {
  std::vector<fx::Track> tracks;
  for (int t = 1; t <= count; ++t) {
    fx::Track tr;
    tr.channel = (t - 1) % 16;
    tr.comment = "track " + std::to_string(t);
    for (int i = 0; i < t % 4 + 1; ++i) tr.events.push_back(fx::note(40 + t, 48, 40 + i));
    tr.events.push_back(fx::measureEnd());
    // Track 5, for example, has two notes and a measure end, so it takes 44 + 12 + 4 = 60 bytes
    // while its size field says 100. A copy that trusted the field would run into the next track.
    if (t % 5 == 0) tr.sizeOverride = 100;
    tracks.push_back(tr);
  }
  return tracks;
}

Bytes songOf(const std::vector<fx::Track>& tracks, const std::string& trailer) {
  fx::SongBuilder b;
  // The count code is set only for 36 tracks; songs of 18 use what the builder writes by default.
  if (tracks.size() == 36) b.trackCountCode(36);
  for (const fx::Track& t : tracks) b.track(t);
  b.trailer(trailer);
  return b.bytes();
}

Bytes reserveTrack(int number, const Bytes& body) {
  // The size covers the whole track: 44 bytes of track header, the body and the four-byte end
  // event. The track header is the eight bytes below plus the 36-character comment.
  std::size_t size = 44 + body.size() + 4;
  Bytes t{static_cast<std::uint8_t>(size & 0xFF),
          static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(number),
          0,
          0,
          0,
          0,
          0};
  const std::string comment = "Voice Reserve Ex. by ZELT2          ";
  EXPECT_EQ(comment.size(), 36u);
  t.insert(t.end(), comment.begin(), comment.end());
  rx::add(t, body);
  rx::add(t, {0xFE, 0xFE, 0xFE, 0xFE});
  return t;
}

struct InstallRun {
  Status status;
  Bytes written;
  std::string console;
  StreamPos inputEnd = 0;
};

InstallRun install(const Bytes& song, int installTrack, int trackCount, const MeasureVoiceMap& map,
                   const ReserveSettings& settings) {
  ReadStream in(std::make_unique<MemorySource>(song, "SONG.RCP"));
  // The stage expects the input at the first track; the header before it is not part of its work.
  in.seek(FirstTrackPosition);
  rx::MemoryOut out;
  std::ostringstream console;
  InstallRun r;
  r.status =
      fx::runStage(reserveInstallJob(installTrack, trackCount, map, settings, console).stages.at(0),
                   in, out.stream(), console);
  // Reading the bytes flushes the stream first, so a failed run also shows what it had written up
  // to then.
  r.written = out.bytes();
  r.console = console.str();
  r.inputEnd = in.position();
  return r;
}

TEST(ReserveInstall, ReplacesOneTrackAndCopiesTheOthers) {
  auto emptyMap = mapOf({}, 0);
  auto spans = mapOf({{1, 0, 20}, {2, 1, 10}, {2, 2, 4}}, 2);
  // The expected bodies come from the rx helpers and not from the body writer, so an error there
  // cannot hide on both sides. In the second one, slots 1 and 2 share a span: channel 2 needs 10,
  // then 4, so slot 2 is blank.
  const Bytes emptyBody0 = rx::cat({prologue(), reserveMeasure(shares({}))});
  const Bytes spansBody1 = rx::cat({prologue(), reserveMeasure(shares({{1, 24}})),
                                    reserveMeasure(shares({{2, 24}})), blankMeasure()});
  struct Case {
    int trackCount;
    int installTrack;
    const MeasureVoiceMap* map;
    int pattern;
    const Bytes* body;
  };
  const Case cases[] = {
      {18, 18, emptyMap.get(), 0, &emptyBody0},  // the last track
      {18, 1, emptyMap.get(), 0, &emptyBody0},   // the first track
      {18, 7, spans.get(), 1, &spansBody1},     {36, 36, spans.get(), 1, &spansBody1},
      {36, 20, emptyMap.get(), 0, &emptyBody0},
  };
  const std::string trailer = "RCFWZELT2 Voice Reserve installed   ";
  for (const Case& c : cases) {
    SCOPED_TRACE("tracks " + std::to_string(c.trackCount) + " install " +
                 std::to_string(c.installTrack) + " pattern " + std::to_string(c.pattern));
    std::vector<fx::Track> tracks = songTracks(c.trackCount);
    Bytes song = songOf(tracks, trailer);
    InstallRun r = install(song, c.installTrack, c.trackCount, *c.map, settingsOf(c.pattern));
    ASSERT_TRUE(r.status.isOk()) << r.status.message();

    Bytes want;
    // The tracks around the install place must come through byte for byte, wrong size fields
    // included.
    for (int t = 1; t <= c.trackCount; ++t) {
      rx::add(want, t == c.installTrack ? reserveTrack(t, *c.body)
                                        : fx::SongBuilder::trackBytes(tracks[t - 1], t));
    }
    EXPECT_EQ(hexDiff(want, r.written), "");
    // There is one dot for each track, the replaced one too.
    EXPECT_EQ(r.console, "Ex.Install " + std::string(c.trackCount, '.') + " ok\n");
    // The input stands at the trailer, which the rewrite copies afterwards.
    EXPECT_EQ(r.inputEnd, song.size() - trailer.size());
  }
}

TEST(ReserveInstall, TrackSizeForAnEmptySong) {
  auto map = mapOf({}, 0);
  Bytes song = songOf(songTracks(18), "");
  InstallRun r = install(song, 18, 18, *map, settingsOf(0));
  ASSERT_TRUE(r.status.isOk());
  // With track 18 replaced and no trailer, the new track is the end of the output: 44 + 140 + 4 =
  // 188 bytes, or 0xBC. A second slot adds a 60-byte message, which makes 248.
  Bytes track(r.written.end() - 188, r.written.end());
  EXPECT_EQ(track[0], 0xBC);
  EXPECT_EQ(track[1], 0x00);
  EXPECT_EQ(track[2], 0x12);
  EXPECT_EQ(reserveTrackSize(*map, settingsOf(0)), 188u);
  map->lastMeasure = 1;
  EXPECT_EQ(reserveTrackSize(*map, settingsOf(0)), 248u);
}

TEST(ReserveInstall, SongEndingInsideATrackIsRefused) {
  auto map = mapOf({{1, 0, 3}}, 0);
  std::vector<fx::Track> tracks = songTracks(18);
  Bytes song = songOf(tracks, "");
  // Where each track starts.
  std::vector<std::size_t> start{FirstTrackPosition};
  for (int t = 1; t <= 18; ++t)
    start.push_back(start.back() + fx::SongBuilder::trackBytes(tracks[t - 1], t).size());
  struct Case {
    int cutInTrack;
    std::size_t into;  // bytes of that track left
    int installTrack;
    int dots;
  };
  // The dots count the tracks finished before the cut was noticed. At the install place the new
  // track is written, and its dot printed, before the old one is skipped. A cut in track 5
  // therefore shows five dots, where a cut in a copied track 3 shows two.
  const Case cases[] = {
      {3, 10, 5, 2},    // inside a header before the install track
      {3, 50, 5, 2},    // inside the events
      {5, 48, 5, 5},    // the old track at the install place
      {18, 44, 5, 17},  // the last track, its end event missing
      {1, 0, 1, 1},     // nothing after the header at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cut in track " + std::to_string(c.cutInTrack));
    // start is indexed from 0 and tracks are counted from 1, hence the minus one.
    Bytes cut = fx::truncated(song, start[c.cutInTrack - 1] + c.into);
    InstallRun r = install(cut, c.installTrack, 18, *map, settingsOf(0));
    EXPECT_EQ(r.status.kind(), StatusKind::Truncated);
    EXPECT_EQ(r.status.message(), "SONG.RCP ends inside track " + std::to_string(c.cutInTrack));
    // The line is still ended after a failure, but without the ok.
    EXPECT_EQ(r.console, "Ex.Install " + std::string(c.dots, '.') + "\n");
  }
}

TEST(ReserveInstall, RefusedBeforeAnythingIsReadOrWritten) {
  Bytes song = songOf(songTracks(18), "");
  struct Case {
    const char* name;
    int lastMeasure;
    int installTrack;
    int pattern;
    StatusKind kind;
  };
  // Slot 1090 is the 1091st, so the first row would need 80 + 65460 + 48 = 65588 bytes, more than
  // the two-byte size field can hold.
  const Case cases[] = {
      {"track too long for its size field", 1090, 3, 0, StatusKind::TooLarge},
      {"pattern 2", 0, 3, 2, StatusKind::Refused},
      {"track 0", 0, 0, 0, StatusKind::Refused},
      {"track above the count", 0, 19, 0, StatusKind::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = mapOf({}, c.lastMeasure);
    InstallRun r = install(song, c.installTrack, 18, *map, settingsOf(c.pattern));
    EXPECT_EQ(r.status.kind(), c.kind);
    // A find at position 0 means that the message starts with this text.
    EXPECT_EQ(r.status.message().rfind("cannot install the reserve into SONG.RCP: ", 0), 0u)
        << r.status.message();
    EXPECT_TRUE(r.written.empty());
    EXPECT_EQ(r.console, "");
    // The input has not moved, so the checks must come before the first track is read.
    EXPECT_EQ(r.inputEnd, FirstTrackPosition);
  }
  // The longest pattern 0 track that fits: 1090 slots, 65528 bytes.
  auto map = mapOf({}, 1089);
  InstallRun r = install(song, 3, 18, *map, settingsOf(0));
  ASSERT_TRUE(r.status.isOk()) << r.status.message();
  EXPECT_EQ(reserveTrackSize(*map, settingsOf(0)), 65528u);
}

}  // namespace
