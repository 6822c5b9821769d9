#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/model/objMobile.h"

class TPheromone;

/// The ant's state set, one byte of flags.
using TAntState = uint8_t;
constexpr TAntState asRegular = 1;
constexpr TAntState asSearching = 2;
constexpr TAntState asFollowing = 4;
constexpr TAntState asDestroying = 8;
constexpr TAntState asReinforcing = 16;

/// The behaviour parameters a release copies from the panel into each new ant. Their
/// defaults, ranges and keys are the parameter table's (settings/Params.h); a release
/// always hands over the panel's values.
struct TAntParams {
  int32_t FSpeed = 0;
  int32_t FDirectionVariance = 0;
  int32_t FWalkBeforePause = 0;
  int32_t FPheromoneSpacing = 0;
  int32_t FPherDuration = 0;
  int32_t FPherReinforcement = 0;
  int32_t FSensorialRadius = 0;
  int32_t FSearchingRadius = 0;
  bool FFollowsPher = false;
  bool FFollowsRPher = false;
  bool FSearcherFollows = false;
  bool FDropFollow = false;
  bool FStochastic = false;
  bool FOnlyStopped = false;
};

/// An ant: wanders, lays and follows pheromones, leaves through OUT, and as a searching
/// ant retraces its own trail to destroy or reinforce it.
class TAnt : public TMobileObject {
 public:
  /// Defaults and the ant's own random draws; reseeds the world's random source. The ant
  /// belongs to World from here on, though it enters the list only when added.
  explicit TAnt(TWorldList& World);

  void Draw(TCanvas& Canvas) const override;
  /// Walls and collisions, the OUT test, then following and trail retracing, each step
  /// reading the state the steps before it left.
  void Sense(const TRect& Arena) override;
  /// Lays, then walks, on the previous frame's displacement, then the new displacement.
  void UpdateVelocity(int32_t FrameRate) override;
  void Bounce(TWallSide Side) override;
  /// Turns away only when neither searching nor following.
  void Collide(TSimObject* Other) override;
  /// Searching and following ants walk through others.
  bool ReactsToCollisions() const override { return !IsSearching() && !IsFollowing(); }

  void SetState(TAntState AState) { FState = AState; }
  bool IsSearching() const { return (FState & asSearching) != 0; }
  bool IsFollowing() const { return (FState & asFollowing) != 0; }
  /// Copies a panel snapshot into the ant's speed and behaviour parameters.
  void SetParams(const TAntParams& p);

  void RandomWalk(double DX, double DY);
  void LayPheromone(double DX, double DY);

  // Sensing and following.
  void SensePheromones(bool OnlyReinforced);
  /// Whether a sensing counts P: the tests of SensePheromones for one pheromone.
  bool SensesMark(const TPheromone& P, bool OnlyReinforced) const;
  TPheromone* StrongestPheromone() const;
  TPheromone* StrongestPheromoneOf(TObjId Owner) const;
  void FollowPheromone();
  void FollowStochastic();
  /// The heading toward the stochastic follow's target point, without the jitter: the
  /// marks in range (Marks, in list order) counted, only reinforced ones while
  /// searching, each weighted by its strength and by how far it lies off FDirection,
  /// summed in list order.
  int32_t StochasticHeading(const std::vector<TPheromone*>& Marks) const;
  /// The stochastic follow's new heading for the jitter draw J (-180 to 179):
  /// StochasticHeading plus Trunc(AngularWeight(J, B) x J), not normalised.
  int32_t StochasticTarget(const std::vector<TPheromone*>& Marks, int32_t J) const;

  // OUT arrival and trail retracing.
  bool CheckOutPoint();
  void AimAtTrail();
  void PruneTrail();
  void TouchTrail();
  TPheromone* LastUnreinforced() const;

  /// Radius for sensing and OUT: the searching radius while searching.
  int32_t SenseRadius() const { return IsSearching() ? FSearchingRadius : FSensorialRadius; }
  /// The trail entry's pheromone, or null when it has left the world.
  TPheromone* TrailPheromone(TObjId id) const;

  // Ordered so that no padding lies between the fields: a crowd holds many ants.
  double FPherDistance = 0.0;
  double FWalkDistance = 0.0;
  double FNextTurnDistance = 0.0;
  int32_t FInRangeCount = 0;
  int32_t FTargetDirection = 0;
  /// The marks the last sensing counted, in list order, for the deterministic follow;
  /// filled and read within one Sense, never read across frames. The stochastic follow
  /// reads them where the senses keep them, so they are not listed here for it.
  std::vector<TPheromone*> FInRange;
  TPheromone* FCandidate = nullptr;  ///< read only within the follow that sets it
  TObjId FFollowed = 0;
  TObjId FFollowedOwner = 0;
  std::vector<TObjId> FTrail;  ///< own pheromones laid while searching, oldest first

  int32_t FDirectionVariance = 0;
  int32_t FWalkBeforePause = 0;
  int32_t FSensorialRadius = 0;
  int32_t FSearchingRadius = 0;
  int32_t FPheromoneSpacing = 0;
  int32_t FPherDuration = 0;
  int32_t FPherReinforcement = 0;
  TAntState FState = asRegular;
  bool FFollowsPher = false;
  bool FFollowsRPher = false;
  bool FDropFollow = false;
  bool FStochastic = false;
  bool FOnlyStopped = false;
  bool FSearcherFollows = false;
};

/// exp(-0.5 (A/B)^2); for B = 0 its limit: 1 when A is 0, else 0.
double AngularWeight(int32_t A, int32_t B);
/// Direction - H, measured the other way round beyond half a turn.
int32_t FoldedDifference(int32_t Direction, int32_t H);
/// The weighting step of the stochastic follow for n counted marks: W[i] becomes the
/// angular weight, by half-variance B, of the folded difference between Direction and
/// the mark's heading H[i], times W[i] (the mark's strength).
void WeighByHeading(int32_t Direction, int32_t B, const int32_t* H, double* W, size_t n);
/// The stochastic follow's running sum over n counted marks: (sx, sy) = T, where
/// T = ((P - F) + S) x W for each mark in turn and S takes every T, from S = (0, 0).
/// (DX, DY) is each mark's offset P - F and W its whole weight.
void RunningSum(const double* DX, const double* DY, const double* W, size_t n, double& sx,
                double& sy);
/// HeadingOfOffset of ((sx + X) - X, (sy + Y) - Y) for RunningSum's (sx, sy): the heading
/// from (X, Y) toward the target point. Beyond the range of doubles, the heading of the
/// direction the sum takes.
int32_t HeadingOfSum(const double* DX, const double* DY, const double* W, size_t n, double X,
                     double Y);
