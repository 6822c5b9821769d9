#include "eventlog/ChartModel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace {

/// How long an ant was seen in the box, and whether it then left through OUT (else it
/// was removed, or is still inside: censored).
struct TStay {
  uint64_t ms;
  bool left;
};

double medianOf(std::vector<uint64_t> v) {
  std::sort(v.begin(), v.end());
  const size_t half = v.size() / 2;
  return v.size() % 2 ? static_cast<double>(v[half])
                      : (static_cast<double>(v[half - 1]) + static_cast<double>(v[half])) / 2;
}

/// The Kaplan-Meier median: the first time at which the estimated share still inside
/// falls to a half or below. An ant censored at the time of a departure is still counted
/// at risk then.
std::optional<double> kaplanMeierMedian(std::vector<TStay> stays) {
  std::sort(stays.begin(), stays.end(), [](const TStay& a, const TStay& b) { return a.ms < b.ms; });
  double atRisk = static_cast<double>(stays.size());
  double inside = 1.0;
  for (size_t i = 0; i < stays.size();) {
    size_t j = i;
    int departures = 0;
    for (; j < stays.size() && stays[j].ms == stays[i].ms; ++j) departures += stays[j].left;
    if (departures > 0) {
      inside *= 1.0 - departures / atRisk;
      if (inside <= 0.5) return static_cast<double>(stays[i].ms);
    }
    atRisk -= static_cast<double>(j - i);
    i = j;
  }
  return std::nullopt;
}

}  // namespace

TChartModel TChartModel::FromEvents(const std::vector<TEventEntry>& events, uint64_t nowMs) {
  TChartModel m;
  std::unordered_map<std::string, uint64_t> enteredAt;  // released here, still inside
  std::vector<TStay> stays;
  std::vector<uint64_t> leftTimes;
  int32_t leftCount = 0, removedCount = 0;
  for (const TEventEntry& e : events) {
    if (!e.IsAnt()) continue;  // marks "Eliminate Ants" removed change no ant count
    const double seconds = static_cast<double>(e.experimentMs) / 1000.0;
    m.inBox.push_back({seconds, e.antsAfter});
    if (e.cause == TEventCause::ecEntered) {
      ++m.released;
      enteredAt[e.name] = e.experimentMs;
      continue;
    }
    const bool left = e.cause == TEventCause::ecLeftThroughOut;
    if (left) {
      m.leftOut.push_back({seconds, ++leftCount});
    } else {
      m.removed.push_back({seconds, ++removedCount});
    }
    // An ant released before this experiment's records began has no time to give.
    const auto it = enteredAt.find(e.name);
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
  for (const auto& [name, at] : enteredAt) stays.push_back({nowMs > at ? nowMs - at : 0, false});
  for (const TStay& s : stays)
    m.longestSeenMs = std::max(m.longestSeenMs, static_cast<double>(s.ms));
  if (!leftTimes.empty()) {
    double sum = 0;
    for (const uint64_t t : leftTimes) sum += static_cast<double>(t);
    m.leftMeanMs = sum / static_cast<double>(leftTimes.size());
    m.leftMedianMs = medianOf(leftTimes);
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
