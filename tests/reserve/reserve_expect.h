#pragma once
// Expected reserve bytes, put together event by event from the layout of
// the reserve body, independently of the writers under test.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "count/measure_voice_map.h"
#include "io/byte_stream.h"
#include "reserve/reserve_allocation.h"
#include "reserve/reserve_body.h"
#include "support/song_builder.h"

namespace rx {

using namespace zelt2;

using fx::Bytes;

inline void add(Bytes& b, std::initializer_list<int> bytes) {
  for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
}
inline void add(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

inline Bytes commentLine(const std::string& text) {
  Bytes b;
  for (std::size_t i = 0; i < text.size(); i += 2)
    add(b, {i == 0 ? 0xF6 : 0xF7, 0, text[i], text[i + 1]});
  return b;
}

inline Bytes prologue() {
  Bytes b = commentLine("Voice Reserve Ex.   ");
  add(b, commentLine("        By ZELT II  "));
  return b;
}

// r[n] is the share of MIDI channel n (1..16); r[0] unused.
using Shares = std::array<int, 17>;

inline Shares shares(std::initializer_list<std::pair<int, int>> channelValues) {
  Shares r{};
  for (auto [ch, v] : channelValues) r[ch] = v;
  return r;
}

inline Bytes reserveSequence(const Shares& r, int step) {
  Bytes b;
  add(b, {0x98, step, 0, 0});
  add(b, {0xF7, 0, 0x41, 0x10});
  add(b, {0xF7, 0, 0x42, 0x12});
  add(b, {0xF7, 0, 0x83, 0x40});
  add(b, {0xF7, 0, 0x01, 0x10});
  add(b, {0xF7, 0, r[10], r[1]});
  add(b, {0xF7, 0, r[2], r[3]});
  add(b, {0xF7, 0, r[4], r[5]});
  add(b, {0xF7, 0, r[6], r[7]});
  add(b, {0xF7, 0, r[8], r[9]});
  add(b, {0xF7, 0, r[11], r[12]});
  add(b, {0xF7, 0, r[13], r[14]});
  add(b, {0xF7, 0, r[15], r[16]});
  add(b, {0xF7, 0, 0x84, 0xF7});
  return b;
}

inline Bytes measureEnd() {
  return {0xFD, 0, 0, 0};
}

inline Bytes reserveMeasure(const Shares& r, int step = 0xC0) {
  Bytes b = reserveSequence(r, step);
  add(b, measureEnd());
  return b;
}

inline Bytes blankMeasure(int step = 0xC0) {
  Bytes b{0x3C, static_cast<std::uint8_t>(step), 0, 0};
  add(b, measureEnd());
  return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) add(b, p);
  return b;
}

// A map whose cells are set from (channel 1..16, slot, need) triples.
struct Need {
  int channel;
  int slot;
  int need;
};

inline std::unique_ptr<MeasureVoiceMap> mapOf(const std::vector<Need>& needs, int lastMeasure) {
  auto map = std::make_unique<MeasureVoiceMap>();
  for (const Need& n : needs) {
    map->at(n.channel - 1, n.slot) = static_cast<std::uint8_t>(n.need);
  }
  map->lastMeasure = static_cast<std::uint16_t>(lastMeasure);
  return map;
}

// A WriteStream over memory whose bytes can be read back.
class MemoryOut {
 public:
  explicit MemoryOut(std::string name = "memory") {
    auto sink = std::make_unique<MemorySink>(std::move(name));
    sink_ = sink.get();
    out_ = std::make_unique<WriteStream>(std::move(sink));
  }
  WriteStream& stream() { return *out_; }
  Bytes bytes() {
    out_->flush();
    return sink_->bytes();
  }

 private:
  MemorySink* sink_;
  std::unique_ptr<WriteStream> out_;
};

// "1:11 10:13": the channels with a share, in channel order.
inline std::string render(const ReserveAllocation& a) {
  std::string s;
  for (int c = 0; c < 16; ++c) {
    if (a[c] == 0) continue;
    if (!s.empty()) s += ' ';
    s += std::to_string(c + 1) + ":" + std::to_string(a[c]);
  }
  return s;
}

// The reserve settings of a test: the pattern, and the interval and the
// capacity where they are not the defaults.
inline ReserveSettings settingsOf(int pattern, int interval = 192, int capacity = 24) {
  ReserveSettings s;
  s.pattern = pattern;
  s.interval = interval;
  s.voiceCapacity = capacity;
  return s;
}

}  // namespace rx
