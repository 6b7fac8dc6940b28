#include "count/count_engine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "rcp/rcp_file.h"

namespace zelt2 {

namespace {

// Console lines of fixed form, formatted on the stack.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
// The debug lines are printf formats, checked by the attribute above.
void print(std::ostream& out, const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  char line[128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) out.write(line, std::min<int>(n, static_cast<int>(sizeof line) - 1));
}

// The "-DEBUG" line of one walked event: command, step, the two working
// values, the tick, whether the walk is in a referenced measure, whether an
// event was walked since the jump, the measure count and the track.
void printWalkLine(std::ostream& out, const RcpEvent& e, int step, const TrackWalkState& w,
                   int tick) {
  const NavigationState& nav = w.nav;
  print(out, "%2x %2x %2x %2x  %2x S:%2x %2x  M:%2d TR:%2d  \n", e.command, step, w.work1, w.work2,
        static_cast<unsigned>(static_cast<std::uint16_t>(tick)), nav.inJump ? 1 : 0,
        nav.eventSinceJump ? 1 : 0, nav.measureCount, w.trackIndex);
}

// Passes over the events of a track, from any event inside it, up to and
// including its end event. false when the file ends first.
bool passOverEvents(ReadStream& in) {
  RcpEvent e;
  while (readEvent(in, e)) {
    if (isTrackEnd(e)) return true;
  }
  return false;
}

void mapTracks(ReadStream& in, int trackCount, TrackMap& map) {
  map = TrackMap{};
  in.seek(FirstTrackPosition);
  for (int index = 0; index < trackCount && index < static_cast<int>(map.start.size()); ++index) {
    const StreamPos start = in.position();
    TrackHeader header;
    if (!readTrackHeader(in, header)) return;
    map.start[index] = start;
    map.channel[index] = header.channel();
    map.tracks = index + 1;
    if (!passOverEvents(in)) {
      map.lastIsCut = true;
      return;
    }
  }
}

void noteStop(WalkNotes& notes, int track, int channel, int slot, WalkEnd how) {
  if (notes.stopCount < WalkNotes::MaxStops)
    notes.stops[notes.stopCount++] = {track, channel, slot, how};
}

void noteUnknown(WalkNotes& notes, int track, int slot, std::uint8_t bank, std::uint8_t program) {
  for (int i = 0; i < notes.unknownCount; ++i) {
    const WalkNotes::Unknown& u = notes.unknowns[i];
    if (u.track == track && u.bank == bank && u.program == program) return;
  }
  if (notes.unknownCount < WalkNotes::MaxUnknowns) {
    notes.unknowns[notes.unknownCount++] = {track, slot, bank, program};
  }
}

void countChannel(ReadStream& in, int channel, const CountSettings& settings,
                  const VoiceTable& table, CountWork& work, MeasureVoiceMap& map,
                  std::ostream& console) {
  const TrackMap& tracks = work.trackMap;
  for (int index = 0; index < tracks.tracks; ++index) {
    // Channels 16-31 are the same 16 channels on a second output; 0xFF and
    // anything else above them belong to no channel.
    int trackChannel = tracks.channel[index];
    if (trackChannel >= 16) trackChannel -= 16;
    if (trackChannel != channel) continue;
    in.seek(tracks.start[index]);
    TrackHeader header;
    if (!readTrackHeader(in, header)) return;
    work.buffer.clear();
    work.walk = TrackWalkState{};
    // The start tick is a signed byte: 0xF6 starts ten ticks early.
    work.walk.tick = header.startTick();  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
    work.walk.trackStart = in.position();
    work.walk.trackIndex = index;
    map.currentMeasure = 0;
    WalkEnd end = walkTrack(in, channel, settings, table, work, map, console);
    // A walk cut short by a loop that passes no time (or far too little)
    // would otherwise leave a silently short count.
    if (end == WalkEnd::Stalled) print(console, "Loop stop  %d ch\n", channel + 1);
    if (end == WalkEnd::Stalled || end == WalkEnd::Limit) {
      noteStop(work.notes, index, channel, map.currentMeasure, end);
    }
    if (settings.debug) print(console, "Meas : %d\n", map.currentMeasure);
    if (end == WalkEnd::FileEnded) return;
    if (!settings.allTracksPerChannel) return;
  }
}

}  // namespace

WalkEnd walkTrack(ReadStream& in, int channel, const CountSettings& settings,
                  const VoiceTable& table, CountWork& work, MeasureVoiceMap& map,
                  std::ostream& console) {
  TrackWalkState& w = work.walk;
  NavigationState& nav = w.nav;
  TickBuffer& buffer = work.buffer;
  std::ostream* debug = settings.debug ? &console : nullptr;
  const bool rhythm = settings.rhythm[channel] != 0;
  const int interval = std::clamp(settings.interval, 1, MaxInterval);
  nav.passChainsAtOnce = !settings.debug;
  // The debug lines show every event, so a walk with them plays no
  // repeated passage from its list.
  const bool playPassages = !settings.debug;
  for (auto& passage : work.passages) passage.start = RepeatPassage::None;
  // The walk's own counters stay in locals: every note writes the tick
  // buffer, and the compiler would otherwise read them again after it.
  int tick = w.tick;
  std::uint32_t eventsWalked = 0;
  // Events walked since time last passed.
  std::uint32_t eventsWithoutTime = 0;
  // The voices of a melodic note follow the bank and program; they are
  // looked up again only when one of them changes.
  std::uint8_t voices = lookupVoices(table, w.bank, w.program, settings.unknownProgramVoices);
  // Whether the bank and program in force are unknown to the table and no
  // sounding note has been counted with them yet (for WalkNotes).
  bool unknownUnmet = false;
  auto programChanged = [&] {
    voices = lookupVoices(table, w.bank, w.program, settings.unknownProgramVoices);
    unknownUnmet = voiceEntry(table, w.bank, w.program) == VoiceUnknown;
  };
  auto end = [&](WalkEnd how) {
    w.tick = static_cast<std::int16_t>(tick);
    return how;
  };
  // The partial slot closes as at a track end.
  auto stop = [&](WalkEnd how) {
    closeInterval(buffer, map, interval, channel, true, debug);
    return end(how);
  };
  // The slots that the tick has passed close; true when the measure limit
  // is reached. The limit is checked at every close, so that a short
  // interval never lets one event close slots at or beyond MeasureLimit.
  auto closeSlots = [&] {
    while (tick >= interval && map.currentMeasure < MeasureLimit) {
      closeInterval(buffer, map, interval, channel, false, debug);
      tick = static_cast<std::int16_t>(tick - interval);
    }
    return map.currentMeasure >= MeasureLimit;
  };
  // Plays the passes of the innermost repeat still to come from the list of
  // its passage where that is playable, and goes on with the rest as the
  // navigation does; true when the measure limit is reached.
  auto playPasses = [&](int passes) {
    RepeatPassage& p = work.passages[nav.repeatDepth];
    const StreamPos start = nav.levels[nav.repeatDepth].start;
    const StreamPos repeatEnd = in.position() - EventSize;
    if (p.start != start || p.end != repeatEnd || p.voices != voices || p.program != w.program) {
      readPassage(in, start, repeatEnd, nav.repeatDepth, rhythm, voices, w.program, work.lookAhead,
                  p);
    }
    PassagePlay play{tick, eventsWalked, eventsWithoutTime};
    const PlayResult played = playPassage(p, passes, play, nav, buffer, map, interval, channel);
    tick = play.tick;
    eventsWalked = play.eventsWalked;
    eventsWithoutTime = play.eventsWithoutTime;
    if (played.limit) return true;
    resumeRepeat(in, nav, played.passesLeft);
    return false;
  };

  for (;;) {
    RcpEvent e;
    if (!readEvent(in, e)) {
      // The file ends here, or inside this event: the walk ends, except
      // that a track end event cut short still ends the track.
      const StreamPos fileEnd = in.position();
      in.seek(fileEnd - (fileEnd - w.trackStart) % EventSize);
      const bool cutTrackEnd = in.get() == cmd::TrackEnd;
      in.seek(fileEnd);
      if (!cutTrackEnd) return stop(WalkEnd::FileEnded);
      e = {cmd::TrackEnd, 0, 0, 0};
    }
    const int code = e.command;
    int step = 0;
    // Whether this event counts as walked for the navigation.
    bool walked = true;
    // Passes of a repeat that the walk plays on its own after this event.
    int passes = 0;
    if (isNote(e)) {
      step = e.step;
      if (rhythm) {
        addRhythmNote(e, tick, w.program, buffer);
        w.work1 = e.velocity;
      } else {
        if (unknownUnmet && e.gate != 0 && e.velocity != 0) {
          noteUnknown(work.notes, w.trackIndex, map.currentMeasure, w.bank, w.program);
          unknownUnmet = false;
        }
        addMelodicNote(in, e, tick, voices, buffer, work.lookAhead);
      }
    } else if (takesTime(e)) {
      step = e.step;
      switch (code) {
        case cmd::BankProgram:
          w.program = e.gate;
          w.bank = e.velocity;
          programChanged();
          break;
        case cmd::Program:
          w.program = e.gate;
          programChanged();
          break;
        case cmd::Control:
          w.work1 = e.gate;
          w.work2 = e.velocity;
          if (e.gate == 0) {
            w.bank = e.velocity;
            programChanged();
          }
          break;
        default:
          break;
      }
    } else {
      switch (code) {
        case cmd::MeasureEnd:
        case cmd::SameMeasure:
        case cmd::RepeatStart:
        case cmd::RepeatEnd: {
          if (code == cmd::RepeatEnd && playPassages) {
            passes = passesAfterRepeatEnd(nav, e);
            if (passes > 0) break;
          }
          JumpTarget target;
          if (navigateEvent(in, e, nav, w.trackStart, &target) == NavResult::FileEnded) {
            return stop(WalkEnd::FileEnded);
          }
          if (target.started) {
            w.work1 = target.measure;
            w.work2 = target.measure >> 8;
          }
          walked = code == cmd::RepeatStart || code == cmd::RepeatEnd;
          if (nav.linksPassed > 0) {
            // The same-measure events of a chain the navigation passed at
            // once: none takes time, so the walk would have ended at one of
            // them exactly when they take a bound past its limit.
            eventsWithoutTime += nav.linksPassed;
            eventsWalked += nav.linksPassed;
            nav.linksPassed = 0;
          }
          break;
        }
        case 0xF5:
        case cmd::CommentStart:
        case cmd::Continuation:
          break;
        case cmd::TrackEnd:
          closeInterval(buffer, map, interval, channel, true, debug);
          if (debug) printWalkLine(console, e, 0, w, tick);
          // A start tick beyond the first slot leaves time to close when
          // the track ends before any event took time.
          if (closeSlots()) print(console, "Over flow  %d ch\n", channel + 1);
          return end(WalkEnd::TrackEnded);
        default:
          walked = false;
          break;
      }
    }

    if (walked) {
      nav.eventSinceJump = true;
      nav.measureHasEvents = true;
    }
    // A loop in which no time passes (the navigation bounds the known ones;
    // this bounds any other) ends the walk as the track's end would.
    if (step > 0) {
      tick = static_cast<std::int16_t>(tick + step);
      nav.ticksWalked += static_cast<std::uint32_t>(step);
      eventsWithoutTime = 0;
    } else {
      ++eventsWithoutTime;
    }
    if (debug) printWalkLine(console, e, step, w, tick);
    if (eventsWithoutTime > StallEventBudget || ++eventsWalked > WalkEventBudget) {
      return stop(WalkEnd::Stalled);
    }
    if ((tick >= interval && closeSlots()) || (passes > 0 && playPasses(passes))) {
      print(console, "Over flow  %d ch\n", channel + 1);
      return end(WalkEnd::Limit);
    }
  }
}

Status countVoices(ReadStream& in, int trackCount, const CountSettings& settings,
                   const VoiceTable& table, MeasureVoiceMap& map, std::ostream& console,
                   CountWork& work) {
  // Remembered stretches are positions of one file.
  work.lookAhead = LookAheadCache{};
  work.notes = WalkNotes{};
  mapTracks(in, trackCount, work.trackMap);
  console << "DATA CHECK ";
  // A read error is no end of the song: the count stops there.
  if (!in.status()) {
    console << "\n";
    return in.status();
  }
  for (int k = 0; k < ChannelCount; ++k) {
    const int channel = settings.priority[k];
    // An entry that names no channel counts nothing and is not muted.
    const bool named = channel >= 0 && channel < ChannelCount;
    const bool muted = named && settings.mute[channel];
    map.currentMeasure = 0;
    if (named && !muted) countChannel(in, channel, settings, table, work, map, console);
    if (!in.status()) {
      console << "\n";
      return in.status();
    }
    console << (muted ? "P" : ".");
    if (settings.debug) print(console, "--------Ch.%d END----------\n", channel + 1);
  }
  console << " ok\n";
  return Status::ok();
}

Status countVoices(ReadStream& in, int trackCount, const CountSettings& settings,
                   const VoiceTable& table, MeasureVoiceMap& map, std::ostream& console) {
  CountWork work;
  return countVoices(in, trackCount, settings, table, map, console, work);
}

}  // namespace zelt2
