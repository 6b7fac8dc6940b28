#include "sound/sounding_model.h"

#include <algorithm>
#include <utility>

namespace zelt2 {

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

std::int64_t releaseAfter(std::int64_t earlyReleaseUs, std::int64_t quickReleaseUs,
                          std::int64_t releaseUs, std::int64_t longReleaseUs, std::int64_t heldUs) {
  const std::int64_t early = earlyReleaseUs < 0 ? releaseUs : earlyReleaseUs;
  const std::int64_t quick = quickReleaseUs < 0 ? releaseUs : quickReleaseUs;
  const std::int64_t late = longReleaseUs < 0 ? releaseUs : longReleaseUs;
  const auto line = [](std::int64_t fromUs, std::int64_t fromRelease, std::int64_t toUs,
                       std::int64_t toRelease, std::int64_t atUs) {
    return fromRelease + (toRelease - fromRelease) * (atUs - fromUs) / (toUs - fromUs);
  };
  if (heldUs <= ReleaseEarlyHoldUs) return early;
  if (heldUs <= ReleaseQuickHoldUs)
    return line(ReleaseEarlyHoldUs, early, ReleaseQuickHoldUs, quick, heldUs);
  if (heldUs <= ReleaseShortHoldUs)
    return line(ReleaseQuickHoldUs, quick, ReleaseShortHoldUs, releaseUs, heldUs);
  if (heldUs <= ReleaseLongHoldUs || late >= releaseUs)
    return heldUs <= ReleaseLongHoldUs
               ? line(ReleaseShortHoldUs, releaseUs, ReleaseLongHoldUs, late, heldUs)
               : late;
  // A hold of hours reads as one of an hour, which the line has long left.
  constexpr std::int64_t LongestHoldUs = 3600000000;
  return std::max<std::int64_t>(0, line(ReleaseShortHoldUs, releaseUs, ReleaseLongHoldUs, late,
                                        std::min(heldUs, LongestHoldUs)));
}

std::vector<std::int64_t> evenSlotStarts(std::int64_t slotUs, int slots) {
  std::vector<std::int64_t> starts(static_cast<std::size_t>(std::max(slots, 1)));
  for (std::size_t i = 0; i < starts.size(); ++i) starts[i] = static_cast<std::int64_t>(i) * slotUs;
  return starts;
}

SoundingModel::SoundingModel(ModelSettings settings, std::vector<std::int64_t> slotStarts)
    : settings_(std::move(settings)),
      slotStarts_(std::move(slotStarts)),
      keys_(static_cast<std::size_t>(ModelParts) * Keys),
      classes_(static_cast<std::size_t>(ModelParts) * Classes) {
  settings_.slots = std::clamp(settings_.slots, 1, ModelSlots);
  slotLimit_ = std::max(1, std::min(settings_.slots, static_cast<int>(slotStarts_.size())));
  nextSlotAt_ = slotLimit_ > 1 ? slotStarts_[1] : Never;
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

void SoundingModel::enterSlots(std::int64_t at) {
  // The slots only move on.
  while (at >= nextSlotAt_) {
    ++slot_;
    result_.slots.emplace_back();
    record();
    nextSlotAt_ = slot_ + 1 < slotLimit_ ? slotStarts_[static_cast<std::size_t>(slot_) + 1] : Never;
  }
}

void SoundingModel::record() {
  for (int p = 0; p < ModelParts; ++p) recordPart(p);
}

void SoundingModel::recordPart(int part) {
  SlotCount& s = result_.slots[static_cast<std::size_t>(slot_)];
  s.total = static_cast<std::uint16_t>(std::max<int>(s.total, total_));
  const int used = std::min(inUse_[part], 255);
  s.parts[part] = static_cast<std::uint8_t>(std::max<int>(s.parts[part], used));
  if (total_ > result_.peakVoices) {
    result_.peakVoices = total_;
    result_.peakSlot = slot_;
  }
}

void SoundingModel::setEnd(Handle h, std::int64_t ends) {
  ends_[h] = ends;
  firstEnd_ = std::min(firstEnd_, ends);
}

std::int64_t SoundingModel::earliestEnd() const {
  std::array<std::int64_t, 4> most{Never, Never, Never, Never};
  const std::size_t n = ends_.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (std::size_t k = 0; k < 4; ++k) most[k] = std::min(most[k], ends_[i + k]);
  }
  for (; i < n; ++i) most[0] = std::min(most[0], ends_[i]);
  return std::min(std::min(most[0], most[1]), std::min(most[2], most[3]));
}

void SoundingModel::endUpTo(std::int64_t to) {
  // firstEnd_ only bounds the earliest end: a note that went early leaves
  // it behind, and the look that finds no end due sets it again. At one
  // time the ends come out in any order, which changes nothing: an end
  // only removes.
  while (firstEnd_ <= to) {
    // The earliest end (a pass without branches, four at a time), then its
    // note.
    const std::int64_t earliest = earliestEnd();
    firstEnd_ = earliest;
    if (earliest > to) return;
    const auto first =
        static_cast<Handle>(std::find(ends_.begin(), ends_.end(), earliest) - ends_.begin());
    enter(earliest);
    remove(first);
  }
}

int SoundingModel::takeSlot() {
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

void SoundingModel::keyUnlink(Handle h) {
  Sounding& n = notes_[h];
  if (!listed(n.key)) return;
  List& list = keyList(n.part, n.key);
  (n.keyPrev == None ? list.first : notes_[n.keyPrev].keyNext) = n.keyNext;
  (n.keyNext == None ? list.last : notes_[n.keyNext].keyPrev) = n.keyPrev;
  n.keyPrev = None;
  n.keyNext = None;
}

void SoundingModel::classUnlink(Handle h) {
  Sounding& n = notes_[h];
  List& list = classList(n.part, n.exclusiveClass);
  (n.classPrev == None ? list.first : notes_[n.classPrev].classNext) = n.classNext;
  (n.classNext == None ? list.last : notes_[n.classNext].classPrev) = n.classPrev;
}

SoundingModel::Handle SoundingModel::add(std::int64_t at, const NoteStart& note) {
  Handle h = 0;
  if (free_.empty()) {
    h = static_cast<Handle>(notes_.size());
    notes_.emplace_back();
    ends_.push_back(Never);
  } else {
    h = free_.back();
    free_.pop_back();
  }
  Sounding& n = notes_[h];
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
  n.sustained = false;
  n.sostenuto = false;
  n.releaseUs = note.releaseUs;
  n.earlyReleaseUs = note.drum ? -1 : note.earlyReleaseUs;
  n.quickReleaseUs = note.drum ? -1 : note.quickReleaseUs;
  n.longReleaseUs = note.drum ? -1 : note.longReleaseUs;
  n.fixedEnd = note.endUs >= 0;
  n.state = note.drum ? State::Ringing : State::Held;
  n.holdEnd = note.drum ? addTime(at, note.ringUs) : addTime(at, note.holdUs);
  n.order = static_cast<std::uint32_t>(order_.size());
  order_.push_back(h);
  ++live_;
  // Still down: last on its key's list, the notes there being in the
  // order they started.
  n.keyPrev = None;
  n.keyNext = None;
  if (listed(n.key)) {
    List& keys = keyList(n.part, n.key);
    n.keyPrev = keys.last;
    (keys.last == None ? keys.first : notes_[keys.last].keyNext) = h;
    keys.last = h;
  }
  n.classPrev = None;
  n.classNext = None;
  if (n.exclusiveClass > 0 && n.exclusiveClass < Classes) {
    List& hits = classList(n.part, n.exclusiveClass);
    n.classPrev = hits.last;
    (hits.last == None ? hits.first : notes_[hits.last].classNext) = h;
    hits.last = h;
  }
  inUse_[n.part] += n.voices;
  total_ += n.voices;
  setEnd(h, n.fixedEnd ? std::max(note.endUs, at) : n.holdEnd);
  return h;
}

void SoundingModel::compactOrder() {
  std::size_t kept = 0;
  for (std::size_t i = head_; i < order_.size(); ++i) {
    const Handle h = order_[i];
    if (h == None) continue;
    notes_[h].order = static_cast<std::uint32_t>(kept);
    order_[kept++] = h;
  }
  order_.resize(kept);
  head_ = 0;
}

void SoundingModel::remove(Handle h) {
  Sounding& n = notes_[h];
  if (n.slot >= 0 && n.slot < static_cast<int>(slotTaken_.size()))
    slotTaken_[static_cast<std::size_t>(n.slot)] = false;
  inUse_[n.part] -= n.voices;
  total_ -= n.voices;
  ends_[h] = Never;
  if (n.keyDown) keyUnlink(h);
  if (n.exclusiveClass > 0 && n.exclusiveClass < Classes) classUnlink(h);
  // Its place in the order is left empty, so that the others keep theirs;
  // the empty places go when they outnumber the notes.
  order_[n.order] = None;
  --live_;
  while (head_ < order_.size() && order_[head_] == None) ++head_;
  if (order_.size() > 2 * live_ + 32) compactOrder();
  n.serial = UINT64_MAX;
  free_.push_back(h);
}

void SoundingModel::cut(Handle h) {
  const Sounding& n = notes_[h];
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
  remove(h);
}

void SoundingModel::release(Sounding& n, std::int64_t at) {
  n.state = State::Releasing;
  if (n.fixedEnd) return;
  const std::int64_t ends =
      std::min(n.holdEnd, addTime(at, releaseAfter(n.earlyReleaseUs, n.quickReleaseUs, n.releaseUs,
                                                   n.longReleaseUs, at - n.started)));
  const auto h = static_cast<Handle>(&n - notes_.data());
  if (ends != endOf(h)) setEnd(h, std::max(ends, at));
}

void SoundingModel::letGo(Handle h, std::int64_t at) {
  keyUnlink(h);
  Sounding& n = notes_[h];
  n.keyDown = false;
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

double SoundingModel::engineScore(const Sounding& n, std::int64_t at) const {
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

SoundingModel::Handle SoundingModel::oldest() {
  return head_ < order_.size() ? order_[head_] : None;
}

SoundingModel::Handle SoundingModel::victim(std::int64_t at, int newPart, int newVoices) {
  Handle best = None;
  switch (settings_.steal) {
    case StealPolicy::Oldest:
      return oldest();
    case StealPolicy::ReleasedFirst:
      for (std::size_t i = head_; i < order_.size(); ++i) {
        const Handle h = order_[i];
        if (h == None) continue;
        const State s = notes_[h].state;
        if (s == State::Releasing || s == State::Ringing) return h;
      }
      return oldest();
    case StealPolicy::Reserve: {
      // The lowest-priority part over its reserve loses its oldest note; a
      // part within its reserve keeps its voices while another is over. The
      // new note's part counts as over when the note takes it past its own.
      // The parts are weighed first (a part with voices in use has notes
      // sounding), then the part's oldest note is found.
      int worst = -1;
      int worstPart = -1;
      for (int p = 0; p < ModelParts; ++p) {
        if (inUse_[p] <= 0) continue;
        const int used = p == newPart ? inUse_[p] + newVoices : inUse_[p];
        if (used > reserve_[p] && rank_[p] > worst) {
          worst = rank_[p];
          worstPart = p;
        }
      }
      if (worstPart < 0) return oldest();
      for (std::size_t i = head_; i < order_.size(); ++i) {
        const Handle h = order_[i];
        if (h != None && notes_[h].part == worstPart) return h;
      }
      return oldest();
    }
    case StealPolicy::Engine: {
      // The lowest score loses; of equal scores, the first slot. A voice
      // scoring UnstoppableScore or more is not chosen; none: no room.
      double lowest = 0;
      for (std::size_t i = head_; i < order_.size(); ++i) {
        const Handle h = order_[i];
        if (h == None) continue;
        const double score = engineScore(notes_[h], at);
        if (score >= UnstoppableScore) continue;
        if (best == None || score < lowest ||
            (score == lowest && notes_[h].slot < notes_[best].slot)) {
          best = h;
          lowest = score;
        }
      }
      return best;
    }
  }
  return None;
}

void SoundingModel::noteScene(int part) {
  CutScene scene;
  scene.slot = slot_;
  scene.part = part;
  scene.newPart = pendingPart_;
  scene.shortBy = std::max(0, total_ + pendingVoices_ - settings_.capacity);
  scene.capacity = settings_.capacity;
  std::array<std::array<int, ModelParts>, VoiceHolds> perPart{};
  for (std::size_t i = head_; i < order_.size(); ++i) {
    if (order_[i] == None) continue;
    const Sounding& n = notes_[order_[i]];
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

bool SoundingModel::makeRoom(std::int64_t at, const NoteStart& note) {
  pendingPart_ = note.part;
  pendingVoices_ = note.voices;
  while (total_ + note.voices > settings_.capacity) {
    const Handle h = victim(at, note.part, note.voices);
    if (h == None) return false;
    cut(h);
  }
  return true;
}

void SoundingModel::noteOn(std::int64_t at, const NoteStart& note) {
  advance(at);
  enter(at);
  if (note.part < 0 || note.part >= ModelParts || note.voices <= 0) return;
  // A drum hit cuts the hits of its exclusive class on the part (the
  // hi-hat's open, closed and pedal), its key's own earlier hits included.
  // A cut is a release: the hit fades out for its cut time (or to its own
  // end, or an earlier cut's, if sooner), its voices in use until then; a
  // cut time of 0 stops it at once.
  const auto cutByClass = [&](Handle h) {
    Sounding& n = notes_[h];
    if (n.releaseUs <= 0) {
      remove(h);
      return;
    }
    n.state = State::Releasing;
    if (n.fixedEnd) return;
    const std::int64_t ends = std::min(endOf(h), addTime(at, n.releaseUs));
    if (ends != endOf(h)) setEnd(h, ends);
  };
  if (note.drum && note.exclusiveClass != 0) {
    if (note.exclusiveClass > 0 && note.exclusiveClass < Classes) {
      for (Handle h = classList(note.part, note.exclusiveClass).first; h != None;) {
        const Handle next = notes_[h].classNext;
        cutByClass(h);
        h = next;
      }
    } else {
      // A class of no list: the hits found first, then cut (a removal may
      // squeeze the order).
      std::vector<Handle> hits;
      for (std::size_t i = head_; i < order_.size(); ++i) {
        const Handle h = order_[i];
        if (h != None && notes_[h].part == note.part &&
            notes_[h].exclusiveClass == note.exclusiveClass)
          hits.push_back(h);
      }
      for (const Handle h : hits) cutByClass(h);
    }
  }
  // A key struck again lets the earlier melodic notes of the key go (not
  // the other voices of the same note).
  const auto strikesAgain = [&](const Sounding& n) {
    return !n.drum && !(note.group != 0 && n.group == note.group);
  };
  if (listed(note.key)) {
    for (Handle h = keyList(note.part, note.key).first; h != None;) {
      const Handle next = notes_[h].keyNext;
      if (strikesAgain(notes_[h])) letGo(h, at);
      h = next;
    }
  } else {
    for (std::size_t i = head_; i < order_.size(); ++i) {
      const Handle h = order_[i];
      if (h != None && notes_[h].part == note.part && notes_[h].key == note.key &&
          notes_[h].keyDown && strikesAgain(notes_[h]))
        letGo(h, at);
    }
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
  add(at, note);
  // Only this part and the total have grown since the slot was entered.
  recordPart(note.part);
}

void SoundingModel::noteOff(std::int64_t at, int part, int key) {
  advance(at);
  enter(at);
  if (part < 0 || part >= ModelParts) return;
  // The oldest note of the key that is still down, with its group.
  Handle first = None;
  if (listed(key)) {
    first = keyList(part, key).first;
  } else {
    for (std::size_t i = head_; i < order_.size() && first == None; ++i) {
      const Handle h = order_[i];
      if (h != None && notes_[h].part == part && notes_[h].key == key && notes_[h].keyDown)
        first = h;
    }
  }
  if (first == None) return;
  const std::uint64_t group = notes_[first].group;
  // A group of its own: the note alone.
  if (group == ~notes_[first].serial) {
    letGo(first, at);
    return;
  }
  for (std::size_t i = head_; i < order_.size(); ++i) {
    const Handle h = order_[i];
    if (h != None && notes_[h].group == group && notes_[h].keyDown) letGo(h, at);
  }
}

void SoundingModel::sustain(std::int64_t at, int part, bool down) {
  advance(at);
  enter(at);
  if (part < 0 || part >= ModelParts) return;
  sustainDown_[part] = down;
  if (down) return;
  for (std::size_t i = head_; i < order_.size(); ++i) {
    const Handle h = order_[i];
    if (h == None) continue;
    Sounding& n = notes_[h];
    if (n.part != part || !n.sustained) continue;
    n.sustained = false;
    if (!n.keyDown && !n.sostenuto && n.state == State::Pedal) release(n, at);
  }
}

void SoundingModel::sostenuto(std::int64_t at, int part, bool down) {
  advance(at);
  enter(at);
  if (part < 0 || part >= ModelParts) return;
  for (std::size_t i = head_; i < order_.size(); ++i) {
    const Handle h = order_[i];
    if (h == None) continue;
    Sounding& n = notes_[h];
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

void SoundingModel::reserve(std::int64_t at, const std::array<int, ModelParts>& voices) {
  advance(at);
  enter(at);
  reserve_ = voices;
}

ModelResult SoundingModel::finish(std::int64_t at) {
  // What still sounds plays out; a note held for ever ends with the song.
  std::int64_t last = at;
  for (const std::int64_t ends : ends_) {
    if (ends != Never) last = std::max(last, ends);
  }
  advance(last);
  enter(std::max(at, last));
  while (head_ < order_.size()) remove(order_[head_]);
  return std::move(result_);
}

}  // namespace zelt2
