#include "sim/model/objSim.h"

void TSimObject::Draw(TCanvas& Canvas) {
  Canvas.Rectangle(GetBounds());
}
