#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "eventlog/EventRecords.h"
#include "platform/DrawSurface.h"
#include "sim/model/WorldList.h"
#include "sim/model/objAnts.h"

/// The world driver both front ends share: the owning world list and its frame cycle,
/// the removal purges and counters, the commands on the whole world, the scene
/// rendering, the IN and OUT markers, ant release and the experiment records.
///
/// It knows nothing of windows: the front end tells it the drawing area's size, hands
/// it a surface to render on and the frame rate to step with, and reads the counters.
class TWorld {
 public:
  TWorld();
  ~TWorld();
  TWorld(const TWorld&) = delete;
  TWorld& operator=(const TWorld&) = delete;

  // --- Drawing area -------------------------------------------------------------------
  /// The drawing area's size in pixels: the arena, the area in the records and overlay.
  /// The markers stay where they are (see ResizeArea).
  void SetAreaSize(int32_t width, int32_t height);
  int32_t AreaWidth() const { return FAreaWidth; }
  int32_t AreaHeight() const { return FAreaHeight; }

  /// The literal senses: every ant scans the whole world list, as the reference the
  /// accelerator (grids, caches and vector kernels) must match bit for bit. The
  /// accelerator is the default. Not during a frame.
  void SetLiteral(bool literal);
  bool Literal() const { return FLiteral; }

  // --- What the world holds -----------------------------------------------------------
  const TWorldList& Objects() const { return FObjects; }
  /// The list itself, for code that builds objects into this world (their constructors
  /// name the list they join): a test's scene, a saved world's reader.
  TWorldList& Objects() { return FObjects; }
  /// What the world's objects share: random source, serials, markers, removal channels.
  const TSimContext& Context() const { return FObjects.Context(); }
  /// The shared state as a new program has it: seed 0, serials from 1, markers at
  /// (0, 0), indicators off, no removals waiting.
  void ResetSharedState() { FObjects.Context() = TSimContext{}; }
  void SetShowIndicators(bool show) { FObjects.Context().ShowIndicators = show; }

  /// The counters as the last recount left them ("Ants In", "Pheromones") and the ants
  /// counted out since the last reset ("Ants Out").
  int32_t AntsIn() const { return FAntsIn; }
  int32_t AntsOut() const { return FAntsOut; }
  int32_t PheromoneCount() const { return FPheromoneCount; }

  /// The experiment timer and records (FTimerRunning, FTimerStart, FEventLog).
  const TExperimentLog& Log() const { return FLog; }
  /// The record lines, moved out of the log, which is left as when the window opens: for
  /// a run that ends with them, so that they are not held twice.
  TRecordLines TakeRecordLines() {
    TRecordLines lines = std::move(FLog.FEventLog);
    FLog.Clear();
    return lines;
  }
  /// Called with each record as it is added (the runner's per-ant tables).
  void SetOnRecord(std::function<void(const TEventEntry&, std::string_view name)> onRecord) {
    FLog.OnRecord = std::move(onRecord);
  }

  // --- Frame cycle --------------------------------------------------------------------
  /// One frame: step, render (purges and collection first), counters. The caller skips
  /// it while the surface cannot draw.
  void RunFrame(TDrawSurface& surface, int32_t frameRate);
  /// A frame that changes the world exactly as RunFrame does, without drawing: step,
  /// purges, collection of spent marks, counters. For headless runs.
  void RunFrameUndrawn(int32_t frameRate);
  /// Steps every non-pheromone present before the pass, in list order. Nothing leaves
  /// the world here; marks laid during the pass are not visited.
  void StepWorld(int32_t FrameRate);
  /// What every frame does between its step and its drawing, drawn or not, in this
  /// order: the removals (so a removed ant that also arrived is not recorded), the
  /// arrivals, then the spent marks (drawn once more, removed at the next frame).
  void EndFrame();
  void PurgeRemoved();
  /// Lists every spent pheromone for removal at the next purge. Before drawing, so that
  /// a spent mark is drawn once more, then removed.
  void CollectSpent();
  /// Records "O" for each arrived object still in the world, destroys it and counts it
  /// out. An entry whose object has already left is dropped unrecorded and uncounted.
  void PurgeArrived();
  /// Recounts ants in and pheromones, then tells the front end.
  void UpdateCounters();

  // --- Commands -----------------------------------------------------------------------
  /// The speed slider: every mobile object in the box takes the new speed.
  void SetSpeed(int32_t position);
  void EliminatePher();
  /// Lists every object for leaving at the next purge; nothing is removed yet.
  void EliminateAnts();
  void ResetCounters() { FAntsOut = 0; }
  /// "Clear all": pheromones at once, ants through a purge, counters and timer stopped.
  void ClearAll();
  /// As when the window opens, for a new run: no objects, counters 0, no records.
  void Clear();
  /// Starts the timer if it is stopped, clearing the records (as a release does).
  void StartTimer() { FLog.StartTimer(); }
  /// Starts the experiment over from now, keeping the records.
  void ResetTimer() { FLog.ResetTimer(); }
  void StopTimer() { FLog.StopTimer(); }

