#pragma once
// Builds Standard MIDI Files in code, so that each test shows the shape of
// its song:
//
//   auto song = fx::SmfBuilder()
//                   .track(fx::SmfTrack().note(0, 0, 60, 48).control(96, 0, 64, 127))
//                   .bytes();
//
// Events are given at absolute ticks (any order; ties keep the order they
// were given) and written with delta times. Tracks get their end-of-track
// event unless told otherwise; running status is used when asked.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fx {

using Bytes = std::vector<std::uint8_t>;

inline void putVarLength(Bytes& out, std::uint32_t v) {
  std::uint8_t tmp[5];
  int n = 0;
  do {
    tmp[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0 && n < 5);
  for (int i = n - 1; i >= 0; --i)
    out.push_back(static_cast<std::uint8_t>(tmp[i] | (i ? 0x80 : 0)));
}
inline void putU32Be(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void putU16Be(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

class SmfTrack {
 public:
  struct Event {
    std::uint32_t tick;
    Bytes bytes;  // status (or F0 / F7 / FF type) and data, as written after the delta
  };

  SmfTrack& channel(std::uint32_t tick, int status, int data1, int data2 = -1) {
    Bytes b{static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1)};
    if (data2 >= 0) b.push_back(static_cast<std::uint8_t>(data2));
    return add(tick, std::move(b));
  }
  SmfTrack& noteOn(std::uint32_t tick, int ch, int key, int velocity = 100) {
    return channel(tick, 0x90 | ch, key, velocity);
  }
  // A note-off as a note-on of velocity 0 (the usual form) or as 8n.
  SmfTrack& noteOff(std::uint32_t tick, int ch, int key, bool as8n = false) {
    return as8n ? channel(tick, 0x80 | ch, key, 64) : channel(tick, 0x90 | ch, key, 0);
  }
  SmfTrack& note(std::uint32_t tick, int ch, int key, std::uint32_t length, int velocity = 100) {
    noteOn(tick, ch, key, velocity);
    return noteOff(tick + length, ch, key);
  }
  SmfTrack& control(std::uint32_t tick, int ch, int number, int value) {
    return channel(tick, 0xB0 | ch, number, value);
  }
  SmfTrack& program(std::uint32_t tick, int ch, int p) { return channel(tick, 0xC0 | ch, p); }
  // An exclusive message: data from after F0, F7 included if wanted.
  SmfTrack& exclusive(std::uint32_t tick, std::initializer_list<int> data) {
    Bytes b{0xF0};
    Bytes body;
    for (int d : data) body.push_back(static_cast<std::uint8_t>(d));
    putVarLength(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return add(tick, std::move(b));
  }
  // A GS data set F0 41 10 42 12 address data checksum F7.
  SmfTrack& gs(std::uint32_t tick, int high, int middle, int low, int value) {
    const int sum = high + middle + low + value;
    return exclusive(
        tick, {0x41, 0x10, 0x42, 0x12, high, middle, low, value, (128 - sum % 128) % 128, 0xF7});
  }
  SmfTrack& meta(std::uint32_t tick, int type, Bytes data) {
    Bytes b{0xFF, static_cast<std::uint8_t>(type)};
    putVarLength(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return add(tick, std::move(b));
  }
  SmfTrack& port(std::uint32_t tick, int p) {
    return meta(tick, 0x21, {static_cast<std::uint8_t>(p)});
  }
  SmfTrack& timeSignature(std::uint32_t tick, int numerator, int denominatorPower) {
    return meta(
        tick, 0x58,
        {static_cast<std::uint8_t>(numerator), static_cast<std::uint8_t>(denominatorPower), 24, 8});
  }
  SmfTrack& tempo(std::uint32_t tick, std::uint32_t micros) {
    return meta(tick, 0x51,
                {static_cast<std::uint8_t>(micros >> 16), static_cast<std::uint8_t>(micros >> 8),
                 static_cast<std::uint8_t>(micros)});
  }
  SmfTrack& name(const std::string& n) { return meta(0, 0x03, Bytes(n.begin(), n.end())); }
  // Bytes written as they stand after a delta time (for broken events).
  SmfTrack& raw(std::uint32_t tick, Bytes bytes) { return add(tick, std::move(bytes)); }
  SmfTrack& end(std::uint32_t tick) {
    endTick_ = tick;
    return *this;
  }
  SmfTrack& withoutEnd() {
    withEnd_ = false;
    return *this;
  }
  SmfTrack& runningStatus(bool on = true) {
    running_ = on;
    return *this;
  }

  // The chunk data: events with delta times, the end-of-track event last.
  Bytes data() const {
    std::vector<Event> sorted = events_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    Bytes out;
    std::uint32_t at = 0;
    std::uint8_t last = 0;
    for (const Event& e : sorted) {
      putVarLength(out, e.tick - at);
      at = e.tick;
      const std::uint8_t status = e.bytes.empty() ? 0 : e.bytes[0];
      const bool channelMessage = status >= 0x80 && status < 0xF0;
      if (running_ && channelMessage && status == last) {
        out.insert(out.end(), e.bytes.begin() + 1, e.bytes.end());
      } else {
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
      }
      // Running status is kept across exclusive and meta events, as the
      // files in circulation do.
      if (channelMessage) last = status;
    }
    if (withEnd_) {
      putVarLength(out, endTick_ > at ? endTick_ - at : 0);
      out.insert(out.end(), {0xFF, 0x2F, 0x00});
    }
    return out;
  }

 private:
  SmfTrack& add(std::uint32_t tick, Bytes b) {
    events_.push_back({tick, std::move(b)});
    return *this;
  }
  std::vector<Event> events_;
  std::uint32_t endTick_ = 0;
  bool withEnd_ = true;
  bool running_ = false;
};

class SmfBuilder {
 public:
  SmfBuilder& format(int f) {
    format_ = f;
    return *this;
  }
  SmfBuilder& division(int d) {
    division_ = d;
    return *this;
  }
  // The track count the header announces (default: the tracks given).
  SmfBuilder& announce(int n) {
    announced_ = n;
    return *this;
  }
  SmfBuilder& track(const SmfTrack& t) {
    tracks_.push_back(t.data());
    return *this;
  }
  // A track chunk whose length field says length instead.
  SmfBuilder& trackWithLength(const SmfTrack& t, std::uint32_t length) {
    tracks_.push_back(t.data());
    lengths_.resize(tracks_.size(), -1);
    lengths_.back() = static_cast<long long>(length);
    return *this;
  }
  SmfBuilder& chunk(const std::string& type, Bytes data) {
    extra_.push_back({tracks_.size(), type, std::move(data)});
    return *this;
  }

  Bytes bytes() const {
    Bytes out{'M', 'T', 'h', 'd'};
    putU32Be(out, 6);
    putU16Be(out, static_cast<std::uint16_t>(format_));
    putU16Be(out, static_cast<std::uint16_t>(announced_ >= 0 ? announced_
                                                             : static_cast<int>(tracks_.size())));
    putU16Be(out, static_cast<std::uint16_t>(division_));
    for (std::size_t i = 0; i <= tracks_.size(); ++i) {
      for (const Extra& x : extra_) {
        if (x.before != i) continue;
        out.insert(out.end(), x.type.begin(), x.type.end());
        putU32Be(out, static_cast<std::uint32_t>(x.data.size()));
        out.insert(out.end(), x.data.begin(), x.data.end());
      }
      if (i == tracks_.size()) break;
      out.insert(out.end(), {'M', 'T', 'r', 'k'});
      const long long length = i < lengths_.size() ? lengths_[i] : -1;
      putU32Be(out, static_cast<std::uint32_t>(
                        length >= 0 ? length : static_cast<long long>(tracks_[i].size())));
      out.insert(out.end(), tracks_[i].begin(), tracks_[i].end());
    }
    return out;
  }

 private:
  struct Extra {
    std::size_t before;
    std::string type;
    Bytes data;
  };
  int format_ = 1;
  int division_ = 48;
  int announced_ = -1;
  std::vector<Bytes> tracks_;
  std::vector<long long> lengths_;
  std::vector<Extra> extra_;
};

// The SMF bytes wrapped as a RIFF MIDI file.
inline Bytes rmid(const Bytes& smf) {
  auto le32 = [](Bytes& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  Bytes out{'R', 'I', 'F', 'F'};
  const std::uint32_t dataChunk = 8 + static_cast<std::uint32_t>(smf.size() + (smf.size() & 1));
  le32(out, 4 + dataChunk);
  out.insert(out.end(), {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'});
  le32(out, static_cast<std::uint32_t>(smf.size()));
  out.insert(out.end(), smf.begin(), smf.end());
  if (smf.size() & 1) out.push_back(0);
  return out;
}

}  // namespace fx
