#pragma once
// Builds RCP songs in code, so that each test shows the shape of its song:
//
//   auto song = SongBuilder()
//                   .track(0, {note(60, 48, 96), measureEnd()})
//                   .bytes();
//
// Tracks get their end event and size field unless told otherwise; songs are
// padded with blank tracks up to their track count (18, or 36 when the
// track count code is 36).

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fx {

using Bytes = std::vector<std::uint8_t>;

struct Event {
  std::uint8_t b[4];
};

inline Event ev(int c, int s = 0, int g = 0, int v = 0) {
  return {{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(g),
           static_cast<std::uint8_t>(v)}};
}
inline Event note(int key, int step, int gate, int velocity = 100) {
  return ev(key, step, gate, velocity);
}
inline Event rest(int step) {
  return ev(0x3C, step, 0, 0);
}
inline Event measureEnd() {
  return ev(0xFD);
}
inline Event repeatStart() {
  return ev(0xF9);
}
inline Event repeatEnd(int count) {
  return ev(0xF8, count);
}
// Same-measure reference; the offset field is only read by the cutoff
// conversion, which recomputes it.
inline Event sameMeasure(int measure, int offset = 44) {
  return ev(0xFC, measure & 0xFF, ((measure >> 8) & 3) | (offset & 0xFC), (offset >> 8) & 0xFF);
}
inline Event trackEnd() {
  return ev(0xFE, 0xFE, 0xFE, 0xFE);
}
inline Event program(int p, int step = 0) {
  return ev(0xEC, step, p, 0);
}
inline Event bankProgram(int p, int bank, int step = 0) {
  return ev(0xE2, step, p, bank);
}
inline Event control(int controller, int value, int step = 0) {
  return ev(0xEB, step, controller, value);
}
inline Event rolandBase(int middle, int step = 0) {
  return ev(0xDD, step, 0x40, middle);
}
inline Event rolandParam(int low, int value, int step = 0) {
  return ev(0xDE, step, low, value);
}

// One exclusive message as stored in a track: the 0x98 event with its two
// values, then continuation events carrying two message bytes each. data is
// the message without the leading F0 and without the closing F7.
inline std::vector<Event> exclusive(std::initializer_list<int> data, int value1 = 0, int value2 = 0,
                                    int step = 0) {
  std::vector<Event> out{ev(0x98, step, value1, value2)};
  std::vector<int> bytes(data);
  bytes.push_back(0xF7);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    int a = bytes[i];
    int b = i + 1 < bytes.size() ? bytes[i + 1] : 0xF7;
    out.push_back(ev(0xF7, 0, a, b));
  }
  return out;
}

struct Track {
  int channel = 0;
  std::vector<Event> events;
  int startTick = 0;
  std::string comment;
  int sizeOverride = -1;  // -1: the real size
  bool withEnd = true;
  int trackNumber = -1;  // -1: its place
};

class SongBuilder {
 public:
  SongBuilder& title(const std::string& t) {
    title_ = t;
    return *this;
  }
  SongBuilder& memoLine(const std::string& line) {
    memo_ = line;
    return *this;
  }
  SongBuilder& trackCountCode(int code) {
    trackCountCode_ = code;
    return *this;
  }
  SongBuilder& magic(const std::string& m) {
    magic_ = m;
    return *this;
  }
  SongBuilder& headerByte(std::size_t offset, std::uint8_t value) {
    pokes_.push_back({offset, value});
    return *this;
  }
  SongBuilder& track(int channel, std::vector<Event> events, int startTick = 0) {
    Track t;
    t.channel = channel;
    t.events = std::move(events);
    t.startTick = startTick;
    tracks_.push_back(std::move(t));
    return *this;
  }
  SongBuilder& track(Track t) {
    tracks_.push_back(std::move(t));
    return *this;
  }
  SongBuilder& blankTrack(int channel = 0xFF) { return track(channel, {}); }
  SongBuilder& trailer(const std::string& t) {
    trailer_.insert(trailer_.end(), t.begin(), t.end());
    return *this;
  }
  SongBuilder& pad(bool on) {
    pad_ = on;
    return *this;
  }

  int trackCount() const { return trackCountCode_ == 36 ? 36 : 18; }

