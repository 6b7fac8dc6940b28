/*
 * Builds the bytes of a whole song file in memory. The free functions pack single events into 6
 * bytes each; the builder collects them per track, and its setters only record values, returning
 * the builder so that calls chain. bytes() then lays out the header and the tracks, in the order
 * track() was called, and leaves the builder unchanged, so it can be extended and asked again.
 */
#pragma once
// Builds RCP3.0 (G36) songs in code:
//
//   auto song = fx::G36Builder().track(0, {fx::g36Note(60, 48, 300)}).bytes();
//
// 6-byte events (command, velocity / p2, step u16, gate / p1 u16); tracks
// get their end event and length; songs are padded with blank tracks up to
// 18 (or 36) tracks.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace fx {

struct G36Event {
  std::uint8_t b[6];
};

// Both 16-bit fields are stored low byte first: g36Note(60, 48, 300) becomes 3C 64 30 00 2C 01.
// Values too large for their field lose the high bits without an error, so a step of 65536 is
// stored as 0.
inline G36Event g36Ev(int command, int p2, int step, int gate) {
  return {{static_cast<std::uint8_t>(command), static_cast<std::uint8_t>(p2),
           static_cast<std::uint8_t>(step & 0xFF), static_cast<std::uint8_t>(step >> 8),
           static_cast<std::uint8_t>(gate & 0xFF), static_cast<std::uint8_t>(gate >> 8)}};
}
inline G36Event g36Note(int key, int step, int gate, int velocity = 100) {
  return g36Ev(key, velocity, step, gate);
}
// Encoded as a note of key 60 with velocity 0 and gate 0.
inline G36Event g36Rest(int step) {
  return g36Ev(0x3C, 0, step, 0);
}
inline G36Event g36MeasureEnd() {
  return g36Ev(0xFD, 0, 0, 0);
}
inline G36Event g36RepeatStart() {
  return g36Ev(0xF9, 0, 0, 0);
}
// The count takes the step field, so this event has no room for a step of its own.
inline G36Event g36RepeatEnd(int count) {
  return g36Ev(0xF8, 0, count, 0);
}
// Same measure: measure number, and the index of its first event (0 is
// the track's first event; stored as 0x30 + index).
inline G36Event g36SameMeasure(int measure, int eventIndex) {
  return g36Ev(0xFC, 0, measure, 0x30 + eventIndex);
}
inline G36Event g36Program(int p, int step = 0) {
  return g36Ev(0xEC, 0, step, p);
}
inline G36Event g36BankProgram(int p, int bank, int step = 0) {
  return g36Ev(0xE2, bank, step, p);
}
inline G36Event g36Control(int number, int value, int step = 0) {
  return g36Ev(0xEB, value, step, number);
}
// An exclusive message (data without F0 and F7, markers allowed): the
// 0x98 event and continuations of 5 bytes each.
inline std::vector<G36Event> g36Exclusive(std::initializer_list<int> data, int step = 0) {
  std::vector<G36Event> out{g36Ev(0x98, 0, step, 0)};
  std::vector<int> bytes(data);
  // Added before the split, so the terminator counts as data: 5 data bytes become 6 and need two
  // continuations.
  bytes.push_back(0xF7);
  for (std::size_t i = 0; i < bytes.size(); i += 5) {
    // Prefilled with F7: the first byte is the continuation's command, and those that the data
    // does not reach stay as padding.
    G36Event e{{0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7}};
    for (std::size_t k = 0; k < 5 && i + k < bytes.size(); ++k)
      e.b[1 + k] = static_cast<std::uint8_t>(bytes[i + k]);
    out.push_back(e);
  }
  return out;
}

class G36Builder {
 public:
  G36Builder& track(int channel, std::vector<G36Event> events, int tickOffset = 0,
                    bool muted = false) {
    tracks_.push_back({channel, std::move(events), tickOffset, muted});
    return *this;
  }
  G36Builder& tracks36() {
    count_ = 36;
    return *this;
  }
  G36Builder& timebase(int t) {
    timebase_ = t;
    return *this;
  }
  G36Builder& beat(int numerator, int denominator) {
    numerator_ = numerator;
    denominator_ = denominator;
    return *this;
  }
  G36Builder& gsd(const std::string& portA, const std::string& portB = "") {
    gsdA_ = portA;
    gsdB_ = portB;
    return *this;
  }
  G36Builder& withoutEndOfLastTrack() {
    cutLast_ = true;
    return *this;
  }

  std::vector<std::uint8_t> bytes() const {
    // Fixed-size header, zero wherever nothing below writes; the tracks are appended after it.
    std::vector<std::uint8_t> out(0xC98, 0);
    const char* magic = "COME ON MUSIC RECOMPOSER RCP3.0";
    std::memcpy(out.data(), magic, 31);
    std::fill(out.begin() + 0x20, out.begin() + 0xA0, ' ');
    out[0x208] = static_cast<std::uint8_t>(count_);
    out[0x20A] = static_cast<std::uint8_t>(timebase_ & 0xFF);
    out[0x20B] = static_cast<std::uint8_t>(timebase_ >> 8);
    out[0x20C] = 120;
    out[0x20E] = static_cast<std::uint8_t>(numerator_);
    out[0x20F] = static_cast<std::uint8_t>(denominator_);
    // Copies at most 16 bytes. A shorter name is followed by zeros; one of 16 or more has no
    // terminating zero.
    std::memcpy(out.data() + 0x298, gsdA_.data(), std::min<std::size_t>(gsdA_.size(), 16));
    std::memcpy(out.data() + 0x2A8, gsdB_.data(), std::min<std::size_t>(gsdB_.size(), 16));
    for (int t = 0; t < count_; ++t) {
      // Positions without a given track get channel 0xFF and no events; tracks given beyond count_
      // are not written.
      const bool real = t < static_cast<int>(tracks_.size());
      const Track none{0xFF, {}, 0, false};
      const Track& tr = real ? tracks_[t] : none;
      const bool last = t + 1 == count_;
      // The 46 header bytes plus 6 per event, end event included: one note gives 46 + 6 * 2 = 58.
      // With cutLast_ the last track still counts its end event, so it claims 6 bytes more than
      // the file holds.
      const std::size_t length = 46 + 6 * (tr.events.size() + 1);
      std::uint8_t h[46];
      std::memset(h, ' ', sizeof h);
      for (int i = 0; i < 4; ++i) h[i] = static_cast<std::uint8_t>(length >> (8 * i));
      h[4] = static_cast<std::uint8_t>(t + 1);
      h[5] = 0;
      h[6] = static_cast<std::uint8_t>(tr.channel);
      h[7] = 0;
      h[8] = static_cast<std::uint8_t>(tr.tickOffset);
      h[9] = tr.muted ? 1 : 0;
      out.insert(out.end(), h, h + 46);
      for (const G36Event& e : tr.events) out.insert(out.end(), e.b, e.b + 6);
      if (!(last && cutLast_)) out.insert(out.end(), {0xFE, 0xFE, 0xFE, 0x00, 0xFE, 0x00});
    }
    return out;
  }

 private:
  struct Track {
    int channel;
    std::vector<G36Event> events;
    int tickOffset;
    bool muted;
  };
  std::vector<Track> tracks_;
  int count_ = 18;
  int timebase_ = 48;
  int numerator_ = 4;
  int denominator_ = 4;
  std::string gsdA_;
  std::string gsdB_;
  bool cutLast_ = false;
};

}  // namespace fx
