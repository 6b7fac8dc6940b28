#include "advice/reserve_planner.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "reserve/reserve_allocation.h"

namespace zelt2 {

namespace {

// The model's capacity while the needs are measured: more than any song
// sounds at once, so that nothing is cut.
constexpr int UnlimitedCapacity = 4096;
// The model runs the local search may make.
constexpr int PlannerRunBudget = 160;
// A move from the voices left free rather than from a part.
constexpr int FreeVoices = -1;

std::array<int, PortParts> rankOf(const PriorityOrder& priority) {
  std::array<int, PortParts> rank{};
  rank.fill(PortParts);
  int k = 0;
  for (std::uint8_t c : priority) {
    if (c < PortParts && rank[c] == PortParts) rank[c] = k;
    ++k;
  }
  return rank;
}

SoundingSettings modelSettings(const PlannerSettings& s) {
  SoundingSettings sounding = s.sounding;
  sounding.model.capacity = s.capacity;
  sounding.model.steal = StealPolicy::Reserve;
  sounding.model.priority.clear();
  for (std::uint8_t c : s.priority) {
    if (c < PortParts) sounding.model.priority.push_back(c);
  }
  return sounding;
}

CutCount costOf(const TimedSong& song, const SlotGrid& grid, const PlannerSettings& settings,
                const VoiceTable& table, const PartReserve& reserve) {
  const std::vector<PlannedSection> whole = {{0, reserve}};
  return cutsOf(runWithReserve(song, grid, settings, table, perSlot(whole, grid.slots())),
                settings.priority);
}

}  // namespace

bool fewerCuts(const CutCount& a, const CutCount& b) {
  if (a.weighted != b.weighted) return a.weighted < b.weighted;
  if (a.held != b.held) return a.held < b.held;
  return a.tails < b.tails;
}

CutCount cutsOf(const ModelResult& result, const PriorityOrder& priority) {
  const std::array<int, PortParts> rank = rankOf(priority);
  CutCount c;
  for (int p = 0; p < ModelParts; ++p) {
    const PartCuts& cuts = result.cuts[static_cast<std::size_t>(p)];
    c.held += cuts.held;
    c.tails += cuts.tails;
    // Port B's parts weigh as the last.
    const int weight = p < PortParts ? PortParts - rank[p] : 1;
    c.weighted += static_cast<long>(cuts.held) * std::max(weight, 1);
  }
  return c;
}

std::vector<PartReserve> perSlot(const std::vector<PlannedSection>& sections, int slots) {
  std::vector<PartReserve> out(static_cast<std::size_t>(std::max(slots, 0)));
  PartReserve now{};
  std::size_t next = 0;
  for (int s = 0; s < slots; ++s) {
    while (next < sections.size() && sections[next].slot <= s) now = sections[next++].voices;
    out[static_cast<std::size_t>(s)] = now;
  }
  return out;
}

ModelResult runWithReserve(const TimedSong& song, const SlotGrid& grid,
                           const PlannerSettings& settings, const VoiceTable& table,
                           const std::vector<PartReserve>& reserve) {
  SoundingSettings sounding = modelSettings(settings);
  sounding.reservePerSlot = reserve;
  return countSounding(song, grid, sounding, table);
}

PartReserve soundingNeeds(const TimedSong& song, const SlotGrid& grid,
                          const PlannerSettings& settings, const VoiceTable& table) {
  SoundingSettings sounding = modelSettings(settings);
  sounding.model.capacity = UnlimitedCapacity;
  sounding.reservePerSlot.clear();
  const ModelResult result = countSounding(song, grid, sounding, table);
  PartReserve needs{};
  for (const SlotCount& slot : result.slots) {
    for (int c = 0; c < PortParts; ++c) needs[c] = std::max<int>(needs[c], slot.parts[c]);
  }
  return needs;
}

PartReserve scaleToCapacity(const PartReserve& needs, int capacity, const PriorityOrder& priority) {
  const int sum = std::accumulate(needs.begin(), needs.end(), 0);
  if (sum <= capacity) return needs;
  PartReserve share{};
  int given = 0;
  // A voice for every part that sounds, in priority order.
  for (std::uint8_t c : priority) {
    if (c >= PortParts || needs[c] == 0 || given >= capacity) continue;
    share[c] = 1;
    ++given;
  }
  // The rest shared by the needs left, rounded down.
  const int rest = capacity - given;
  int left = 0;
  for (int c = 0; c < PortParts; ++c) left += needs[c] - share[c];
  const PartReserve first = share;
  for (int c = 0; c < PortParts && left > 0; ++c) {
    const int more = (needs[c] - first[c]) * rest / left;
    share[c] += more;
    given += more;
  }
  // What the rounding leaves, one voice at a time in priority order.
  while (given < capacity) {
    bool gave = false;
    for (std::uint8_t c : priority) {
      if (c >= PortParts || given >= capacity || share[c] >= needs[c]) continue;
      ++share[c];
      ++given;
      gave = true;
    }
    if (!gave) break;
  }
  return share;
}

std::vector<PlannedSection> planSoundingReserve(const TimedSong& song, const SlotGrid& grid,
                                                const PlannerSettings& settings,
                                                const VoiceTable& table) {
  const int capacity = std::max(settings.capacity, 0);
  PartReserve needs = soundingNeeds(song, grid, settings, table);
  for (int& n : needs) n = std::min(n, GsPartReserveLimit);
  PartReserve plan = scaleToCapacity(needs, capacity, settings.priority);
  CutCount cost = costOf(song, grid, settings, table, plan);

  // Local search: the first single move of one voice that lowers the cost,
  // tried for the parts that matter most first, taking from the free
  // voices first and then from the parts that matter least. Each move
  // lowers the cost, so the search ends; the budget bounds it on long
  // songs (each try is a run of the model over the whole song).
  int runs = 1;
  const std::array<int, PortParts> rank = rankOf(settings.priority);
  std::array<int, PortParts> byRank{};
  std::iota(byRank.begin(), byRank.end(), 0);
  std::stable_sort(byRank.begin(), byRank.end(), [&](int a, int b) { return rank[a] < rank[b]; });
  bool moved = true;
  while (moved && runs < PlannerRunBudget) {
    moved = false;
    const std::vector<PlannedSection> whole = {{0, plan}};
    const ModelResult now =
        runWithReserve(song, grid, settings, table, perSlot(whole, grid.slots()));
    ++runs;
    const int sum = std::accumulate(plan.begin(), plan.end(), 0);
    for (int i = 0; i < PortParts && !moved && runs < PlannerRunBudget; ++i) {
      const int to = byRank[i];
      // Only a part that loses held notes can gain by a voice more.
      if (now.cuts[to].held == 0 || plan[to] >= GsPartReserveLimit) continue;
      for (int j = -1; j < PortParts && !moved && runs < PlannerRunBudget; ++j) {
        const int from = j < 0 ? FreeVoices : byRank[PortParts - 1 - j];
        if (from == to) continue;
        if (from == FreeVoices ? sum >= capacity : plan[from] == 0) continue;
        PartReserve tried = plan;
        ++tried[to];
        if (from != FreeVoices) --tried[from];
        const CutCount c = costOf(song, grid, settings, table, tried);
        ++runs;
        if (fewerCuts(c, cost)) {
          plan = tried;
          cost = c;
          moved = true;
        }
      }
    }
  }

  const PartReserve none{};
  const CutCount noneCost = costOf(song, grid, settings, table, none);
  if (cost.held > noneCost.held || fewerCuts(noneCost, cost)) {
    plan = none;
    cost = noneCost;
  }
  std::vector<PlannedSection> best = {{0, plan}};
  for (const std::vector<PartReserve>& alternative : settings.alternatives) {
    const CutCount c =
        cutsOf(runWithReserve(song, grid, settings, table, alternative), settings.priority);
    if (!fewerCuts(c, cost)) continue;
    cost = c;
    best.clear();
    for (std::size_t s = 0; s < alternative.size(); ++s) {
      if (best.empty() || best.back().voices != alternative[s])
        best.push_back({static_cast<int>(s), alternative[s]});
    }
    if (best.empty()) best = {{0, none}};
  }
  return best;
}

std::vector<PartReserve> patternPerSlot(const MeasureVoiceMap& map, int pattern, int capacity,
                                        const PriorityOrder& priority, int slots) {
  std::vector<PartReserve> out(static_cast<std::size_t>(std::max(slots, 0)));
  ReserveSettings settings;
  settings.pattern = pattern;
  settings.voiceCapacity = capacity;
  settings.priority = priority;
  const int last = std::min<int>(slots, MeasureSlots) - 1;
  if (last < 0) return out;
  const auto put = [&](int slot, const ReserveAllocation& shares) {
    if (slot < 0 || slot >= slots) return;
    // A share is 0 to 127 (reserve/reserve_allocation.h).
    for (int c = 0; c < PortParts; ++c)
      out[static_cast<std::size_t>(slot)][c] = static_cast<std::uint8_t>(shares[c]);
  };
  forEachReserveMeasure(map, settings, last, put, put);
  // Past the map's last slot the module keeps the shares in force.
  for (int s = last + 1; s < slots; ++s) out[static_cast<std::size_t>(s)] = out[last];
  return out;
}

ReserveComparison compareReserves(const TimedSong& song, const SlotGrid& grid,
                                  const PlannerSettings& settings, const VoiceTable& table,
                                  const MeasureVoiceMap& map,
                                  const std::vector<PlannedSection>& plan) {
  const int slots = grid.slots();
  const auto cuts = [&](const std::vector<PartReserve>& reserve) {
    return cutsOf(runWithReserve(song, grid, settings, table, reserve), settings.priority);
  };
  ReserveComparison c;
  c.none = cuts(std::vector<PartReserve>(static_cast<std::size_t>(slots)));
  c.own = cuts({});
  c.pattern0 = cuts(patternPerSlot(map, 0, settings.capacity, settings.priority, slots));
  c.pattern1 = cuts(patternPerSlot(map, 1, settings.capacity, settings.priority, slots));
  c.plan = cuts(perSlot(plan, slots));
  return c;
}

}  // namespace zelt2
