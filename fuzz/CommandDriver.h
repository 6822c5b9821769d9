#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DrawSurface.h"
#include "settings/Params.h"
#include "sim/model/Random.h"
#include "sim/model/objPheromone.h"
#include "world/World.h"

/// Drives a world with random user commands and frames and checks its invariants after
/// every one: the clock stands still, steps, jumps and wraps; markers go anywhere; the box
/// shrinks to nothing and back; parameters go to their extremes. `choose(lo, hi)` supplies
/// every choice, from a seeded generator in the tests or from the fuzzer's bytes.
class TCommandDriver {
 public:
  using TChoose = std::function<int(int lo, int hi)>;

  /// Sets up the world the driver starts from: an 800 x 600 box, markers placed,
  /// indicators on. Past `maxObjects` objects the box is cleared, so that it never fills
  /// up (a fuzzer runs smaller worlds, and so many more sequences).
  TCommandDriver(TWorld& world, TManualClock& clock, TChoose choose, size_t maxObjects = 3000)
      : world_(world),
        clock_(clock),
        pick_(std::move(choose)),
        firstId_(world.Objects().LastIssuedId() + 1),
        maxObjects_(maxObjects) {
    world_.SetAreaSize(800, 600);
    world_.PlaceMarkers();
    world_.SetShowIndicators(true);
  }

  /// What a fuzzer runs of one input: this many commands at most, in a world of this many
  /// objects at most. Short sequences in small worlds are many more sequences a minute,
  /// and still reach every state a command can make.
  static constexpr size_t kFuzzCommands = 100;

  /// A fuzzer's input as commands on `world`: the bytes make every choice, until they
  /// run out or kFuzzCommands have run, in a world of kFuzzObjects at most.
  static void RunInput(TWorld& world, TManualClock& clock, const uint8_t* data, size_t size) {
    size_t at = 0;
    TCommandDriver driver(world, clock, FromBytes(data, size, at), kFuzzObjects);
    for (size_t n = 0; at < size && n < kFuzzCommands; ++n) driver.RunOne();
  }
  static constexpr size_t kFuzzObjects = 200;

  /// Choices from a fuzzer's bytes, read from `at` on: one byte a choice, two or three
  /// for wider ranges, and the lowest choice once the bytes run out.
  static TChoose FromBytes(const uint8_t* data, size_t size, size_t& at) {
    return [data, size, &at](int lo, int hi) {
      if (at >= size) return lo;
      const uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
      uint32_t v = data[at++];
      if (span > 256 && at < size) v = (v << 8) | data[at++];
      if (span > 65536 && at < size) v = (v << 8) | data[at++];
      return lo + static_cast<int>(v % span);
    };
  }

