#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/Numbers.h"
#include "sim/objPheromone.h"

TWorld::~TWorld() = default;

void TWorld::SetAreaSize(int32_t width, int32_t height) {
  FAreaWidth = width;
  FAreaHeight = height;
}

int32_t TWorld::area() const {
  return Wrap32(int64_t{FAreaWidth} * FAreaHeight);
}

void TWorld::RunFrame(TDrawSurface& surface, int32_t frameRate) {
  StepWorld(frameRate);
  RenderFrame(surface, frameRate);
  UpdateCounters();
}

void TWorld::StepWorld(int32_t FrameRate) {
  const TRect arena{0, 0, FAreaWidth, FAreaHeight};
  // Nothing leaves the world during the pass, so an index built now stays valid; each
  // object is re-filed once its step has moved it.
  struct IndexScope {
    TWorldList& list;
    bool on;
    IndexScope(TWorldList& l, bool use, const TRect& a) : list(l), on(use) {
      if (on) list.BeginIndex(a);
    }
    ~IndexScope() {
      if (on) list.EndIndex();
    }
  } scope(FObjects, !FLiteral, arena);
  const size_t n = FObjects.Count();
  for (size_t i = 0; i < n; ++i) {
    if (FObjects.KindAt(i) != TObjKind::okMobile) continue;  // most are marks: not touched
    static_cast<TMobileObject*>(FObjects[i])->Step(arena, FrameRate);
    FObjects.IndexMoved(i);
  }
}

void TWorld::PurgeRemoved() {
  if (PendingRemoval.empty()) return;
  // Every entry is dropped; an object listed twice, or already gone, is destroyed at
  // most once. Destruction has no visible order, so it is one stable pass.
  std::vector<TObjId> ids;
  ids.swap(PendingRemoval);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  FObjects.RemoveIds(ids);
}

void TWorld::PurgeArrived() {
  if (ArrivedAnts.empty()) return;
  std::vector<TObjId> entries;
  entries.swap(ArrivedAnts);
  std::vector<TObjId> byCommand;
  byCommand.swap(FRemovedByCommand);  // sorted: identities are handed out in order

  // Each record counts the ants still in the box, the leaving one included. Counting
  // once and stepping the count down as objects go gives the same numbers as a recount
  // per record, and the objects go in one stable pass at the end.
  recount();
  std::unordered_set<TObjId> gone;
  std::vector<TObjId> removed;
  for (const TObjId id : entries) {
    TSimObject* obj = FObjects.Find(id);
    if (!obj || gone.count(id)) continue;  // left already: never recorded or counted twice
    appendRecord(obj, 'O',
                 std::binary_search(byCommand.begin(), byCommand.end(), id)
                     ? TEventCause::ecRemovedByCommand
                     : TEventCause::ecLeftThroughOut);
    if (OnCountersChanged) OnCountersChanged();
    if (obj->IsPheromone()) {
      --FPheromoneCount;
    } else if (obj->IsMobile() && static_cast<TMobileObject*>(obj)->FReleased) {
      --FAntsIn;
    }
    gone.insert(id);
    removed.push_back(id);
    FAntsOut = Wrap32(int64_t{FAntsOut} + 1);
  }
  std::sort(removed.begin(), removed.end());
  FObjects.RemoveIds(removed);
}

void TWorld::recount() {
  // The list keeps both counts as objects enter and leave: a record per released ant
  // costs no pass over the world.
  FAntsIn = Wrap32(static_cast<int64_t>(FObjects.ReleasedCount()));
  FPheromoneCount = Wrap32(static_cast<int64_t>(FObjects.PheromoneCount()));
}

void TWorld::UpdateCounters() {
  recount();
  if (OnCountersChanged) OnCountersChanged();
}

void TWorld::barSpeedChange(int32_t position) {
  const size_t n = FObjects.Count();
  for (size_t i = 0; i < n; ++i) {
    TSimObject* obj = FObjects[i];
    if (obj->IsMobile()) static_cast<TMobileObject*>(obj)->FSpeed = position;
  }
}

void TWorld::EliminatePher() {
  FObjects.RemoveIf([](const TSimObject* o) { return o->IsPheromone(); });
}

void TWorld::EliminateAnts() {
  const size_t n = FObjects.Count();
  for (size_t i = 0; i < n; ++i) {
    ArrivedAnts.push_back(FObjects[i]->FId);
    FRemovedByCommand.push_back(FObjects[i]->FId);
  }
  // Twice before a purge lists each object twice: keep the list sorted and unique.
  std::sort(FRemovedByCommand.begin(), FRemovedByCommand.end());
  FRemovedByCommand.erase(std::unique(FRemovedByCommand.begin(), FRemovedByCommand.end()),
                          FRemovedByCommand.end());
}

void TWorld::ClearAll() {
  EliminatePher();
  EliminateAnts();
  PurgeArrived();
  ResetCounters();
  FLog.StopTimer();
}

void TWorld::Clear() {
  FObjects.Clear();
  FRemovedByCommand.clear();
  FDragIn = FDragOut = false;
  FAntsOut = FAntsIn = FPheromoneCount = 0;
  FLog.Clear();
}

double TWorld::MarkerDistance() const {
  const double dx = InPoint.X - OutPoint.X;
  const double dy = InPoint.Y - OutPoint.Y;
  return std::sqrt(dx * dx + dy * dy);
}

void TWorld::appendRecord(TSimObject* Obj, char Kind, TEventCause cause) {
  FLog.Append(Obj->FName, Kind, FAntsIn, area(), MarkerDistance(), cause);
}

void TWorld::LogEvent(TSimObject* Obj, char Kind) {
  const double d = MarkerDistance();
  UpdateCounters();
  FLog.Append(Obj->FName, Kind, FAntsIn, area(), d,
              Kind == 'I' ? TEventCause::ecEntered : TEventCause::ecLeftThroughOut);
}
