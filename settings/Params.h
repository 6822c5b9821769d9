#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/model/objAnts.h"

struct TPanelValues;

/// How the panel shows a parameter.
enum class TParamControl : uint8_t { pcSlider, pcSpin, pcCheck };

/// One of the fifteen parameters of the panel that a preset holds: the one place that
/// says its key (in the preset file and in scenarios), its caption, its range and
/// defaults, and where its value lives on the panel and in each ant. The panel, the
/// preset file, the scenario reader, the release snapshot and the runner's outputs all
/// go through this table.
struct TParamInfo {
  const char* key;
  const char* caption;
  TParamControl control;
  int32_t min, max;     ///< the control's range; 0 and 1 for a check box
  int32_t designed;     ///< the control's value as the form was designed, before any preset
  int32_t builtIn;      ///< in the built-in preset "Default"
  int32_t readDefault;  ///< what a preset read from the file takes for a missing key
  const char* unit;     ///< of the runner's output column; "" for none
  int32_t TPanelValues::*number;   ///< the value of a slider or spin field
  bool TPanelValues::*flag;        ///< the value of a check box
  int32_t TAntParams::*antNumber;  ///< what a release copies into each ant, if anything
  bool TAntParams::*antFlag;

  bool IsCheck() const { return control == TParamControl::pcCheck; }
  /// The value the panel makes of `given`: the slider keeps it within its range, a spin
  /// field takes its low 16 bits and keeps those within its range, a check box is set
  /// for anything but 0.
  int32_t Limited(int64_t given) const;
  /// The value in `v` (a check box as 0 or 1).
  int32_t Get(const TPanelValues& v) const;
  /// Stores `value` in `v` as it is (a check box: set unless 0).
  void Set(TPanelValues& v, int32_t value) const;
  /// The column of the runner's outputs: the key, and its unit after an underscore.
  std::string Column() const;
};

constexpr size_t kParamCount = 15;
/// Every parameter, in the preset file's order.
extern const std::array<TParamInfo, kParamCount> kParams;
/// The parameter of this key, or null.
const TParamInfo* FindParam(const std::string& key);
/// The parameter of this key, which must exist.
const TParamInfo& Param(const char* key);

/// Every value of the parameter panel that a preset holds. A new one holds the built-in
/// preset ("Default").
struct TPanelValues {
  TPanelValues();

  int32_t speed;
  bool display;
  int32_t pheromoneDuration;
  int32_t pheromoneReinforcement;
  int32_t antDirection;
  int32_t walkBeforePause;
  int32_t pheromoneSpacing;
  int32_t sensorialRadius;
  int32_t searchingRadius;
  bool followPher;
  bool followRPher;
  bool searcherFollows;
  bool dropFollow;
  bool stochastic;
  bool onlyStopped;

  /// The built-in default preset ("Default").
  static TPanelValues BuiltInDefaults() { return {}; }
  /// The snapshot a release copies into each ant.
  TAntParams ToAntParams() const;
};

/// The ant parameters of the built-in preset.
TAntParams BuiltInAntParams();