  // --- Rendering ----------------------------------------------------------------------
  /// Purges first (the one change a render makes), then draws the floor, the markers,
  /// the objects and the overlay.
  void RenderFrame(TDrawSurface& surface, int32_t frameRate);
  void DrawMarkers(TCanvas& Canvas) const;
  /// A marker dragged beyond the box is shown at its edge, so that the user sees where
  /// it went (and "Reset Markers" brings it back).
  void DrawMarkerHint(TCanvas& Canvas, const TDoublePoint& p, const char* label) const;
  void DrawObjects(TCanvas& Canvas) const;
  void DrawOverlay(TCanvas& Canvas, int32_t frameRate) const;
  /// A line the indicator overlay adds under its three when not empty ("paused", the
  /// speed-up): how the front end shows its own state of time.
  void SetStatusText(std::string text) { FStatusText = std::move(text); }
  const std::string& StatusText() const { return FStatusText; }
  /// The object the front end has selected, drawn ringed (an ant with its trail); 0 for
  /// none. Drawing only: the simulation never reads it.
  void SetHighlight(TObjId id) { FHighlight = id; }
  TObjId Highlight() const { return FHighlight; }
  void DrawHighlight(TCanvas& Canvas) const;

  // --- Markers ------------------------------------------------------------------------
  /// IN at the centre and OUT near the lower right corner of the area as it is now, as
  /// when the window is shown and by "Reset Markers" (a marker dragged out of the box
  /// can be grabbed again).
  void PlaceMarkers();
  /// The area takes a new size and both markers keep their place in proportion.
  void ResizeArea(int32_t width, int32_t height);
  /// Whether (X, Y) is within IN's, or OUT's, 17 x 17 hit area: where a drag grabs it.
  bool HitsIn(int32_t X, int32_t Y) const;
  bool HitsOut(int32_t X, int32_t Y) const;
  /// IN, or OUT, to this point: a drag's step, a scenario's move.
  void MoveIn(int32_t X, int32_t Y) { MoveIn({static_cast<double>(X), static_cast<double>(Y)}); }
  void MoveOut(int32_t X, int32_t Y) { MoveOut({static_cast<double>(X), static_cast<double>(Y)}); }
  void MoveIn(const TDoublePoint& p) { FObjects.Context().InPoint = p; }
  void MoveOut(const TDoublePoint& p) { FObjects.Context().OutPoint = p; }

  // --- Release ------------------------------------------------------------------------
  /// A release button: starts the timer, then releases the number the text gives, or
  /// one ant on IN itself when the text is not an integer.
  void ReleaseFromText(const std::string& countText, TAntState kind, const TAntParams& params);
  /// How many ants ReleaseFromText lets out for this text.
  static int64_t AntsToRelease(const std::string& countText);
  /// The most ants one release may let out, in a scenario and in the window: about 1 GB
  /// of ants and records, within a machine with a few gigabytes.
  static constexpr int64_t kMaxReleaseCount = 1000000;
  /// What a released ant takes with its share of the index and the records, as measured
  /// (10^6 ants released at once: 1.0 GB in trelvo-run).
  static constexpr int64_t kBytesPerAnt = 1024;
  void ReleaseAnts(int32_t N, TAntState kind, const TAntParams& params);
  void ReleaseAnt(TDoublePoint P, TAntState kind, const TAntParams& params);

  // --- Records ------------------------------------------------------------------------
  void LogEvent(TSimObject* Obj, char Kind);
  double MarkerDistance() const;

  /// Called whenever the counters were recounted (end of frame, each record).
  std::function<void()> OnCountersChanged;

  // --- A saved world ------------------------------------------------------------------
  /// What the driver holds itself, besides its objects, the shared state and the records.
  struct TDriverState {
    int32_t areaWidth = 0, areaHeight = 0;
    int32_t lastWidth = 0, lastHeight = 0;
    int32_t antsOut = 0, antsIn = 0, pheromoneCount = 0;
    std::vector<TObjId> removedByCommand;  ///< sorted, unique
  };
  TDriverState DriverState() const;
  /// A saved world in place of this one, as it was: the objects in list order with their
  /// identities, the last identity issued, the shared state and the timer with its
  /// records (the record listener stays). The accelerator rebuilds itself from them.
  void Restore(const TDriverState& driver, std::vector<std::unique_ptr<TSimObject>> objects,
               TObjId lastId, const TSimContext& context, const TExperimentLog& log);
  /// Moves every clock reading the world keeps (marks' creation and expiry, pauses, the
  /// timer) by `delta`, so that with the clock moved as much every age, expiry and pause
  /// stays as it was: a saved world forked onto another stretch of the clock.
  void ShiftClock(uint32_t delta);

 private:
  /// Asks the processor for the object at list index i, which is drawn or stepped soon:
  /// with tens of thousands of ants their objects are not in the cache. A hint only.
  void FetchObject(size_t i) const;
  TSimContext& shared() { return FObjects.Context(); }
  void recount();
  void appendRecord(TSimObject* Obj, char Kind, TEventCause cause);
  int32_t area() const;

  TWorldList FObjects;
  /// The area's size at the last placement or rescaling, 0 before the first: what a
  /// resize scales the markers from.
  int32_t FLastWidth = 0;
  int32_t FLastHeight = 0;
  int32_t FAntsOut = 0;
  int32_t FAntsIn = 0;
  int32_t FPheromoneCount = 0;
  TExperimentLog FLog;
  std::string FStatusText;
  TObjId FHighlight = 0;
  /// What "Eliminate Ants" listed for leaving, so that the purge records why they left;
  /// sorted, emptied by the purge.
  std::vector<TObjId> FRemovedByCommand;
  int32_t FAreaWidth = 0;
  int32_t FAreaHeight = 0;
  bool FLiteral = false;
};
