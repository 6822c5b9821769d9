#include "eventlog/ChartModel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Numbers.h"

namespace {

/// How long an ant was seen in the box, and whether it then left through OUT (else it
/// was removed, or is still inside: censored).
struct TStay {
  uint64_t ms;
  bool left;
};

/// A whole number of any size, as base-2^32 digits from the lowest: enough to multiply by
/// counts and compare.
using TBigNumber = std::vector<uint32_t>;

void multiplyBy(TBigNumber& n, uint64_t factor) {
  uint64_t carry = 0;
  for (uint32_t& digit : n) {
    const unsigned __int128 product = static_cast<unsigned __int128>(digit) * factor + carry;
    digit = static_cast<uint32_t>(product);
    carry = static_cast<uint64_t>(product >> 32);
  }
  for (; carry > 0; carry >>= 32) n.push_back(static_cast<uint32_t>(carry));
}

bool notGreater(const TBigNumber& a, const TBigNumber& b) {
  size_t na = a.size(), nb = b.size();
  while (na > 0 && a[na - 1] == 0) --na;
  while (nb > 0 && b[nb - 1] == 0) --nb;
  if (na != nb) return na < nb;
  for (size_t i = na; i > 0; --i)
    if (a[i - 1] != b[i - 1]) return a[i - 1] < b[i - 1];
  return true;
}

/// The Kaplan-Meier median: the first time at which the estimated share still inside is
/// at or below one half. An ant censored at the time of a departure is still counted at
/// risk then. The share is a product of (at risk - left) / at risk; near a half it is
/// decided exactly from the counts, since a product of floats may end either side of a
/// half that is exact (24 ants, 12 of them out: 0.5000000000000001).
std::optional<double> kaplanMeierMedian(std::vector<TStay> stays) {
  std::sort(stays.begin(), stays.end(), [](const TStay& a, const TStay& b) { return a.ms < b.ms; });
  uint64_t atRisk = stays.size();
  double inside = 1.0;
  std::vector<std::pair<uint64_t, uint64_t>> steps;  // (still inside, at risk)
  for (size_t i = 0; i < stays.size();) {
    size_t j = i;
    uint64_t departures = 0;
    for (; j < stays.size() && stays[j].ms == stays[i].ms; ++j) departures += stays[j].left;
    if (departures > 0) {
      steps.emplace_back(atRisk - departures, atRisk);
      inside *= static_cast<double>(atRisk - departures) / static_cast<double>(atRisk);
      // The float product is within far less than 1e-9 of the share.
      bool atOrBelow = inside < 0.5 - 1e-9;
      if (!atOrBelow && inside <= 0.5 + 1e-9) {
        TBigNumber twiceKept{2}, all{1};
        for (const auto& [kept, of] : steps) {
          multiplyBy(twiceKept, kept);
          multiplyBy(all, of);
        }
        atOrBelow = notGreater(twiceKept, all);
      }
      if (atOrBelow) return static_cast<double>(stays[i].ms);
    }
    atRisk -= j - i;
    i = j;
  }
  return std::nullopt;
}

}  // namespace

TChartModel TChartModel::FromRecords(const TExperimentLog& log, uint64_t nowMs) {
  TChartModel m;
  const std::vector<TEventEntry>& events = log.FEvents;
  std::unordered_map<std::string_view, uint64_t> enteredAt;  // released here, still inside
  std::vector<TStay> stays;
  std::vector<uint64_t> leftTimes;
  int32_t leftCount = 0, removedCount = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const TEventEntry& e = events[i];
    if (!e.IsAnt()) continue;  // marks "Eliminate Ants" removed change no ant count
    const double seconds = static_cast<double>(e.experimentMs) / 1000.0;
    m.inBox.push_back({seconds, e.antsAfter});
    if (e.cause == TEventCause::ecEntered) {
      ++m.released;
      enteredAt[RecordName(log.FEventLog[i])] = e.experimentMs;
      continue;
    }
    const bool left = e.cause == TEventCause::ecLeftThroughOut;
    if (left) {
      m.leftOut.push_back({seconds, ++leftCount});
    } else {
      m.removed.push_back({seconds, ++removedCount});
    }
    // An ant released before this experiment's records began has no time to give.
    const auto it = enteredAt.find(RecordName(log.FEventLog[i]));
    if (it == enteredAt.end()) continue;
    const uint64_t stayed = e.experimentMs - it->second;
    enteredAt.erase(it);
    stays.push_back({stayed, left});
    if (left) {
      ++m.leftThroughOut;
      leftTimes.push_back(stayed);
    } else {
      ++m.removedByCommand;
    }
  }
  m.stillInside = static_cast<int32_t>(enteredAt.size());
  // The ants inside were seen until now, and at least until the last record: a "now"
  // that a caller rounded down would otherwise end every one of them before a departure
  // just recorded, which would leave that ant alone at risk and the share inside at 0.
  for (const TEventEntry& e : events) nowMs = std::max(nowMs, e.experimentMs);
  for (const auto& [name, at] : enteredAt) stays.push_back({nowMs > at ? nowMs - at : 0, false});
  for (const TStay& s : stays)
    m.longestSeenMs = std::max(m.longestSeenMs, static_cast<double>(s.ms));
  if (!leftTimes.empty()) {
    double sum = 0;
    for (const uint64_t t : leftTimes) sum += static_cast<double>(t);
    m.leftMeanMs = sum / static_cast<double>(leftTimes.size());
    m.leftMedianMs = MedianOf(leftTimes);
  }
  m.medianMs = kaplanMeierMedian(std::move(stays));
  return m;
}

TNiceAxis NiceAxis(double top, int maxTicks, bool integral) {
  if (!(top > 0)) top = 1;
  maxTicks = std::max(1, maxTicks);
  const double raw = top / maxTicks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * power;
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw * (1 - 1e-12)) {
      step = m * power;
      break;
    }
  }
  if (integral) step = std::max(step, 1.0);
  const double max = std::max(1.0, std::ceil(top / step * (1 - 1e-12))) * step;
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return {max, step, decimals};
}

const std::array<const char*, 5> kStateNames = {"regular", "searching", "following", "destroying",
                                                "reinforcing"};