  /// A hash of everything the world shows or keeps from frame to frame: each object's
  /// identity and exact position, each ant's heading, state and references, the random
  /// source, the counters and the records. Two worlds given the same commands have the
  /// same fingerprint after each one when they evolve alike. Identities are counted from
  /// the first this driver's world issued, since no two worlds share one.
  uint64_t Fingerprint() const {
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](uint64_t v) {
      for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
      }
    };
    const auto bits = [](double v) {
      uint64_t b;
      std::memcpy(&b, &v, sizeof b);
      return b;
    };
    const auto id = [this](TObjId v) { return v == 0 ? 0 : v - firstId_ + 1; };
    const TWorldList& list = world_.Objects();
    mix(list.Count());
    for (size_t i = 0; i < list.Count(); ++i) {
      const TSimObject* o = list[i];
      mix(id(o->FId));
      mix(bits(o->FX));
      mix(bits(o->FY));
      if (o->IsPheromone()) {
        mix(static_cast<const TPheromone*>(o)->IsReinforced());
        mix(id(static_cast<const TPheromone*>(o)->FOwner));
        continue;
      }
      if (const auto* a = dynamic_cast<const TAnt*>(o)) {
        mix(static_cast<uint32_t>(a->FDirection));
        mix(static_cast<uint32_t>(a->FTargetDirection));
        mix(a->FState);
        mix(a->FPaused);
        mix(static_cast<uint32_t>(a->FInRangeCount));
        mix(id(a->FFollowed));
        mix(id(a->FFollowedOwner));
        mix(a->FTrail.size());
      }
    }
    mix(world_.Context().RandSeed);
    mix(static_cast<uint32_t>(world_.AntsIn()));
    mix(static_cast<uint32_t>(world_.AntsOut()));
    for (const std::string_view line : world_.Log().FEventLog)
      mix(std::hash<std::string_view>{}(line));
    return h;
  }

  /// One command, then the checks; throws std::logic_error naming a broken invariant.
  void RunOne() {
    // Assigned in place: the strings keep their buffers from command to command.
    namesBefore_.resize(world_.Objects().Count());
    for (size_t i = 0; i < world_.Objects().Count(); ++i)
      namesBefore_[i] = world_.Objects()[i]->FName;
    const size_t recordsBefore = world_.Log().FEventLog.size();
    switch (pick_(0, 15)) {
      case 0:
      case 1: {
        static const char* texts[] = {"",   "abc", "7 ", " 7",  "$10", "0",
                                      "-5", "-10", "3",  "x1F", "12",  "1"};
        world_.ReleaseFromText(texts[pick_(0, 11)], pick_(0, 1) ? asSearching : asRegular,
                               params());
        break;
      }
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        frame();
        break;
      case 7:
        world_.EliminatePher();
        break;
      case 8:
        world_.EliminateAnts();
        if (pick_(0, 1)) world_.EliminateAnts();
        break;
      case 9:
        world_.ClearAll();
        break;
      case 10:
        world_.ResetCounters();
        break;
      case 11:
        if (pick_(0, 1)) {
          world_.ResetTimer();
        } else {
          world_.StopTimer();
        }
        break;
      case 12: {
        // A drag, as the window does it: a press that grabs one marker, both or neither,
        // then the release somewhere, in the box or beyond it.
        const int32_t x = pick_(-300, 1500), y = pick_(-300, 1100);
        const int32_t px =
            pick_(0, 1) ? static_cast<int32_t>(world_.Context().InPoint.X) : pick_(-50, 900);
        const int32_t py = static_cast<int32_t>(world_.Context().InPoint.Y);
        const bool in = world_.HitsIn(px, py), out = world_.HitsOut(px, py);
        if (in) world_.MoveIn(x, y);
        if (out) world_.MoveOut(x, y);
        break;
      }
      case 13: {
        const bool zero = pick_(0, 3) == 0;
        world_.ResizeArea(zero ? 0 : pick_(1, 900), zero ? 0 : pick_(1, 700));
        break;
      }
      case 14:
        world_.SetSpeed(pick_(20, 500));
        break;
      default:
        if (world_.Objects().Count() > 0) {
          // A spent mark drawn and destroyed by an ant before the purge: listed twice.
          const int last = static_cast<int>(world_.Objects().Count()) - 1;
          const TObjId id = world_.Objects()[static_cast<size_t>(pick_(0, last))]->FId;
          std::vector<TObjId>& pending = world_.Objects().Context().PendingRemoval;
          pending.push_back(id);
          pending.push_back(id);
        }
        break;
    }
    check(recordsBefore);
    if (world_.Objects().Count() > maxObjects_) world_.ClearAll();  // keep the box from filling up
  }

 private:
  /// The message is built only when the check fails: the checks run after every command,
  /// and a fuzzer runs millions of them.
  static void expect(bool ok, const char* what, const std::string& name = std::string()) {
    if (!ok) throw std::logic_error(name.empty() ? what : what + (": " + name));
  }

  TAntParams params() {
    TAntParams p = BuiltInAntParams();
    const int32_t radii[] = {1, 45, 150};
    p.FSensorialRadius = radii[pick_(0, 2)];
    p.FSearchingRadius = radii[pick_(0, 2)];
    const int32_t variance[] = {0, 1, 80, 360};
    p.FDirectionVariance = variance[pick_(0, 3)];
    p.FPheromoneSpacing = pick_(0, 1) ? 1 : 20;
    p.FPherDuration = pick_(0, 1) ? 1 : 120;
    p.FPherReinforcement = pick_(0, 1) ? 480 : 1;
    p.FWalkBeforePause = pick_(0, 1) ? 1 : 150;
    p.FSpeed = pick_(20, 500);
    p.FFollowsPher = pick_(0, 1);
    p.FFollowsRPher = pick_(0, 1);
    p.FSearcherFollows = pick_(0, 1);
    p.FDropFollow = pick_(0, 1);
    p.FStochastic = pick_(0, 1);
    p.FOnlyStopped = pick_(0, 3) == 0;
    return p;
  }

  void frame() {
    int frames = 1;
    switch (pick_(0, 9)) {
      case 0:
        break;  // the clock stands still
      case 1:
        clock_.Advance(static_cast<uint32_t>(pick_(100000, 3000000)));
        break;
      case 2:
        clock_.Set(0xFFFFFFFFu - static_cast<uint32_t>(pick_(0, 2000)));
        break;  // about to wrap
      case 3:
        frames = 15;  // a quarter second undisturbed: trails are laid and followed
        clock_.Advance(16);
        break;
      default:
        clock_.Advance(16);
        break;
    }
    const int32_t rate = pick_(0, 9) == 0 ? 0 : 60;
    for (int i = 0; i < frames; ++i) {
      if (i > 0) clock_.Advance(16);
      TNullSurface surface(world_.AreaWidth(), world_.AreaHeight());
      world_.RunFrame(surface, rate);
    }
  }

  void check(size_t recordsBefore) {
    const TWorldList& list = world_.Objects();
    int32_t ants = 0, pheromones = 0;
    for (size_t i = 0; i < list.Count(); ++i) {
      const TSimObject* o = list[i];
      expect(i == 0 || list[i - 1]->FId < o->FId, "an object listed twice, or out of order");
      expect(std::isfinite(o->FX) && std::isfinite(o->FY), "a position that is not finite",
             o->FName);
      if (o->IsPheromone()) {
        ++pheromones;
        continue;
      }
      const auto* a = dynamic_cast<const TAnt*>(o);
      expect(a != nullptr, "an object that is neither ant nor pheromone");
      ants += a->FReleased;
      expect(std::isfinite(a->FDX) && std::isfinite(a->FDY), "a displacement that is not finite",
             a->FName);
      // A reference kept across frames names its own object or nothing: never another.
      for (TObjId id : a->FTrail) {
        const TSimObject* p = list.Find(id);
        expect(p == nullptr ||
                   (p->IsPheromone() && static_cast<const TPheromone*>(p)->FOwner == a->FId),
               "a trail entry that names another object");
      }
      const TSimObject* followed = list.Find(a->FFollowed);
      expect(followed == nullptr || followed->IsPheromone(),
             "a followed mark that is not a pheromone");
    }
    for (TObjId id : world_.Context().PendingRemoval)
      expect(id <= world_.Objects().LastIssuedId(), "a removal entry from nowhere");
    for (TObjId id : world_.Context().ArrivedAnts)
      expect(id <= world_.Objects().LastIssuedId(), "an arrival entry from nowhere");
    world_.UpdateCounters();
    expect(world_.AntsIn() == ants, "the ants-in counter differs from a recount");
    expect(world_.PheromoneCount() == pheromones, "the pheromone counter differs from a recount");
    const auto& log = world_.Log().FEventLog;
    if (log.size() < recordsBefore) return;  // a release started a new experiment
    for (size_t i = recordsBefore; i < log.size(); ++i) {
      const std::string line(log[i]);
      const size_t a = line.find(','), b = line.find(',', a + 1);
      if (line.compare(b + 1, 2, "O,") == 0) {
        const std::string name = line.substr(a + 1, b - a - 1);
        expect(std::find(namesBefore_.begin(), namesBefore_.end(), name) != namesBefore_.end(),
               "an \"O\" record for an object not in the world", line);
      }
    }
  }

  TWorld& world_;
  TManualClock& clock_;
  TChoose pick_;
  std::vector<std::string> namesBefore_;
  TObjId firstId_;
  size_t maxObjects_;
};
