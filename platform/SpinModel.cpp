#include "platform/SpinModel.h"

#include <algorithm>

#include "platform/IntParse.h"

TSpinModel::TSpinModel(int16_t min, int16_t max, int16_t position)
    : min_(min),
      max_(max),
      position_(position),
      recorded_(position),
      text_(std::to_string(position)) {}

int16_t TSpinModel::clamp(int32_t v) const {
  return static_cast<int16_t>(std::clamp<int32_t>(v, min_, max_));
}

int16_t TSpinModel::Read() {
  int32_t v = 0;
  // A number out of range is limited to it, as the direction field and the preset file
  // limit theirs; what is not a number leaves the position as it was.
  if (TryStrToInt(text_, v)) position_ = PositionFor(v, min_, max_);
  recorded_ = position_;
  return position_;
}

void TSpinModel::Set(int16_t v) {
  if (v == recorded_) return;
  if (OnChanging) OnChanging();
  // The unlimited value is recorded: with range 1 to 100, Set(0) records 0 but the position
  // becomes 1.
  recorded_ = v;
  position_ = clamp(v);
  SetText(std::to_string(position_));
}

// With range 0 to 100, 40000 wraps to -25536 and so gives 0, not 100.
int16_t TSpinModel::PositionFor(int32_t v, int16_t min, int16_t max) {
  return static_cast<int16_t>(std::clamp<int32_t>(Low16(v), min, max));
}

void TSpinModel::Apply(int16_t v) {
  Set(0);
  Set(v);
}

void TSpinModel::SetText(const std::string& text) {
  if (text == text_) return;  // an unchanged text raises no change
  text_ = text;
  if (OnTextChange) OnTextChange();
}

void TSpinModel::StepBy(int delta) {
  // Typed text counts first: "7" stepped by 1 gives 8.
  const int16_t from = Read();
  const int16_t to = clamp(int32_t{from} + delta);
  if (to == from) return;
  if (OnChanging) OnChanging();
  position_ = to;
  recorded_ = to;
  SetText(std::to_string(position_));
}

void TSpinModel::ShowPosition() {
  SetText(std::to_string(Read()));
}
