/*
 * Shared square drawing; TAnt::Draw sets pen and brush before calling it.
 */
#include "sim/model/objSim.h"

void TSimObject::Draw(TCanvas& Canvas) const {
  Canvas.Rectangle(GetBounds());
}
