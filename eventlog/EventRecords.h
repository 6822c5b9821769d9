#pragma once

#include <cstdint>
#include <functional>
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
  std::vector<std::string> FEventLog;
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
std::string RecordsAsText(const std::vector<std::string>& lines);

/// The records as a CSV file: the header line, then every record, each line ending in
/// a carriage return and a line feed.
std::string RecordsAsCsv(const std::vector<std::string>& lines);
