#include "eventlog/ChartModel.h"

#include <algorithm>
#include <map>

#include "eventlog/EventRecords.h"
#include "platform/IntParse.h"

TChartModel TChartModel::FromRecords(const std::vector<std::string>& records) {
  TChartModel m;
  std::map<std::string, uint32_t> enteredAt;
  std::vector<uint32_t> times;
  for (const std::string& record : records) {
    std::string line = record, stamp, id, event, antsIn;
    NextField(line, stamp);
    NextField(line, id);
    NextField(line, event);
    NextField(line, antsIn);
    int32_t count = 0;
    uint64_t ms = 0;
    if (stamp.empty() || stamp.find_first_not_of("0123456789") != std::string::npos ||
        stamp.size() > 10)
      continue;
    ms = std::stoull(stamp);
    if (!TryStrToInt(antsIn, count) || (event != "I" && event != "O")) continue;
    const double seconds = static_cast<double>(ms) / 1000.0;
    const bool ant = id.rfind("ant_", 0) == 0;
    // A record counts the ants in the box with its own ant; after an "O" it has left.
    m.inBox.push_back({seconds, event == "I" ? count : count - (ant ? 1 : 0)});
    if (!ant) continue;
    if (event == "I") {
      enteredAt[id] = static_cast<uint32_t>(ms);
    } else {
      ++m.antsLeft;
      m.out.push_back({seconds, m.antsLeft});
      const auto it = enteredAt.find(id);
      if (it != enteredAt.end()) times.push_back(static_cast<uint32_t>(ms) - it->second);
    }
  }
  if (!times.empty()) {
    double sum = 0;
    for (uint32_t t : times) sum += t;
    m.meanMs = sum / static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    const size_t half = times.size() / 2;
    m.medianMs =
        times.size() % 2 ? times[half] : (static_cast<double>(times[half - 1]) + times[half]) / 2;
  }
  return m;
}
