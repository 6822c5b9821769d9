/*
 * Copies the panel's settings into the parameters a release gives its ants. The display switch is
 * left out, and a new ant setting has to be added here to reach them.
 */
#include "settings/PanelValues.h"

TAntParams TPanelValues::ToAntParams() const {
  TAntParams p;
  p.FSpeed = speed;
  p.FDirectionVariance = antDirection;
  p.FWalkBeforePause = walkBeforePause;
  p.FPheromoneSpacing = pheromoneSpacing;
  p.FPherDuration = pheromoneDuration;
  p.FPherReinforcement = pheromoneReinforcement;
  p.FSensorialRadius = sensorialRadius;
  p.FSearchingRadius = searchingRadius;
  p.FFollowsPher = followPher;
  p.FFollowsRPher = followRPher;
  p.FSearcherFollows = searcherFollows;
  p.FDropFollow = dropFollow;
  p.FStochastic = stochastic;
  p.FOnlyStopped = onlyStopped;
  return p;
}
