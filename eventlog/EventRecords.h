#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Why a record was written, which its line does not say: an "O" is written both for an
/// ant that left through OUT and for an object that "Eliminate Ants" or "Clear all"
/// removed.
enum class TEventCause : uint8_t { ecEntered, ecLeftThroughOut, ecRemovedByCommand };

/// Whether a record's name is an ant's (the rest are marks "Eliminate Ants" removed).
inline bool IsAntName(std::string_view name) {
  return name.substr(0, 4) == "ant_";
}

/// The name in a record line: its second field.
std::string_view RecordName(std::string_view line);

/// A record as the chart reads it, beside its line, which holds its name. Kept small:
/// a run of many ants holds one for every record.
struct TEventEntry {
  /// Milliseconds since the experiment started: unlike the line's timestamp it runs on
  /// across "Reset Timer" and across a wrap of the clock.
  uint64_t experimentMs = 0;
  /// Ants in the box after the event.
  int32_t antsAfter = 0;
  TEventCause cause = TEventCause::ecEntered;
  /// An ant that entered searching (what its line does not say either).
  bool searching = false;
  /// The record is an ant's (IsAntName of its name).
  bool ant = false;
  bool IsAnt() const { return ant; }
};

/// The record lines, packed: their text in blocks, and where each line lies. A run of
/// many ants keeps a line for each entry and each departure; kept as strings, each took a
/// string and a block of its own of twice its length. A line stays where it is as more
/// are added, so a view of it stays valid until the list is cleared or assigned.
class TRecordLines {
 public:
  TRecordLines() = default;
  TRecordLines(std::initializer_list<std::string_view> lines);
  TRecordLines(const TRecordLines& other);
  TRecordLines(TRecordLines&& other) noexcept = default;
  TRecordLines& operator=(const TRecordLines& other);
  TRecordLines& operator=(TRecordLines&& other) noexcept = default;

  size_t size() const { return at_.size(); }
  bool empty() const { return at_.empty(); }
  std::string_view operator[](size_t i) const {
    const TAt& a = at_[i];
    return {blocks_[a.block].get() + a.offset, a.length};
  }
  std::string_view back() const { return (*this)[size() - 1]; }
  void push_back(std::string_view line);
  void reserve(size_t n) { at_.reserve(n); }
  /// Empty, holding no memory.
  void clear();
  /// The lines as strings.
  std::vector<std::string> Strings() const;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;
    const_iterator(const TRecordLines* lines, size_t at) : lines_(lines), at_(at) {}
    std::string_view operator*() const { return (*lines_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }
    bool operator!=(const const_iterator& o) const { return at_ != o.at_; }

   private:
    const TRecordLines* lines_;
    size_t at_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  struct TAt {
    uint32_t block, offset, length;
  };
  static constexpr size_t kBlock = size_t{1} << 16;
  std::vector<std::unique_ptr<char[]>> blocks_;  // kBlock bytes each, or one longer line
  size_t used_ = kBlock;                         // of the last block
  std::vector<TAt> at_;
};

bool operator==(const TRecordLines& a, const TRecordLines& b);
bool operator==(const TRecordLines& a, const std::vector<std::string>& b);
inline bool operator!=(const TRecordLines& a, const TRecordLines& b) {
  return !(a == b);
}
/// One line each (as a test's failure message shows them).
std::ostream& operator<<(std::ostream& out, const TRecordLines& lines);

/// The experiment timer and its event records: one comma-joined line per ant that
/// enters ("I") or leaves ("O") the box.
class TExperimentLog {
 public:
  /// Starts a new experiment unless one runs: empties the records, restarts the clock.
  void StartTimer();
  void StopTimer() { FTimerRunning = false; }
  /// "Reset Timer": restarts the clock and runs; the records stay.
  void ResetTimer();
  /// As when the window opens: stopped, no records.
  void Clear() {
    FTimerRunning = false;
    FTimerStart = 0;
    FEventLog.clear();
    FEvents.clear();
    experimentMs_ = 0;
    experimentClock_ = 0;
  }
  /// Milliseconds since the last start or reset, wrapping with the clock.
  uint32_t Elapsed() const;

  /// Milliseconds since the experiment started, running on across resets and wraps.
  uint64_t ExperimentMs() const;

  /// Appends one record stamped with the clock now. Written whether or not the timer
  /// runs. `antsIn` counts the ants in the box with the recorded one.
  void Append(const std::string& name, char kind, int32_t antsIn, int32_t area, double distance,
              TEventCause cause, bool searching = false);

  /// timestamp,ant_id,event,ants_in,area,distance; the distance always with one decimal
  /// and a point.
  static std::string FormatRecord(uint32_t timestamp, const std::string& name, char kind,
                                  int32_t antsIn, int32_t area, double distance);

  bool FTimerRunning = false;
  uint32_t FTimerStart = 0;
  TRecordLines FEventLog;
  /// One entry per line of FEventLog, in the same order.
  std::vector<TEventEntry> FEvents;

  /// Told of every record as it is appended, with its name (the headless runner's
  /// summary).
  std::function<void(const TEventEntry& entry, std::string_view name)> OnRecord;

  /// The experiment's milliseconds as of the last record, and the clock reading then:
  /// what ExperimentMs counts on from (a saved world keeps both).
  uint64_t ExperimentMsAtMark() const { return experimentMs_; }
  uint32_t ExperimentClockAtMark() const { return experimentClock_; }
  void SetExperimentMark(uint64_t ms, uint32_t clock) {
    experimentMs_ = ms;
    experimentClock_ = clock;
  }

 private:
  uint64_t experimentMs_ = 0;  // at the clock reading below
  uint32_t experimentClock_ = 0;
};

/// Cuts the first comma-separated field off `Line` into `Field` (the comma is dropped);
/// a line without a comma becomes the field whole, and an empty line gives an empty field.
void NextField(std::string& Line, std::string& Field);

/// Every record followed by a carriage return and a line feed, the last one included:
/// the text "Copy to Clipboard" hands over.
std::string RecordsAsText(const TRecordLines& lines);

/// The records as a CSV file: the header line, then every record, each line ending in
/// a carriage return and a line feed.
std::string RecordsAsCsv(const TRecordLines& lines);
