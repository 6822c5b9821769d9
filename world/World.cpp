#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "sim/fast/FastSenses.h"
#include "sim/model/LiteralSenses.h"
#include "sim/model/objPheromone.h"

TWorld::TWorld() {
  SetLiteral(false);
}

TWorld::~TWorld() = default;

void TWorld::SetLiteral(bool literal) {
  FLiteral = literal;
  if (literal) {
    FObjects.SetSenses(std::make_unique<TLiteralSenses>(FObjects));
  } else {
    FObjects.SetSenses(std::make_unique<TFastSenses>(FObjects));
  }
}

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

void TWorld::RunFrameUndrawn(int32_t frameRate) {
  StepWorld(frameRate);
  EndFrame();
  UpdateCounters();
}

void TWorld::EndFrame() {
  PurgeRemoved();
  PurgeArrived();
  CollectSpent();
}

void TWorld::FetchObject(size_t i) const {
  // An ant's object is 280 bytes: five cache lines.
  const char* object = reinterpret_cast<const char*>(FObjects[i]);
  for (size_t line = 0; line < 5; ++line) __builtin_prefetch(object + 64 * line);
}

void TWorld::StepWorld(int32_t FrameRate) {
  const TRect arena{0, 0, FAreaWidth, FAreaHeight};
  // Nothing leaves the world during the pass, so whatever the senses build now stays
  // valid; they hear of each object before and after its step, which may move it.
  TSenses& senses = FObjects.Senses();
  struct PassScope {
    TSenses& senses;
    PassScope(TSenses& s, const TWorldList& world, const TRect& a) : senses(s) {
      senses.StepBegins(world, a);
    }
    ~PassScope() { senses.StepEnds(); }
  } scope(senses, FObjects, arena);
  const size_t n = FObjects.Count();
  // With tens of thousands of ants the step of each began by waiting for its object:
  // the objects a few places ahead are fetched meanwhile.
  constexpr size_t kAhead = 4;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n && FObjects.KindAt(i + kAhead) == TObjKind::okMobile)
      FetchObject(i + kAhead);
    if (FObjects.KindAt(i) != TObjKind::okMobile) continue;  // most are marks: not touched
    senses.Stepping(i);
    static_cast<TMobileObject*>(FObjects[i])->Step(arena, FrameRate);
    senses.Stepped(i);
  }
}

void TWorld::CollectSpent() {
  // Every mark's strength at one reading of the clock, this moment of the frame.
  const uint32_t now = GetTickCount();
  std::vector<TObjId>& pending = shared().PendingRemoval;
  if (FObjects.Senses().CollectSpent(now, pending)) return;  // from the accelerator's copies
  const size_t n = FObjects.Count();
  for (size_t i = 0; i < n; ++i) {
    if (FObjects.KindAt(i) != TObjKind::okPheromone) continue;
    if (static_cast<const TPheromone*>(FObjects[i])->IsSpentAt(now))
      pending.push_back(FObjects.IdAt(i));
  }
}

void TWorld::PurgeRemoved() {
  if (shared().PendingRemoval.empty()) return;
  // Every entry is dropped; an object listed twice, or already gone, is destroyed at
  // most once. Destruction has no visible order, so it is one stable pass.
  std::vector<TObjId> ids;
  ids.swap(shared().PendingRemoval);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  FObjects.RemoveIds(ids);
}

void TWorld::PurgeArrived() {
  if (shared().ArrivedAnts.empty()) return;
  std::vector<TObjId> entries;
  entries.swap(shared().ArrivedAnts);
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

void TWorld::SetSpeed(int32_t position) {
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
    shared().ArrivedAnts.push_back(FObjects[i]->FId);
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
  StopTimer();
}

void TWorld::Clear() {
  FObjects.Clear();
  FRemovedByCommand.clear();
  FAntsOut = FAntsIn = FPheromoneCount = 0;
  FLog.Clear();
}

double TWorld::MarkerDistance() const {
  const double dx = Context().InPoint.X - Context().OutPoint.X;
  const double dy = Context().InPoint.Y - Context().OutPoint.Y;
  return std::sqrt(dx * dx + dy * dy);
}

void TWorld::appendRecord(TSimObject* Obj, char Kind, TEventCause cause) {
  FLog.Append(Obj->FName, Kind, FAntsIn, area(), MarkerDistance(), cause);
}

void TWorld::LogEvent(TSimObject* Obj, char Kind) {
  const double d = MarkerDistance();
  UpdateCounters();
  const auto* ant = Obj->IsMobile() ? dynamic_cast<const TAnt*>(Obj) : nullptr;
  FLog.Append(Obj->FName, Kind, FAntsIn, area(), d,
              Kind == 'I' ? TEventCause::ecEntered : TEventCause::ecLeftThroughOut,
              Kind == 'I' && ant && ant->IsSearching());
}

TWorld::TDriverState TWorld::DriverState() const {
  return {FAreaWidth, FAreaHeight, FLastWidth,      FLastHeight,
          FAntsOut,   FAntsIn,     FPheromoneCount, FRemovedByCommand};
}

void TWorld::Restore(const TDriverState& driver, std::vector<std::unique_ptr<TSimObject>> objects,
                     TObjId lastId, const TSimContext& context, const TExperimentLog& log) {
  FObjects.Restore(std::move(objects), lastId);
  shared() = context;
  FAreaWidth = driver.areaWidth;
  FAreaHeight = driver.areaHeight;
  FLastWidth = driver.lastWidth;
  FLastHeight = driver.lastHeight;
  FAntsOut = driver.antsOut;
  FAntsIn = driver.antsIn;
  FPheromoneCount = driver.pheromoneCount;
  FRemovedByCommand = driver.removedByCommand;
  auto listener = std::move(FLog.OnRecord);
  FLog = log;
  FLog.OnRecord = std::move(listener);
}

void TWorld::ShiftClock(uint32_t delta) {
  const size_t n = FObjects.Count();
  for (size_t i = 0; i < n; ++i) {
    TSimObject* o = FObjects[i];
    if (o->IsPheromone()) {
      auto* p = static_cast<TPheromone*>(o);
      p->FCreated += delta;
      p->FExpires += delta;
    } else if (o->IsMobile()) {
      static_cast<TMobileObject*>(o)->FPauseTick += delta;
    }
  }
  FLog.FTimerStart += delta;
  FLog.SetExperimentMark(FLog.ExperimentMsAtMark(), FLog.ExperimentClockAtMark() + delta);
  FObjects.Senses().Cleared();  // the accelerator's copies of the marks are taken afresh
}
