#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/SpatialIndex.h"
#include "sim/objMobile.h"

class TPheromone;

/// The ant's state set, one byte of flags.
using TAntState = uint8_t;
constexpr TAntState asRegular = 1;
constexpr TAntState asSearching = 2;
constexpr TAntState asFollowing = 4;
constexpr TAntState asDestroying = 8;
constexpr TAntState asReinforcing = 16;

/// The behaviour parameters a release copies from the panel into each new ant.
struct TAntParams {
  int32_t FSpeed = 50;
  int32_t FDirectionVariance = 80;
  int32_t FWalkBeforePause = 45;
  int32_t FPheromoneSpacing = 20;
  int32_t FPherDuration = 20;
  int32_t FPherReinforcement = 20;
  int32_t FSensorialRadius = 45;
  int32_t FSearchingRadius = 90;
  bool FFollowsPher = true;
  bool FFollowsRPher = true;
  bool FSearcherFollows = true;
  bool FDropFollow = false;
  bool FStochastic = true;
  bool FOnlyStopped = false;
};

/// An ant: wanders, lays and follows pheromones, leaves through OUT, and as a searching
/// ant retraces its own trail to destroy or reinforce it.
class TAnt : public TMobileObject {
 public:
  /// Defaults and the ant's own random draws; reseeds the shared source.
  TAnt();

  void Draw(TCanvas& Canvas) override;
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
  TPheromone* StrongestPheromone() const;
  TPheromone* StrongestPheromoneOf(TObjId Owner) const;
  void FollowPheromone();
  void FollowStochastic();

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

  double FPherDistance = 0.0;
  double FWalkDistance = 0.0;
  double FNextTurnDistance = 0.0;
  int32_t FInRangeCount = 0;
  /// The marks the last sensing counted, in list order; filled and read within one
  /// Sense, never read across frames. In a step pass, a sensing for the stochastic
  /// follow leaves them in the index, which the follow reads instead, and fills this
  /// only if they would be lost unread (see TSpatialIndex::CollectMarksFor).
  std::vector<TPheromone*> FInRange;
  TPheromone* FCandidate = nullptr;  ///< read only within the follow that sets it
  int32_t FTargetDirection = 0;
  TObjId FFollowed = 0;
  TAntState FState = asRegular;
  TObjId FFollowedOwner = 0;
  std::vector<TObjId> FTrail;  ///< own pheromones laid while searching, oldest first

  int32_t FDirectionVariance = 0;
  int32_t FWalkBeforePause = 0;
  int32_t FSensorialRadius = 0;
  bool FFollowsPher = false;
  bool FFollowsRPher = false;
  bool FDropFollow = false;
  int32_t FSearchingRadius = 0;
  int32_t FPheromoneSpacing = 0;
  bool FStochastic = false;
  bool FOnlyStopped = false;
  bool FSearcherFollows = false;
  int32_t FPherDuration = 0;
  int32_t FPherReinforcement = 0;

 private:
  /// The stochastic follow's heading from the running sum over n marks' offsets and
  /// whole weights, computed step by step.
  int32_t headingOfSum(const double* dx, const double* dy, const double* w, size_t n) const;

  TSpatialIndex::TNearMarks nearMarks_;  // kept by the index from sensing to sensing
};

/// exp(-0.5 (A/B)^2); for B = 0 its limit: 1 when A is 0, else 0.
double AngularWeight(int32_t A, int32_t B);
/// The same, always computed in full: the reference.
double AngularWeightLiteral(int32_t A, int32_t B);

/// The weighting step of the stochastic follow for n counted marks: W[i] becomes the
/// angular weight, by half-variance B, of the difference between Direction and the
/// mark's heading H[i] (0 to 359), measured the other way round beyond half a turn,
/// times W[i] (the mark's strength).
void WeighByHeading(int32_t Direction, int32_t B, const int32_t* H, double* W, size_t n);
/// The same, computing every weight in full: the reference.
void WeighByHeadingLiteral(int32_t Direction, int32_t B, const int32_t* H, double* W, size_t n);
/// The stochastic follow's running sum over n counted marks: (sx, sy) = T, where
/// T = ((P - F) + S) x W for each mark in turn and S takes every T, from S = (0, 0).
/// (DX, DY) is each mark's offset P - F and W its whole weight.
void RunningSum(const double* DX, const double* DY, const double* W, size_t n, double& sx,
                double& sy);
/// RunningSum's result as an estimate without its chain of dependent steps, and how far
/// the two can be apart: enough to settle the heading of the sum almost always.
struct TSumEstimate {
  // Within these no step of the sum overflows, and the slack stays far below a unit.
  static constexpr size_t kMostMarks = size_t{1} << 20;
  static constexpr double kLargestOffset = 0x1p+30;  ///< |DX| + |DY| of a mark
  static constexpr double kMostGrowth = 800;         ///< no product of weights above 2^800
  double sx = 0, sy = 0;
  /// The sum of (|DX| + |DY|) times the product of the weights from there on.
  double bound = 0;
  /// At least what underflow may take from the sum or the estimate.
  double slack = 0;
  /// At least how far the marks left out of the estimate may move the sum.
  double rest = 0;
  size_t n = 0;
  /// Whether the estimate can be used: marks there, and the sizes above kept. Only the
  /// vector form makes one.
  bool valid = false;
};
/// The estimate of RunningSum over n marks; only where the processor has vectors (else
/// none is made).
TSumEstimate EstimateRunningSum(const double* DX, const double* DY, const double* W, size_t n);
/// HeadingsOfOffsets into H, the weights into W (WeighByHeading of the strengths: mark
/// i's is S[SRanks[i]], or S[i] when SRanks is null), then EstimateRunningSum over them.
TSumEstimate WeighAndEstimate(int32_t Direction, int32_t B, const double* DX, const double* DY,
                              const double* S, const uint32_t* SRanks, int32_t* H, double* W,
                              size_t n);
/// The heading HeadingOfOffset gives ((sx + X) - X, (sy + Y) - Y) for RunningSum's
/// (sx, sy), settled from the estimate; -1 when it cannot tell.
int32_t HeadingOfRunningSum(const TSumEstimate& estimate, double X, double Y);
/// WeighAndEstimate and HeadingOfRunningSum for the marks read. With vectors, and bounds
/// on the marks' sizes and strengths, the estimate starts from the last marks and stops
/// as soon as it settles the heading, which the last eight mostly do: the weights
/// before them shrink whatever the earlier marks add. H and W then hold only the marks
/// weighed, and all of them when the heading is -1.
int32_t WeighAndSettle(int32_t Direction, int32_t B, const TSpatialIndex::TReadOffsets& marks,
                       int32_t* H, double* W, double X, double Y);

/// Serial of the next ant constructed; never reset while the program runs.
extern int32_t AntCounter;
/// Ants (and, after "Eliminate Ants", any object) waiting to leave through OUT at the
/// next render. Not owning; an identity may be listed twice.
extern std::vector<TObjId> ArrivedAnts;

/// Puts every simulation-wide global back to its start value: serials from 1, empty
/// removal channels, markers at (0, 0), the random seed 0. For a fresh headless run.
void ResetSimulationGlobals();
