#include "reference/plain_sounding_model.h"

#include <algorithm>
#include <utility>

namespace zelt2::reference {

namespace {

// FluidSynth's overflow weights (its settings synth.overflow.*).
constexpr double PercussionScore = 4000;
constexpr double ReleasedScore = -2000;
constexpr double SustainedScore = -1000;
constexpr double AgeScore = 1000;
constexpr double VolumeScore = 500;
// The engine stops no voice whose score is this or more: one younger than
// about a millisecond (its age term alone passes it), so a voice is never
// stopped in the block it started in, and a new voice finds no room when
// every voice is that young.
constexpr double UnstoppableScore = 999998;

std::int64_t addTime(std::int64_t at, std::int64_t span) {
  return span >= Never - at ? Never : at + span;
}

}  // namespace

PlainSoundingModel::PlainSoundingModel(ModelSettings settings, std::vector<std::int64_t> slotStarts)
    : settings_(std::move(settings)), slotStarts_(std::move(slotStarts)) {
  settings_.slots = std::clamp(settings_.slots, 1, ModelSlots);
  // Ranks: the order of service, the parts not named after the named ones.
  rank_.fill(-1);
  int next = 0;
  for (int part : settings_.priority) {
    if (part >= 0 && part < ModelParts && rank_[part] < 0) rank_[part] = next++;
  }
  for (int& r : rank_) {
    if (r < 0) r = next++;
  }
  result_.slots.emplace_back();
}

int PlainSoundingModel::slotAt(std::int64_t at) const {
  // The last slot whose start is at or before at.
  const auto it = std::upper_bound(slotStarts_.begin(), slotStarts_.end(), at);
  return std::max(0, static_cast<int>(it - slotStarts_.begin()) - 1);
}

void PlainSoundingModel::enter(std::int64_t at) {
  const int slot = std::min(slotAt(at), settings_.slots - 1);
  while (slot_ < slot) {
    ++slot_;
    result_.slots.emplace_back();
    record();
  }
}

void PlainSoundingModel::record() {
  for (int p = 0; p < ModelParts; ++p) recordPart(p);
}

void PlainSoundingModel::recordPart(int part) {
  SlotCount& s = result_.slots[static_cast<std::size_t>(slot_)];
  s.total = static_cast<std::uint16_t>(std::max<int>(s.total, total_));
  const int used = std::min(inUse_[part], 255);
  s.parts[part] = static_cast<std::uint8_t>(std::max<int>(s.parts[part], used));
  if (total_ > result_.peakVoices) {
    result_.peakVoices = total_;
    result_.peakSlot = slot_;
  }
}

void PlainSoundingModel::schedule(const Sounding& n) {
  if (n.ends == Never) return;
  ends_.push(End{n.ends, n.serial});
  // Entries of notes that moved or went stay until their time; when they
  // outnumber the notes, the queue is built again from the notes alone, so
  // that it stays as small as the voices in use. (At one time the ends
  // come out in any order, which changes nothing: an end only removes.)
  if (ends_.size() > 2 * sounding_.size() + 64) {
    std::vector<End> live;
    live.reserve(sounding_.size());
    for (const Sounding& s : sounding_) {
      if (s.ends != Never) live.push_back(End{s.ends, s.serial});
    }
    ends_ = std::priority_queue<End, std::vector<End>, std::greater<>>(std::greater<>(),
                                                                       std::move(live));
  }
}

void PlainSoundingModel::advance(std::int64_t to) {
  while (!ends_.empty() && ends_.top().at <= to) {
    const End e = ends_.top();
    ends_.pop();
    // The notes stay in the order they started: their serials rise.
    const auto it =
        std::lower_bound(sounding_.begin(), sounding_.end(), e.serial,
                         [](const Sounding& n, std::uint64_t serial) { return n.serial < serial; });
    if (it == sounding_.end() || it->serial != e.serial || it->ends != e.at) continue;
    enter(e.at);
    remove(static_cast<std::size_t>(it - sounding_.begin()));
  }
}

int PlainSoundingModel::takeSlot() {
  // The engine takes its first free slot: when it is full, the one that
  // its victim left.
  const auto it = std::find(slotTaken_.begin(), slotTaken_.end(), false);
  const auto slot = static_cast<int>(it - slotTaken_.begin());
  if (it == slotTaken_.end())
    slotTaken_.push_back(true);
  else
    *it = true;
  return slot;
}

void PlainSoundingModel::remove(std::size_t i) {
  const Sounding& n = sounding_[i];
  if (n.slot >= 0 && n.slot < static_cast<int>(slotTaken_.size()))
    slotTaken_[static_cast<std::size_t>(n.slot)] = false;
  inUse_[n.part] -= n.voices;
  total_ -= n.voices;
  // Erased in place, so that the notes stay in the order they started.
  sounding_.erase(sounding_.begin() + static_cast<std::ptrdiff_t>(i));
  hot_.erase(hot_.begin() + static_cast<std::ptrdiff_t>(i));
}

void PlainSoundingModel::cut(std::size_t i) {
  const Sounding& n = sounding_[i];
  const bool held = n.state == State::Held || n.state == State::Pedal;
  SlotCount& s = result_.slots[static_cast<std::size_t>(slot_)];
  PartCuts& c = result_.cuts[n.part];
  if (held) {
    if (s.held == 0) noteScene(n.part);
    ++s.held;
    ++c.held;
  } else {
    ++s.tails;
    ++c.tails;
  }
  if (c.firstSlot < 0) c.firstSlot = slot_;
  remove(i);
}

void PlainSoundingModel::release(Sounding& n, std::int64_t at) {
  n.state = State::Releasing;
  if (n.fixedEnd) return;
  const std::int64_t ends =
      std::min(n.holdEnd, addTime(at, releaseAfter(n.earlyReleaseUs, n.quickReleaseUs, n.releaseUs,
                                                   n.longReleaseUs, at - n.started)));
  if (ends != n.ends) {
    n.ends = std::max(ends, at);
    schedule(n);
  }
}

void PlainSoundingModel::letGo(Sounding& n, std::int64_t at) {
  n.keyDown = false;
  hot_[static_cast<std::size_t>(&n - sounding_.data())] = hotOf(n.part, n.key, false, n.drum);
  if (n.drum) return;  // a one-shot rings on
  if (sustainDown_[n.part]) {
    n.sustained = true;
    n.state = State::Pedal;
  } else if (n.sostenuto) {
    n.state = State::Pedal;
  } else {
    release(n, at);
  }
}

double PlainSoundingModel::engineScore(const Sounding& n, std::int64_t at) const {
  double score = 0;
  if (n.drum) {
    score += PercussionScore;
  } else if (!n.keyDown && n.state == State::Releasing) {
    score += ReleasedScore;
  } else if (!n.keyDown) {
    score += SustainedScore;
  }
  // One sample at 44.1 kHz is the shortest age the engine knows.
  const double ageSeconds = std::max<double>(static_cast<double>(at - n.started), 22.675) / 1e6;
  score += AgeScore / ageSeconds;
  score += VolumeScore / std::max(n.attenuationCb, 0.1);
  return score;
}

std::size_t PlainSoundingModel::victim(std::int64_t at, int newPart, int newVoices) const {
  const std::size_t none = sounding_.size();
  std::size_t best = none;
  switch (settings_.steal) {
    case StealPolicy::Oldest:
      return sounding_.empty() ? none : 0;
    case StealPolicy::ReleasedFirst:
      for (std::size_t i = 0; i < sounding_.size(); ++i) {
        const State s = sounding_[i].state;
        if (s == State::Releasing || s == State::Ringing) return i;
      }
      return sounding_.empty() ? none : 0;
    case StealPolicy::Reserve: {
      // The lowest-priority part over its reserve loses its oldest note; a
      // part within its reserve keeps its voices while another is over. The
      // new note's part counts as over when the note takes it past its own.
      int worst = -1;
      for (std::size_t i = 0; i < sounding_.size(); ++i) {
        const int p = sounding_[i].part;
        const int used = p == newPart ? inUse_[p] + newVoices : inUse_[p];
        if (used <= reserve_[p]) continue;
        if (best == none || rank_[p] > worst) {
          best = i;
          worst = rank_[p];
        }
      }
      return best == none && !sounding_.empty() ? 0 : best;
    }
    case StealPolicy::Engine: {
      // The lowest score loses; of equal scores, the first slot. A voice
      // scoring UnstoppableScore or more is not chosen; none: no room.
      double lowest = 0;
      for (std::size_t i = 0; i < sounding_.size(); ++i) {
        const double score = engineScore(sounding_[i], at);
        if (score >= UnstoppableScore) continue;
        if (best == none || score < lowest ||
            (score == lowest && sounding_[i].slot < sounding_[best].slot)) {
          best = i;
          lowest = score;
        }
      }
      return best;
    }
  }
  return none;
}

void PlainSoundingModel::noteScene(int part) {
  CutScene scene;
  scene.slot = slot_;
  scene.part = part;
  scene.newPart = pending_.part;
  scene.shortBy = std::max(0, total_ + pending_.voices - settings_.capacity);
  scene.capacity = settings_.capacity;
  std::array<std::array<int, ModelParts>, VoiceHolds> perPart{};
  for (const Sounding& n : sounding_) {
    int hold = static_cast<int>(VoiceHold::Ringing);
    switch (n.state) {
      case State::Held:
        hold = static_cast<int>(VoiceHold::Key);
        break;
      case State::Pedal:
        hold = static_cast<int>(VoiceHold::Pedal);
        break;
      case State::Releasing:
        hold = static_cast<int>(VoiceHold::Release);
        break;
      case State::Ringing:
        break;
    }
    scene.byState[hold] = static_cast<std::uint16_t>(scene.byState[hold] + n.voices);
    perPart[hold][n.part] += n.voices;
  }
  for (int h = 0; h < VoiceHolds; ++h) {
    for (int p = 0; p < ModelParts; ++p) {
      if (perPart[h][p] > scene.mostVoices[h]) {
        scene.mostVoices[h] = static_cast<std::uint16_t>(perPart[h][p]);
        scene.mostPart[h] = static_cast<std::int8_t>(p);
      }
    }
  }
  result_.scenes.push_back(scene);
}

bool PlainSoundingModel::makeRoom(std::int64_t at, const NoteStart& note) {
  pending_ = note;
  while (total_ + note.voices > settings_.capacity) {
    const std::size_t i = victim(at, note.part, note.voices);
    if (i >= sounding_.size()) return false;
    cut(i);
  }
  return true;
}

void PlainSoundingModel::noteOn(std::int64_t at, const NoteStart& note) {
  advance(at);
  enter(at);
  if (note.part < 0 || note.part >= ModelParts || note.voices <= 0) return;
  // A key struck again lets the earlier note go; a drum hit cuts the hits of
  // its exclusive class on the part (the hi-hat's open, closed and pedal),
  // its key's own earlier hits included.
  const bool plain = (!note.drum || note.exclusiveClass == 0) && note.group == 0;
  if (plain) {
    // The common case: only a melodic note of the same key still down is
    // let go.
    const std::uint32_t same = hotOf(note.part, note.key, true, false);
    for (std::size_t i = 0; i < hot_.size(); ++i) {
      if (hot_[i] == same) letGo(sounding_[i], at);
    }
  }
  for (std::size_t i = 0; !plain && i < sounding_.size();) {
    Sounding& n = sounding_[i];
    if (n.part == note.part && note.drum && note.exclusiveClass != 0 &&
        n.exclusiveClass == note.exclusiveClass) {
      // A cut is a release: the hit fades out for its cut time (or to its
      // own end, or an earlier cut's, if sooner), its voices in use until
      // then; 0: at once.
      if (n.releaseUs > 0) {
        n.state = State::Releasing;
        const std::int64_t ends = std::min(n.ends, addTime(at, n.releaseUs));
        if (!n.fixedEnd && ends != n.ends) {
          n.ends = ends;
          schedule(n);
        }
        ++i;
        continue;
      }
      remove(i);
      continue;
    }
    const bool sameNote = note.group != 0 && n.group == note.group;
    if (n.part == note.part && n.key == note.key && n.keyDown && !n.drum && !sameNote) letGo(n, at);
    ++i;
  }
  if (!makeRoom(at, note)) {
    SlotCount& s = result_.slots[static_cast<std::size_t>(slot_)];
    if (s.held == 0) noteScene(note.part);
    ++s.held;
    PartCuts& c = result_.cuts[note.part];
    ++c.held;
    if (c.firstSlot < 0) c.firstSlot = slot_;
    return;
  }
  Sounding n{};
  n.started = at;
  n.serial = serial_++;
  // Only the engine's rule looks at its voice slots.
  n.slot = settings_.steal == StealPolicy::Engine ? takeSlot() : -1;
  n.group = note.group != 0 ? note.group : ~n.serial;
  n.part = note.part;
  n.key = note.key;
  n.voices = note.voices;
  n.exclusiveClass = note.drum ? note.exclusiveClass : 0;
  n.attenuationCb = note.attenuationCb;
  n.drum = note.drum;
  n.keyDown = true;
  n.releaseUs = note.releaseUs;
  n.earlyReleaseUs = note.drum ? -1 : note.earlyReleaseUs;
  n.quickReleaseUs = note.drum ? -1 : note.quickReleaseUs;
  n.longReleaseUs = note.drum ? -1 : note.longReleaseUs;
  n.fixedEnd = note.endUs >= 0;
  n.state = note.drum ? State::Ringing : State::Held;
  n.holdEnd = note.drum ? addTime(at, note.ringUs) : addTime(at, note.holdUs);
  n.ends = n.fixedEnd ? std::max(note.endUs, at) : n.holdEnd;
  sounding_.push_back(n);
  hot_.push_back(hotOf(n.part, n.key, true, n.drum));
  inUse_[n.part] += n.voices;
  total_ += n.voices;
  schedule(sounding_.back());
  // Only this part and the total have grown since the slot was entered.
  recordPart(n.part);
}

void PlainSoundingModel::noteOff(std::int64_t at, int part, int key) {
  advance(at);
  enter(at);
  // The oldest note of the key that is still down, with its group.
  const std::uint32_t down = hotOf(part, key, true, false);
  constexpr std::uint32_t NotDrum = ~(std::uint32_t{1} << 17);
  const auto hot = std::find_if(hot_.begin(), hot_.end(),
                                [&](std::uint32_t h) { return (h & NotDrum) == down; });
  if (hot == hot_.end()) return;
  Sounding* first = &sounding_[static_cast<std::size_t>(hot - hot_.begin())];
  const std::uint64_t group = first->group;
  // A group of its own: the note alone.
  if (group == ~first->serial) {
    letGo(*first, at);
    return;
  }
  for (Sounding& n : sounding_) {
    if (n.group == group && n.keyDown) letGo(n, at);
  }
}

void PlainSoundingModel::sustain(std::int64_t at, int part, bool down) {
  advance(at);
  enter(at);
  if (part < 0 || part >= ModelParts) return;
  sustainDown_[part] = down;
  if (down) return;
  for (Sounding& n : sounding_) {
    if (n.part != part || !n.sustained) continue;
    n.sustained = false;
    if (!n.keyDown && !n.sostenuto && n.state == State::Pedal) release(n, at);
  }
}

void PlainSoundingModel::sostenuto(std::int64_t at, int part, bool down) {
  advance(at);
  enter(at);
  if (part < 0 || part >= ModelParts) return;
  for (Sounding& n : sounding_) {
    if (n.part != part || n.drum) continue;
    if (down) {
      if (n.keyDown) n.sostenuto = true;
      continue;
    }
    if (!n.sostenuto) continue;
    n.sostenuto = false;
    if (!n.keyDown && !n.sustained && n.state == State::Pedal) release(n, at);
  }
}

void PlainSoundingModel::reserve(std::int64_t at, const std::array<int, ModelParts>& voices) {
  advance(at);
  enter(at);
  reserve_ = voices;
}

ModelResult PlainSoundingModel::finish(std::int64_t at) {
  // What still sounds plays out; a note held for ever ends with the song.
  std::int64_t last = at;
  for (const Sounding& n : sounding_) {
    if (n.ends != Never) last = std::max(last, n.ends);
  }
  advance(last);
  enter(std::max(at, last));
  while (!sounding_.empty()) remove(sounding_.size() - 1);
  return std::move(result_);
}

}  // namespace zelt2::reference
