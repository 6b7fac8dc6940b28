#pragma once
// The key names of the JSON zelt2-scan writes (docs/zelt2-scan.schema.json),
// each written once: the JSON writer, the pages that read the JSON back and
// the test that holds the schema to them all use these. A key that appears
// in several objects ("slot", "over"...) is one name.
//
// Adding a key: its constant here, its place in the lists below, the
// writer's line, and its entry in the schema (the schema test compares the
// lists with the schema's properties).

#include <array>

namespace zelt2::key {

// The document.
inline constexpr const char* Program = "program";
inline constexpr const char* Version = "version";
inline constexpr const char* Settings = "settings";
inline constexpr const char* Songs = "songs";
inline constexpr const char* Summary = "summary";

// Settings, of the document and of each song.
inline constexpr const char* Capacities = "capacities";
inline constexpr const char* Interval = "interval";
inline constexpr const char* Rhythm = "rhythm";
inline constexpr const char* Mute = "mute";
inline constexpr const char* Priority = "priority";
inline constexpr const char* FirstTrackOnly = "firstTrackOnly";
inline constexpr const char* VoiceTable = "voiceTable";
inline constexpr const char* UnknownVoices = "unknownVoices";
inline constexpr const char* AutoSetup = "autoSetup";
inline constexpr const char* ReservePattern = "reservePattern";
inline constexpr const char* AutoSetupApplied = "autoSetupApplied";
inline constexpr const char* Model = "model";
inline constexpr const char* Steal = "steal";

// A song.
inline constexpr const char* Path = "path";
inline constexpr const char* Title = "title";
inline constexpr const char* Status = "status";
inline constexpr const char* Bytes = "bytes";
inline constexpr const char* Format = "format";
inline constexpr const char* Parts = "parts";
inline constexpr const char* Tracks = "tracks";
inline constexpr const char* LastMeasure = "lastMeasure";
inline constexpr const char* RhythmChannels = "rhythmChannels";
inline constexpr const char* Channels = "channels";
inline constexpr const char* Peak = "peak";
inline constexpr const char* Over = "over";
inline constexpr const char* Findings = "findings";
inline constexpr const char* Map = "map";
inline constexpr const char* Sums = "sums";
inline constexpr const char* Reserve = "reserve";
inline constexpr const char* ReserveStarts = "reserveStarts";
inline constexpr const char* Sounding = "sounding";

// Inside a song's sounding object (--model sounding): the peak (slot,
// voices), the cuts per part (held, tails, firstSlot) and with --map the
// slots (total, parts, held, tails).
inline constexpr const char* Voices = "voices";
inline constexpr const char* Cuts = "cuts";
inline constexpr const char* Held = "held";
inline constexpr const char* Tails = "tails";
inline constexpr const char* FirstSlot = "firstSlot";
inline constexpr const char* Total = "total";

// A song's advice (--advise): the plan's sections (fromSlot, parts), the
// held-note cuts of each way to reserve, the sentences (slot, part, text),
// and whether the second port's parts sound unplanned.
inline constexpr const char* Advice = "advice";
inline constexpr const char* Plan = "plan";
inline constexpr const char* FromSlot = "fromSlot";
inline constexpr const char* NoReserve = "none";
inline constexpr const char* Own = "own";
inline constexpr const char* Pattern0 = "pattern0";
inline constexpr const char* Pattern1 = "pattern1";
inline constexpr const char* Sentences = "sentences";
inline constexpr const char* Part = "part";
inline constexpr const char* SecondPort = "secondPort";

// Inside a song's channels, peak, over and findings, and the summary.
inline constexpr const char* Channel = "channel";
inline constexpr const char* Slot = "slot";
inline constexpr const char* Sum = "sum";
inline constexpr const char* Capacity = "capacity";
inline constexpr const char* Slots = "slots";
inline constexpr const char* First = "first";
inline constexpr const char* Kind = "kind";
inline constexpr const char* Track = "track";
inline constexpr const char* Text = "text";
inline constexpr const char* Refused = "refused";

// A song's slots ("slots"): their kind, width, start ticks, measures, beats.
inline constexpr const char* Width = "width";
inline constexpr const char* Start = "start";
inline constexpr const char* Measure = "measure";
inline constexpr const char* Beat = "beat";

// The keys each object can have.
inline constexpr std::array DocumentKeys{Program, Version, Settings, Songs, Summary};
inline constexpr std::array SettingsKeys{
    Capacities,       Interval,   Rhythm,        Mute,      Priority,
    FirstTrackOnly,   VoiceTable, UnknownVoices, AutoSetup, ReservePattern,
    AutoSetupApplied, Model,      Steal};
inline constexpr std::array SongKeys{
    Path,     Title,       Status,   Bytes,          Format,        Parts,    Slots,
    Tracks,   LastMeasure, Settings, RhythmChannels, Channels,      Peak,     Over,
    Findings, Map,         Sums,     Reserve,        ReserveStarts, Sounding, Advice};
inline constexpr std::array SlotGridKeys{Kind, Width, Start, Measure, Beat};
inline constexpr std::array ChannelKeys{Channel, Peak, Slot};
inline constexpr std::array PeakKeys{Slot, Sum};
inline constexpr std::array OverKeys{Capacity, Slots, First};
inline constexpr std::array FindingKeys{Kind, Track, Slot, Channel, Text};
inline constexpr std::array SummaryKeys{Songs, Over, Refused};
inline constexpr std::array SummaryOverKeys{Capacity, Songs};
inline constexpr std::array SoundingKeys{Peak, Cuts, Map};
inline constexpr std::array SoundingPeakKeys{Slot, Voices};
inline constexpr std::array SoundingCutKeys{Held, Tails, FirstSlot};
inline constexpr std::array SoundingSlotKeys{Total, Parts, Held, Tails};
inline constexpr std::array AdviceKeys{Plan, Cuts, Sentences, SecondPort};
inline constexpr std::array AdvicePlanKeys{FromSlot, Parts};
inline constexpr std::array AdviceCutKeys{NoReserve, Own, Pattern0, Pattern1, Plan};
inline constexpr std::array AdviceSentenceKeys{Slot, Part, Text};

// The tables that only a song's own page shows (--map).
inline constexpr std::array MapKeys{Map, Sums, Reserve, ReserveStarts};

}  // namespace zelt2::key
