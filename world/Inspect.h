#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "eventlog/ChartModel.h"
#include "sim/model/objSim.h"

class TWorld;

/// What the inspector shows of one object: label and value, in order.
using TInspection = std::vector<std::pair<std::string, std::string>>;

/// The object a click at (X, Y) selects: the last-drawn ant whose body holds the point (a
/// few pixels of slack: ants are small), else the last-drawn mark; 0 for none.
TObjId ObjectAt(const TWorld& world, int32_t X, int32_t Y);

/// The ant after `after` in list order (the first when `after` is 0 or the last), for
/// choosing by keyboard; 0 when there is none.
TObjId NextAnt(const TWorld& world, TObjId after);

/// An ant's state as the simulation holds it at clock reading `now`, or a mark's: empty
/// when the object is not in the world. Reads only.
TInspection Inspect(const TWorld& world, TObjId id, uint32_t now);

/// How the object of that name left, from the records ("left through OUT", "was removed"),
/// or "" when they do not say.
std::string HowItLeft(const TWorld& world, const std::string& name);

/// The marks in the box and its ants by state flag, as the chart samples them.
TStateCounts CountStates(const TWorld& world);
