/*
 * Turns an object's centre and half-size into its drawable square.
 */
#include "sim/model/objSim.h"

#include "platform/Numbers.h"

void TSimObject::Draw(TCanvas& Canvas) {
  Canvas.Rectangle(GetBounds());
}

TRect TSimObject::GetBounds() const {
  // Truncation comes first: 10.7 with FSize 3 spans 7 to 13.
  const int32_t x = TruncToInt32(FX);
  const int32_t y = TruncToInt32(FY);
  return {Wrap32(int64_t{x} - FSize), Wrap32(int64_t{y} - FSize), Wrap32(int64_t{x} + FSize),
          Wrap32(int64_t{y} + FSize)};
}
