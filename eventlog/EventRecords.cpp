/*
 * Keeps each recorded event in two forms, a packed text line and a small entry for the chart, both
 * added by one Append so that the same index means the same event in either list. Two times run
 * side by side: the timer start, which a reset moves and which stamps the lines, and the
 * experiment mark, which a reset leaves alone and each record carries forward. The line list puts
 * its text in blocks that stay put as it grows; the last functions join those lines for the
 * clipboard or a CSV file.
 */
#include "eventlog/EventRecords.h"

#include <cstring>
#include <ostream>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Numbers.h"

void TExperimentLog::StartTimer() {
  if (FTimerRunning) return;
  FTimerRunning = true;
  FEventLog.clear();
  FEvents.clear();
  FTimerStart = GetTickCount();
  experimentMs_ = 0;
  // The same reading as FTimerStart, so both times count from one moment; a second call to the
  // clock could set them a tick apart.
  experimentClock_ = FTimerStart;
}

uint64_t TExperimentLog::ExperimentMs() const {
  // Leaves the mark where it is and adds the distance from it. The 32-bit difference wraps too: a
  // mark at 0xFFFFFFF0 and a reading of 0x10 give 32 ms.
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
  // `antsIn` still counts an ant that is leaving, so 5 becomes 4; a removed mark is no ant, and 5
  // stays 5.
  entry.antsAfter = cause != TEventCause::ecEntered && entry.IsAnt() ? antsIn - 1 : antsIn;
  FEvents.push_back(entry);
  // Called last, when both lists hold the record; the entry is a reference into FEvents, good
  // until that list next grows or is emptied.
  if (OnRecord) OnRecord(FEvents.back(), name);
}

std::string_view RecordName(std::string_view line) {
  const size_t from = line.find(',');
  if (from == std::string_view::npos) return {};
  const size_t to = line.find(',', from + 1);
  // In "120,ant_7,I,3" the commas lie at 3 and 9, which gives 5 characters from position 4:
  // "ant_7". The result is a view into `line`.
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
  // The 6 are five commas and the one character of `kind`.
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

TRecordLines::TRecordLines(std::initializer_list<std::string_view> lines) {
  for (const std::string_view line : lines) push_back(line);
}

TRecordLines::TRecordLines(const TRecordLines& other) {
  at_.reserve(other.size());
  for (const std::string_view line : other) push_back(line);
}

TRecordLines& TRecordLines::operator=(const TRecordLines& other) {
  // The copy is complete before the move replaces the old lines, so a failed allocation leaves
  // them as they were.
  if (this != &other) *this = TRecordLines(other);
  return *this;
}

void TRecordLines::push_back(std::string_view line) {
  if (line.size() > UINT32_MAX) throw std::length_error("a record line of more than 4 GB");
  if (line.size() > kBlock) {
    blocks_.emplace_back(new char[line.size()]);
    used_ = kBlock;  // the next line starts a block of its own
  } else if (blocks_.empty() || kBlock - used_ < line.size()) {
    blocks_.emplace_back(new char[kBlock]);
    used_ = 0;
  }
  // After a longer line `used_` is kBlock, so an empty line may get offset kBlock; its length of 0
  // means nothing is read there.
  const size_t offset = line.size() > kBlock ? 0 : used_;
  if (!line.empty()) std::memcpy(blocks_.back().get() + offset, line.data(), line.size());
  at_.push_back({static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(offset),
                 static_cast<uint32_t>(line.size())});
  if (line.size() <= kBlock) used_ += line.size();
}

void TRecordLines::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  at_.clear();
  at_.shrink_to_fit();
  used_ = kBlock;
}

std::vector<std::string> TRecordLines::Strings() const {
  return std::vector<std::string>(begin(), end());
}

bool operator==(const TRecordLines& a, const TRecordLines& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool operator==(const TRecordLines& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::ostream& operator<<(std::ostream& out, const TRecordLines& lines) {
  for (const std::string_view line : lines) out << line << '\n';
  return out;
}

std::string RecordsAsText(const TRecordLines& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string RecordsAsCsv(const TRecordLines& lines) {
  return "timestamp,ant_id,event,ants_in,area,distance\r\n" + RecordsAsText(lines);
}
