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
  void SetAreaSize(int32_t width, int32_t height);
  int32_t AreaWidth() const { return FAreaWidth; }
  int32_t AreaHeight() const { return FAreaHeight; }

  /// The literal senses: every ant scans the whole world list, as the reference the
  /// accelerator (grids, caches and vector kernels) must match bit for bit. The
  /// accelerator is the default. Not during a frame.
  void SetLiteral(bool literal);
  bool Literal() const { return FLiteral; }

  /// What the world's objects share: random source, serials, markers, removal channels.
  TSimContext& Context() { return FObjects.Context(); }
  const TSimContext& Context() const { return FObjects.Context(); }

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
  void barSpeedChange(int32_t position);
  void EliminatePher();
  /// Lists every object for leaving at the next purge; nothing is removed yet.
  void EliminateAnts();
  void ResetCounters() { FAntsOut = 0; }
  /// "Clear all": pheromones at once, ants through a purge, counters and timer stopped.
  void ClearAll();
  /// As when the window opens, for a new run: no objects, counters 0, no records.
  void Clear();

  // --- Rendering ----------------------------------------------------------------------
  void RenderFrame(TDrawSurface& surface, int32_t frameRate);
  void DrawMarkers(TCanvas& Canvas);
  /// A marker dragged beyond the box is shown at its edge, so that the user sees where
  /// it went (and "Reset Markers" brings it back).
  void DrawMarkerHint(TCanvas& Canvas, const TDoublePoint& p, const char* label);
  void DrawObjects(TCanvas& Canvas);
  void DrawOverlay(TCanvas& Canvas, int32_t frameRate);

  // --- Markers ------------------------------------------------------------------------
  /// Places IN at the centre and OUT near the lower right corner.
  void FormShow();
  /// "Reset Markers": IN and OUT where FormShow puts them for the box as it is now (a
  /// marker dragged out of the box can be grabbed again).
  void ResetMarkers() { FormShow(); }
  /// Keeps both markers in proportion to the new size.
  void FormResize();
  /// IN, or OUT, to this point, as a drag that ends there puts it (a scenario's move).
  void MoveIn(int32_t X, int32_t Y) {
    Context().InPoint = {static_cast<double>(X), static_cast<double>(Y)};
  }
  void MoveOut(int32_t X, int32_t Y) {
    Context().OutPoint = {static_cast<double>(X), static_cast<double>(Y)};
  }
  void MouseDown(int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void MouseUp(int32_t X, int32_t Y);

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

  /// A line the indicator overlay adds under its three when not empty ("paused", the
  /// speed-up): how the window shows its own state of time.
  std::string FStatusText;

  /// Called whenever the counters were recounted (end of frame, each record).
  std::function<void()> OnCountersChanged;

  TWorldList FObjects;
  bool FDragIn = false;
  bool FDragOut = false;
  int32_t FLastWidth = 0;
  int32_t FLastHeight = 0;
  int32_t FAntsOut = 0;
  int32_t FAntsIn = 0;
  int32_t FPheromoneCount = 0;
  /// The experiment timer and records (FTimerRunning, FTimerStart, FEventLog).
  TExperimentLog FLog;

 private:
  void recount();
  void appendRecord(TSimObject* Obj, char Kind, TEventCause cause);
  int32_t area() const;

  /// What "Eliminate Ants" listed for leaving, so that the purge records why they left;
  /// sorted, emptied by the purge.
  std::vector<TObjId> FRemovedByCommand;
  int32_t FAreaWidth = 0;
  int32_t FAreaHeight = 0;
  bool FLiteral = false;
};
