/*
 * Holds the parameter table and the code that works through it. Get and Set reach a value by the
 * member pointers of its row, so the TPanelValues constructor and ToAntParams loop over kParams
 * without naming a field. Each row sets either number or flag and leaves the other null, and that
 * choice decides how the value is read and stored.
 */
#include "settings/Params.h"

#include <algorithm>

#include "platform/SpinModel.h"

namespace {

constexpr TParamControl kSlider = TParamControl::pcSlider;
constexpr TParamControl kSpin = TParamControl::pcSpin;
constexpr TParamControl kCheck = TParamControl::pcCheck;
using P = TPanelValues;
using A = TAntParams;

}  // namespace

// clang-format off
const std::array<TParamInfo, kParamCount> kParams = {{
  // key, caption, control, min, max, designed, built in, reading default, unit,
  // panel value, ant field
  {"speed", "Speed", kSlider, 20, 500, 50, 50, 50, "px_s",
   &P::speed, nullptr, &A::FSpeed, nullptr},
  {"display", "Display indicators", kCheck, 0, 1, 1, 1, 1, "",
   nullptr, &P::display, nullptr, nullptr},
  {"pheromone_duration", "Pheromone Duration (secs)", kSpin, 1, 120, 20, 20, 20, "s",
   &P::pheromoneDuration, nullptr, &A::FPherDuration, nullptr},
  {"pheromone_reinforcement", "Pher. Reinforcement (secs)", kSpin, 1, 480, 20, 20, 20, "s",
   &P::pheromoneReinforcement, nullptr, &A::FPherReinforcement, nullptr},
  {"ant_direction", "Ant Direction Max Variance", kSpin, 0, 360, 270, 80, 80, "deg",
   &P::antDirection, nullptr, &A::FDirectionVariance, nullptr},
  {"walk_before_pause", "Walk before pause", kSpin, 1, 150, 50, 45, 45, "px",
   &P::walkBeforePause, nullptr, &A::FWalkBeforePause, nullptr},
  {"pheromone_spacing", "Pheromone Spacing", kSpin, 1, 150, 20, 20, 20, "px",
   &P::pheromoneSpacing, nullptr, &A::FPheromoneSpacing, nullptr},
  {"sensorial_radius", "Sensorial Radius", kSpin, 1, 150, 45, 45, 45, "px",
   &P::sensorialRadius, nullptr, &A::FSensorialRadius, nullptr},
  {"searching_radius", "Searching Radius", kSpin, 1, 150, 90, 90, 90, "px",
   &P::searchingRadius, nullptr, &A::FSearchingRadius, nullptr},
  {"follow_pher", "Ant follows pheromone", kCheck, 0, 1, 0, 1, 1, "",
   nullptr, &P::followPher, nullptr, &A::FFollowsPher},
  {"follow_r_pher", "Ant follows reinforced pheromone", kCheck, 0, 1, 0, 1, 1, "",
   nullptr, &P::followRPher, nullptr, &A::FFollowsRPher},
  {"searcher_follows", "Searcher follows reinforced trail", kCheck, 0, 1, 0, 1, 1, "",
   nullptr, &P::searcherFollows, nullptr, &A::FSearcherFollows},
  // Read as set when the file lacks them, unlike the built-in preset.
  {"drop_follow", "Drop pheromone while following trail", kCheck, 0, 1, 0, 0, 1, "",
   nullptr, &P::dropFollow, nullptr, &A::FDropFollow},
  {"stochastic", "Stochastic pheromone following", kCheck, 0, 1, 0, 1, 1, "",
   nullptr, &P::stochastic, nullptr, &A::FStochastic},
  {"onlystopped", "Change direction only when stopped", kCheck, 0, 1, 0, 0, 1, "",
   nullptr, &P::onlyStopped, nullptr, &A::FOnlyStopped},
}};
// clang-format on

int32_t TParamInfo::Limited(int64_t given) const {
  switch (control) {
    case TParamControl::pcSlider:
      // Clamped in 64 bits before narrowing, so 4294967346 (2^32 + 50) stops at the speed's
      // maximum of 500 instead of wrapping to 50.
      return static_cast<int32_t>(std::clamp<int64_t>(given, min, max));
    case TParamControl::pcSpin:
      // The cast drops only the upper 32 bits, which leaves the low 16 that a spin field uses
      // unchanged.
      return TSpinModel::PositionFor(static_cast<int32_t>(given), static_cast<int16_t>(min),
                                     static_cast<int16_t>(max));
    case TParamControl::pcCheck:
      break;
  }
  return given != 0 ? 1 : 0;
}

int32_t TParamInfo::Get(const TPanelValues& v) const {
  // A null flag marks a numeric parameter, so number is followed only when flag is null.
  return flag ? (v.*flag ? 1 : 0) : v.*number;
}

void TParamInfo::Set(TPanelValues& v, int32_t value) const {
  if (flag) {
    v.*flag = value != 0;
  } else {
    v.*number = value;
  }
}

std::string TParamInfo::Column() const {
  // "speed" with unit "px_s" gives "speed_px_s"; "display" has an empty unit and stays "display".
  return *unit ? std::string(key) + "_" + unit : std::string(key);
}

// The pointer leads into kParams itself, so it stays valid and its offset from the start is the
// parameter's index.
const TParamInfo* FindParam(const std::string& key) {
  for (const TParamInfo& p : kParams)
    if (key == p.key) return &p;
  return nullptr;
}

const TParamInfo& Param(const char* key) {
  return *FindParam(key);
}

// The fields have no initialisers of their own: each gets its first value here, through its row. A
// field without a row would stay uninitialised. The values are the built-in ones, not the designed
// ones, so antDirection starts at 80 and not 270.
TPanelValues::TPanelValues() {
  for (const TParamInfo& p : kParams) p.Set(*this, p.builtIn);
}

TAntParams TPanelValues::ToAntParams() const {
  TAntParams a;
  for (const TParamInfo& p : kParams) {
    // Both ant pointers are null for "display", which therefore stays on the panel and never
    // reaches an ant.
    if (p.antNumber) a.*p.antNumber = p.Get(*this);
    if (p.antFlag) a.*p.antFlag = p.Get(*this) != 0;
  }
  return a;
}

TAntParams BuiltInAntParams() {
  return TPanelValues().ToAntParams();
}