  Bytes header() const {
    Bytes h(1414, 0);
    std::memcpy(h.data(), magic_.data(), std::min<std::size_t>(magic_.size(), 12));
    std::fill(h.begin() + 0x20, h.begin() + 0x60, ' ');
    std::memcpy(h.data() + 0x20, title_.data(), std::min<std::size_t>(title_.size(), 64));
    std::fill(h.begin() + 0x60, h.begin() + 0x1E6, ' ');
    std::memcpy(h.data() + 0x194, memo_.data(), std::min<std::size_t>(memo_.size(), 28));
    h[0x1E6] = static_cast<std::uint8_t>(trackCountCode_);
    // The song's own fields as an editor writes them: 48 ticks per quarter
    // note, tempo 120, 4/4, no key, no play bias.
    h[0x1C0] = 48;
    h[0x1C1] = 120;
    h[0x1C2] = 4;
    h[0x1C3] = 4;
    h[0x1C4] = 0;
    h[0x1C5] = 0;
    h[0x1E7] = 0;
    for (auto [offset, value] : pokes_) h[offset] = value;
    return h;
  }

  static Bytes trackBytes(const Track& t, int place) {
    Bytes out(44, 0);
    out[2] = static_cast<std::uint8_t>(t.trackNumber >= 0 ? t.trackNumber : place);
    out[4] = static_cast<std::uint8_t>(t.channel);
    out[7] = static_cast<std::uint8_t>(t.startTick);
    std::fill(out.begin() + 8, out.end(), ' ');
    std::memcpy(out.data() + 8, t.comment.data(), std::min<std::size_t>(t.comment.size(), 36));
    for (const Event& e : t.events) out.insert(out.end(), e.b, e.b + 4);
    if (t.withEnd) out.insert(out.end(), {0xFE, 0xFE, 0xFE, 0xFE});
    std::size_t size = t.sizeOverride >= 0 ? static_cast<std::size_t>(t.sizeOverride) : out.size();
    out[0] = static_cast<std::uint8_t>(size & 0xFF);
    out[1] = static_cast<std::uint8_t>((size >> 8) & 0xFF);
    return out;
  }

  Bytes bytes() const {
    Bytes out = header();
    int place = 1;
    for (const Track& t : tracks_) {
      Bytes tb = trackBytes(t, place++);
      out.insert(out.end(), tb.begin(), tb.end());
    }
    if (pad_) {
      for (; place <= trackCount(); ++place) {
        Track blank;
        blank.channel = 0xFF;
        Bytes tb = trackBytes(blank, place);
        out.insert(out.end(), tb.begin(), tb.end());
      }
    }
    out.insert(out.end(), trailer_.begin(), trailer_.end());
    return out;
  }

 private:
  std::string magic_ = "RCM-PC98V2.0";
  std::string title_ = "TEST SONG";
  std::string memo_;
  int trackCountCode_ = 18;
  std::vector<std::pair<std::size_t, std::uint8_t>> pokes_;
  std::vector<Track> tracks_;
  Bytes trailer_;
  bool pad_ = true;
};

// Concatenates event lists: cat({note(...)}, exclusive({...}), {measureEnd()}).
inline std::vector<Event> cat(std::initializer_list<std::vector<Event>> parts) {
  std::vector<Event> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes truncated(Bytes b, std::size_t n) {
  if (n < b.size()) b.resize(n);
  return b;
}
inline Bytes poked(Bytes b, std::size_t offset, std::uint8_t value) {
  b.at(offset) = value;
  return b;
}

inline void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
inline Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// "offset: old -> new" for every differing byte (at most 32 lines), and the
// sizes when they differ; empty when the two are equal.
inline std::string hexDiff(const Bytes& want, const Bytes& got) {
  std::ostringstream s;
  int lines = 0;
  std::size_t n = std::min(want.size(), got.size());
  for (std::size_t i = 0; i < n && lines < 32; ++i) {
    if (want[i] != got[i]) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%06zx: want %02x got %02x\n", i, want[i], got[i]);
      s << buf;
      ++lines;
    }
  }
  if (want.size() != got.size()) s << "size: want " << want.size() << " got " << got.size() << "\n";
  return s.str();
}

}  // namespace fx
