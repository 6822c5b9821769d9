#pragma once

#include <cstdint>
#include <functional>
#include <string>

/// An edit with an attached up-down control, without the widgets: a signed 16-bit
/// position within [Min, Max], the text of the edit, and the recorded position (the last
/// one set by the program, reached by the arrows or read).
class TSpinModel {
 public:
  TSpinModel(int16_t min, int16_t max, int16_t position);

  int16_t Min() const { return min_; }
  int16_t Max() const { return max_; }
  int16_t Position() const { return position_; }
  int16_t Recorded() const { return recorded_; }
  const std::string& Text() const { return text_; }

  /// Takes the edit's text as the position when it is a whole number within the range;
  /// records and returns the position.
  int16_t Read();
  /// Nothing when v equals the recorded position. Otherwise: OnChanging (position still
  /// old), record v, position := v limited to the range, and the edit shows it.
  void Set(int16_t v);
  /// Applying a value: Set(0) then Set(v), so that it takes even when v is recorded.
  void Apply(int16_t v);
  /// The position a field of range [min, max] takes when a value is applied to it: the
  /// low 16 bits, which the position keeps of any value, limited to the range.
  static int16_t PositionFor(int32_t v, int16_t min, int16_t max);
  /// The user's typing: a new text raises OnTextChange.
  void SetText(const std::string& text);
  /// An arrow: one step from the current position, never past the range.
  void StepBy(int delta);
  /// The field loses the focus: reads the text, then shows the position in force, so
  /// that a number out of range or a word does not stay shown in place of the value the
  /// ants get.
  void ShowPosition();

  /// Raised before a new position takes effect.
  std::function<void()> OnChanging;
  /// Raised after the edit's text changed.
  std::function<void()> OnTextChange;

 private:
  int16_t clamp(int32_t v) const;

  int16_t min_;
  int16_t max_;
  int16_t position_;
  int16_t recorded_;
  std::string text_;
};

/// The low 16 bits of a value, read as signed: what a 16-bit position keeps of it.
constexpr int16_t Low16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}
