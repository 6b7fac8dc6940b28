/*
 * Turns scan results into nlohmann::json values: the settings of a run, the record of one song and
 * the totals over the songs. settingsOf writes the settings keys for both the run and a song, so
 * the two stay alike, and songJson adds the slots, channels, capacities and findings, then the
 * map, sounding and advice parts where they apply. ScanSummary::add has to see each song before
 * summaryJson reads the totals. A value that does not exist is mostly written as null, so that 0
 * stays a real figure.
 */
#include "scan/scan_json.h"

#include "count/rhythm_parts.h"
#include "scan/scan_json_keys.h"
#include "scan/scan_version.h"

namespace zelt2 {

namespace {

using nlohmann::json;

// Slots count from 0, so slot 0 is a real slot and only a negative number means there is none.
json slotOrNull(int slot) {
  return slot < 0 ? json(nullptr) : json(slot);
}

// Starting from json::array() makes an empty list come out as []; a default json would stay null.
json channelList(const std::vector<int>& channels) {
  json list = json::array();
  for (int c : channels) list.push_back(c);
  return list;
}

// Keys shared by the document's settings and a song's.
json settingsOf(const RunSettings& s, const ScanOptions& options) {
  json capacities = json::array();
  for (int c : options.capacities) capacities.push_back(c);
  std::vector<int> mute;
  // muteSet is indexed from 0 while the output numbers channels from 1: muteSet[9] is written as
  // 10.
  for (int c = 0; c < ChannelCount; ++c) {
    if (s.muteSet[c]) mute.push_back(c + 1);
  }
  json priority = json::array();
  // An entry at or past ChannelCount names no channel. It becomes null instead of being dropped,
  // so the later entries keep their rank in the order.
  for (std::uint8_t entry : s.priorityOrder) {
    priority.push_back(entry < ChannelCount ? json(entry + 1) : json(nullptr));
  }
  json out{{key::Capacities, capacities},
           {key::Interval, s.interval},
           {key::Mute, channelList(mute)},
           {key::Priority, priority},
           {key::FirstTrackOnly, !s.allTracksPerChannel},
           {key::VoiceTable, voiceTableKey(options)},
           // A module's table knows every tone it has.
           {key::UnknownVoices, options.tones ? json(nullptr) : json(s.unknownProgramVoices)},
           {key::AutoSetup, s.autoSetup},
           {key::ReservePattern, s.reservePattern == 0 || s.reservePattern == 1
                                     ? json(static_cast<int>(s.reservePattern))
                                     : json(nullptr)}};
  // --model sounding says so; the classic settings stay as they were.
  if (options.model == CountModel::Sounding) {
    out[key::Model] = countModelName(options.model);
    out[key::Steal] = stealPolicyName(options.steal);
  }
  return out;
}

// --advise: the plan per section, the held-note cuts per way to reserve,
// the sentences; numbers 0-based.
json adviceJson(const SongResult::Advice& advice) {
  json plan = json::array();
  for (const PlannedSection& section : advice.plan) {
    plan.push_back({{key::FromSlot, section.slot}, {key::Parts, section.voices}});
  }
  const ReserveComparison& c = advice.cuts;
  // Own is null when the song sends no reserve of its own, which keeps it apart from 0, a reserve
  // that was counted and cut no held note.
  json cuts = {{key::NoReserve, c.none.held},
               {key::Own, advice.sendsOwn ? json(c.own.held) : json(nullptr)},
               {key::Pattern0, c.pattern0.held},
               {key::Pattern1, c.pattern1.held},
               {key::Plan, c.plan.held}};
  json sentences = json::array();
  for (const SlotAdvice& a : advice.sentences) {
    sentences.push_back({{key::Slot, a.slot}, {key::Part, a.part}, {key::Text, a.sentence}});
  }
  return {{key::Plan, std::move(plan)},
          {key::Cuts, std::move(cuts)},
          {key::Sentences, std::move(sentences)},
          {key::SecondPort, advice.secondPort}};
}

// The sounding model's count: peak, cuts per part, with --map the slots.
json soundingJson(const SongResult& song, const ScanOptions& options) {
  // Dereferenced without a check: call this only when song.sounding is set, as songJson does.
  const SongResult::Sounding& m = *song.sounding;
  const auto parts = static_cast<std::size_t>(song.parts);
  json cuts = json::array();
  // Bounded by both the song's parts and the entries present, so a 16-part song gets at most 16
  // rows even if more are stored.
  for (std::size_t p = 0; p < parts && p < m.cuts.size(); ++p) {
    const PartCuts& c = m.cuts[p];
    cuts.push_back(json{
        {key::Held, c.held}, {key::Tails, c.tails}, {key::FirstSlot, slotOrNull(c.firstSlot)}});
  }
  json out{{key::Peak, json{{key::Slot, m.peakSlot}, {key::Voices, m.peakVoices}}},
           {key::Cuts, cuts}};
  // One row per slot can grow large, so the slots are written only when the map is asked for; the
  // peak and the cuts are there either way.
  if (options.map) {
    json slots = json::array();
    for (const SlotCount& c : m.slots) {
      json row = json::array();
      for (std::size_t p = 0; p < parts && p < c.parts.size(); ++p) row.push_back(c.parts[p]);
      slots.push_back(json{{key::Total, c.total},
                           {key::Parts, std::move(row)},
                           {key::Held, c.held},
                           {key::Tails, c.tails}});
    }
    out[key::Map] = std::move(slots);
  }
  return out;
}

json map16(const std::vector<std::array<std::int8_t, 16>>& rows) {
  json out = json::array();
  for (const auto& row : rows) {
    json r = json::array();
    for (std::int8_t v : row) r.push_back(static_cast<int>(v));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

// A refused song raises only refused, so songs and over speak of the songs that were read.
void ScanSummary::add(const SongResult& song) {
  if (!song.ok()) {
    ++refused;
    return;
  }
  ++songs;
  // Grows to the longest list seen and never shrinks; new places start at 0.
  if (over.size() < song.over.size()) over.resize(song.over.size(), 0);
  for (std::size_t i = 0; i < song.over.size(); ++i) {
    // Counts songs, not slots: with 5 slots over the first capacity and 0 over the second, over[0]
    // goes up by 1 and over[1] stays.
    if (song.over[i].slots > 0) ++over[i];
  }
}

// Gives 1-based channels from flags that must already be in channel order. The flags of the
// settings pass through toChannelOrder first; song.rhythmByChannel is handed in as it is.
std::vector<int> rhythmChannels(const RhythmPartFlags& flags) {
  std::vector<int> out;
  for (int c = 0; c < ChannelCount; ++c) {
    if (flags[c] != 0) out.push_back(c + 1);
  }
  return out;
}

json settingsJson(const ScanOptions& options) {
  RunSettings s = baseRunSettings(options);
  json out = settingsOf(s, options);
  // The command line's rhythm channels, before any song's own settings.
  RhythmPartFlags flags = s.rhythmPartFlags;
  // Reorders the local copy, so the settings keep their own order.
  toChannelOrder(flags);
  out[key::Rhythm] = channelList(rhythmChannels(flags));
  return out;
}

json songSettingsJson(const SongResult& song, const ScanOptions& options) {
  json out = settingsOf(song.settings, options);
  // The rhythm channels the settings and the memo name; the song's own GS
  // settings come on top in "rhythmChannels".
  RhythmPartFlags flags = song.settings.rhythmPartFlags;
  toChannelOrder(flags);
  out[key::Rhythm] = channelList(rhythmChannels(flags));
  out[key::AutoSetupApplied] = song.autoSetupApplied;
  return out;
}

json songJson(const SongResult& song, const ScanOptions& options) {
  json out{{key::Path, song.path},
           {key::Title, song.title},
           {key::Status, statusText(song)},
           {key::Bytes, song.bytes}};
  // A refused song gets null figures and an empty findings list and ends here; the settings, slots
  // and channels are left out.
  if (!song.ok()) {
    out[key::Tracks] = nullptr;
    out[key::LastMeasure] = nullptr;
    out[key::Findings] = json::array();
    return out;
  }
  out[key::Format] = song.format;
  out[key::Parts] = song.parts;
  out[key::Tracks] = song.tracks;
  out[key::LastMeasure] = song.lastMeasure;
  json slots{{key::Kind, slotKindName(song.slotKind)}};
  if (song.slotKind == SlotKind::Fixed) slots[key::Width] = song.settings.interval;
  if (options.map) {
    // Without stored starts the slots are evenly spaced and computed here. lastMeasure is the
    // index of the last slot, hence the <=: lastMeasure 3 with interval 192 gives 0, 192, 384,
    // 576.
    if (song.slotStarts.empty()) {
      std::vector<std::uint32_t> starts;
      for (int s = 0; s <= song.lastMeasure; ++s) {
        starts.push_back(static_cast<std::uint32_t>(s * song.settings.interval));
      }
      slots[key::Start] = starts;
    } else {
      slots[key::Start] = song.slotStarts;
    }
    // Slots that are not of a fixed width also name their measure, and beat slots the beat as
    // well.
    if (song.slotKind != SlotKind::Fixed) slots[key::Measure] = song.slotMeasures;
    if (song.slotKind == SlotKind::Beat) slots[key::Beat] = song.slotBeats;
  }
  out[key::Slots] = slots;
  out[key::Settings] = songSettingsJson(song, options);
  out[key::RhythmChannels] = channelList(rhythmChannels(song.rhythmByChannel));
  json channels = json::array();
  // Runs to song.parts, so a 32-part song lists channels 1 to 32; song.channels must hold that
  // many entries.
  for (int c = 0; c < song.parts; ++c) {
    channels.push_back(json{{key::Channel, c + 1},
                            {key::Peak, song.channels[c].peak},
                            {key::Slot, slotOrNull(song.channels[c].slot)}});
  }
  out[key::Channels] = channels;
  out[key::Peak] = json{{key::Slot, song.peakSlot}, {key::Sum, song.peakSum}};
  json over = json::array();
  for (const CapacityOver& o : song.over) {
    over.push_back(json{
        {key::Capacity, o.capacity}, {key::Slots, o.slots}, {key::First, slotOrNull(o.first)}});
  }
  out[key::Over] = over;
  json findings = json::array();
  for (const Finding& f : song.findings) {
    json j{{key::Kind, f.kind},
           {key::Track, f.track < 0 ? json(nullptr) : json(f.track)},
           {key::Slot, slotOrNull(f.slot)},
           {key::Text, f.text}};
    // The channel is written as stored, with no 1 added; a negative one means the finding belongs
    // to no channel.
    j[key::Channel] = f.channel < 0 ? json(nullptr) : json(f.channel);
    findings.push_back(std::move(j));
  }
  out[key::Findings] = findings;
  if (options.map) {
    // The 32-wide rows are used only when the song has 32 parts and they were filled; otherwise
    // the 16-wide map is written under the same key.
    if (song.parts == 32 && !song.wideMap.empty()) {
      json rows = json::array();
      for (const auto& row : song.wideMap) {
        json r = json::array();
        for (std::int8_t v : row) r.push_back(static_cast<int>(v));
        rows.push_back(std::move(r));
      }
      out[key::Map] = rows;
    } else {
      out[key::Map] = map16(song.map);
    }
    out[key::Sums] = song.sums;
    if (!song.reserve.empty()) {
      out[key::Reserve] = map16(song.reserve);
      out[key::ReserveStarts] = song.reserveStarts;
    }
  }
  // These two keys are absent, not null, when the song has no such result.
  if (song.sounding) out[key::Sounding] = soundingJson(song, options);
  if (song.advice) out[key::Advice] = adviceJson(*song.advice);
  return out;
}

json summaryJson(const ScanSummary& summary, const ScanOptions& options) {
  json over = json::array();
  // Walks the capacities asked for, not summary.over, so each gets an entry even when no song was
  // read: 24 and 32 then both show 0. The pairing is by index, so song.over must follow the order
  // of options.capacities.
  for (std::size_t i = 0; i < options.capacities.size(); ++i) {
    over.push_back(json{{key::Capacity, options.capacities[i]},
                        {key::Songs, i < summary.over.size() ? summary.over[i] : 0}});
  }
  return json{{key::Songs, summary.songs}, {key::Over, over}, {key::Refused, summary.refused}};
}

}  // namespace zelt2
