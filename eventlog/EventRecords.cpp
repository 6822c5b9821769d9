#include "eventlog/EventRecords.h"

#include "platform/Clock.h"
#include "platform/Numbers.h"

void TExperimentLog::StartTimer() {
  if (FTimerRunning) return;
  FTimerRunning = true;
  FEventLog.clear();
  FTimerStart = GetTickCount();
}

void TExperimentLog::ResetTimer() {
  FTimerStart = GetTickCount();
  FTimerRunning = true;
}

uint32_t TExperimentLog::Elapsed() const {
  return GetTickCount() - FTimerStart;
}

void TExperimentLog::Append(const std::string& name, char kind, int32_t antsIn, int32_t area,
                            double distance) {
  FEventLog.push_back(FormatRecord(Elapsed(), name, kind, antsIn, area, distance));
  if (OnRecord) OnRecord(name, kind);
}

std::string TExperimentLog::FormatRecord(uint32_t timestamp, const std::string& name, char kind,
                                         int32_t antsIn, int32_t area, double distance) {
  std::string line = std::to_string(timestamp);
  line += ',';
  line += name;
  line += ',';
  line += kind;
  line += ',';
  line += std::to_string(antsIn);
  line += ',';
  line += std::to_string(area);
  line += ',';
  line += FormatFixed(distance, 1, '.');
  return line;
}

void NextField(std::string& Line, std::string& Field) {
  Field.clear();
  if (Line.empty()) return;
  const size_t comma = Line.find(',');
  if (comma == std::string::npos) {
    Field.swap(Line);
    Line.clear();
    return;
  }
  Field = Line.substr(0, comma);
  Line.erase(0, comma + 1);
}

std::string RecordsAsText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string RecordsAsCsv(const std::vector<std::string>& lines) {
  return "timestamp,ant_id,event,ants_in,area,distance\r\n" + RecordsAsText(lines);
}
