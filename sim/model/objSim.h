#pragma once

#include <cstdint>
#include <string>

#include "platform/Canvas.h"
#include "platform/Numbers.h"
#include "platform/Rect.h"

struct TDoublePoint {
  double X = 0.0;
  double Y = 0.0;
};

/// Identity of a world object: given when the object enters a world, never reused in
/// the life of the process. 0 means "none". References that outlive a frame hold an
/// identity and look the object up in the world, so they can neither reach a destroyed
/// object nor mistake a later one for it.
using TObjId = uint64_t;

class TWorldList;

/// The three kinds the world tells apart without a dynamic cast on its hot paths.
enum class TObjKind : uint8_t { okPlain, okPheromone, okMobile };

/// Root of everything that lives in the box.
class TSimObject {
 public:
  TSimObject() = default;
  virtual ~TSimObject() = default;
  TSimObject(const TSimObject&) = delete;
  TSimObject& operator=(const TSimObject&) = delete;

  /// Draws the bounds square with whatever pen and brush the canvas holds.
  virtual void Draw(TCanvas& Canvas) const;

  /// The truncated position moved by FSize along both axes (inline: the OUT test asks it
  /// of every ant each frame).
  TRect GetBounds() const {
    const int32_t x = TruncToInt32(FX);
    const int32_t y = TruncToInt32(FY);
    return {Wrap32(int64_t{x} - FSize), Wrap32(int64_t{y} - FSize), Wrap32(int64_t{x} + FSize),
            Wrap32(int64_t{y} + FSize)};
  }

  bool IsPheromone() const { return FKind == TObjKind::okPheromone; }
  bool IsMobile() const { return FKind == TObjKind::okMobile; }

  int32_t FSize = 0;
  double FX = 0.0;
  double FY = 0.0;
  TWorldList* FWorld = nullptr;  ///< not owned
  std::string FName;

  TObjId FId = 0;  ///< set by the world list on entry
  TObjKind FKind = TObjKind::okPlain;
};
