#include "eventlog/EventRecords.h"

#include "platform/Clock.h"
#include "platform/Numbers.h"

void TExperimentLog::StartTimer() {
  if (FTimerRunning) return;
  FTimerRunning = true;
  FEventLog.clear();
  FEvents.clear();
  FTimerStart = GetTickCount();
  experimentMs_ = 0;
  experimentClock_ = FTimerStart;
}

uint64_t TExperimentLog::ExperimentMs() const {
  return experimentMs_ + static_cast<uint32_t>(GetTickCount() - experimentClock_);
}

void TExperimentLog::ResetTimer() {
  FTimerStart = GetTickCount();
  FTimerRunning = true;
}

uint32_t TExperimentLog::Elapsed() const {
  return GetTickCount() - FTimerStart;
}

void TExperimentLog::Append(const std::string& name, char kind, int32_t antsIn, int32_t area,
                            double distance, TEventCause cause, bool searching) {
  FEventLog.push_back(FormatRecord(Elapsed(), name, kind, antsIn, area, distance));
  // Experiment time moves on by each difference of two readings, so a wrap of the clock
  // between them costs nothing.
  const uint32_t now = GetTickCount();
  experimentMs_ += static_cast<uint32_t>(now - experimentClock_);
  experimentClock_ = now;
  TEventEntry entry;
  entry.experimentMs = experimentMs_;
  entry.ant = IsAntName(name);
  entry.cause = cause;
  entry.searching = searching;
  entry.antsAfter = cause != TEventCause::ecEntered && entry.IsAnt() ? antsIn - 1 : antsIn;
  FEvents.push_back(std::move(entry));
  if (OnRecord) OnRecord(FEvents.back(), name);
}

std::string_view RecordName(std::string_view line) {
  const size_t from = line.find(',');
  if (from == std::string_view::npos) return {};
  const size_t to = line.find(',', from + 1);
  return line.substr(from + 1,
                     to == std::string_view::npos ? std::string_view::npos : to - from - 1);
}

std::string TExperimentLog::FormatRecord(uint32_t timestamp, const std::string& name, char kind,
                                         int32_t antsIn, int32_t area, double distance) {
  const std::string stamp = std::to_string(timestamp), in = std::to_string(antsIn),
                    size = std::to_string(area), far = FormatFixed(distance, 1, '.');
  // Reserved whole: a run keeps every line, and one grown by appending holds half again
  // its length.
  std::string line;
  line.reserve(stamp.size() + name.size() + in.size() + size.size() + far.size() + 6);
  line += stamp;
  line += ',';
  line += name;
  line += ',';
  line += kind;
  line += ',';
  line += in;
  line += ',';
  line += size;
  line += ',';
  line += far;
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
