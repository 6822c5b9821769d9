#pragma once

#include <cstdint>

#include "sim/model/objAnts.h"

/// Every value of the parameter panel that a preset holds, in preset-file order.
struct TPanelValues {
  int32_t speed = 50;
  bool display = true;
  int16_t pheromoneDuration = 20;
  int16_t pheromoneReinforcement = 20;
  int16_t antDirection = 80;
  int16_t walkBeforePause = 45;
  int16_t pheromoneSpacing = 20;
  int16_t sensorialRadius = 45;
  int16_t searchingRadius = 90;
  bool followPher = true;
  bool followRPher = true;
  bool searcherFollows = true;
  bool dropFollow = false;
  bool stochastic = true;
  bool onlyStopped = false;

  /// The built-in default preset ("Default").
  static TPanelValues BuiltInDefaults() { return {}; }
  /// The snapshot a release copies into each ant (16-bit positions widened with sign).
  TAntParams ToAntParams() const;
};

/// Ranges of the panel's controls.
struct TPanelRange {
  int32_t min;
  int32_t max;
};
constexpr TPanelRange kSpeedRange{20, 500};
constexpr TPanelRange kDirectionRange{0, 360};
constexpr TPanelRange kDurationRange{1, 120};
constexpr TPanelRange kReinforcementRange{1, 480};
constexpr TPanelRange kRadiusRange{1, 150};
constexpr TPanelRange kWalkRange{1, 150};
constexpr TPanelRange kSpacingRange{1, 150};
