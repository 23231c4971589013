// The motion-planning builtins: the linear and potential-field planners
// (world/motion_planning.h) and the grids with their search
// (world/mp_grid.h), their drawing and their copy into a ds_grid.
//
// The planners act on the calling instance and refuse any other caller with
// "current self is not an instance"; the path forms first refuse a path
// index that names no path with "Trying to assign to a non-existing path.".
// A grid id that names no grid does nothing (mp_grid_get_cell answers -1,
// mp_grid_path 0). Main thread only.
#pragma once
#include <span>

#include "runner/code/builtins.h"

// This family's builtins with their registered argument counts
// (GameFunctions_Register puts them in their places).
std::span<const BuiltinFunctionEntry> PlanningFunctions_Builtins();
