#include "runner/run/planning_functions.h"

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/core/object.h"
#include "runner/core/targets.h"
#include "runner/draw/primitives.h"
#include "runner/world/instance.h"
#include "runner/world/instance_iterator.h"
#include "runner/world/motion_planning.h"
#include "runner/world/mp_grid.h"
#include "runner/world/path.h"

namespace {

bool IsInstance(const ZZObjectBase* o) { return o && o->objectKind == OBJECT_KIND_INSTANCE; }

// The planners read and move the caller: nothing else may stand in for it.
CInstance* Planner(CInstance* self) {
    if (IsInstance(Object_FromInstance(self))) return self;
    Error_Raise("current self is not an instance");
    return nullptr;
}

// The path of a path form, or null after the error.
CPath* PathArgument(RValue* args) {
    const int32_t index = ZZGI32(args, 0);
    if (!Path_Exists(index)) {
        Error_Raise("Trying to assign to a non-existing path.");
        return nullptr;
    }
    return Path_Find(index);
}

using PlannerStep = bool (*)(CInstance*, float x, float y, float step, int32_t target, bool checkAll);

// mp_linear_step and mp_potential_step (x, y, step, check all), and their
// _object forms (x, y, step, obj)
template <PlannerStep Step, bool Object>
void F_Step(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CInstance* s = Planner(self);
    if (!s) return;
    const float x = ZZGF(args, 0), y = ZZGF(args, 1), step = ZZGF(args, 2);
    const bool arrived =
        Object ? Step(s, x, y, step, ZZGI32(args, 3), true) : Step(s, x, y, step, TARGET_ALL, ZZGB(args, 3));
    Builtin_SetReal(result, arrived ? 1 : 0);
}

// mp_linear_path(path, x, y, step, check all) and mp_linear_path_object(path, x, y, step, obj)
template <bool Object>
void F_LinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CPath* path = PathArgument(args);
    if (!path) return;
    CInstance* s = Planner(self);
    if (!s) return;
    const float x = ZZGF(args, 1), y = ZZGF(args, 2), step = ZZGF(args, 3);
    const bool reached = Object ? MP_LinearPath(s, path, x, y, step, ZZGI32(args, 4), true)
                                : MP_LinearPath(s, path, x, y, step, TARGET_ALL, ZZGB(args, 4));
    Builtin_SetReal(result, reached ? 1 : 0);
}

// mp_potential_settings(maximum rotation, rotation step, look-ahead, turn on the spot)
void F_PotentialSettings(RValue&, CInstance*, CInstance*, int, RValue* args) {
    MP_PotentialSettings(ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGB(args, 3));
}

// mp_potential_path(path, x, y, step, factor, check all) and
// mp_potential_path_object(path, x, y, step, factor, obj)
template <bool Object>
void F_PotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CPath* path = PathArgument(args);
    if (!path) return;
    CInstance* s = Planner(self);
    if (!s) return;
    const float x = ZZGF(args, 1), y = ZZGF(args, 2), step = ZZGF(args, 3), factor = ZZGF(args, 4);
    const bool reached = Object ? MP_PotentialPath(s, path, x, y, step, factor, ZZGI32(args, 5), true)
                                : MP_PotentialPath(s, path, x, y, step, factor, TARGET_ALL, ZZGB(args, 5));
    Builtin_SetReal(result, reached ? 1 : 0);
}

// ---- grids ----

// mp_grid_create(left, top, columns, rows, cell width, cell height)
void F_GridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t left = ZZGI32(args, 0), top = ZZGI32(args, 1);
    // Sizes in 64 bits, so that a huge one is refused rather than wrapped.
    const int64_t columns = ZZGI64(args, 2), rows = ZZGI64(args, 3);
    const int32_t cellWidth = ZZGI32(args, 4), cellHeight = ZZGI32(args, 5);
    Builtin_SetReal(result, MPGrid_Create(left, top, columns, rows, cellWidth, cellHeight));
}

void F_GridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_Destroy(ZZGI32(args, 0)); }

void F_GridClearAll(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CGrid* g = MPGrid_Find(ZZGI32(args, 0))) g->cells.assign(g->cells.size(), 0);
}

// mp_grid_clear_cell / mp_grid_add_cell(grid, column, row)
template <int32_t Value>
void F_GridSetCell(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CGrid* g = MPGrid_Find(ZZGI32(args, 0));
    if (!g) return;
    if (int32_t* cell = g->Cell(ZZGI32(args, 1), ZZGI32(args, 2))) *cell = Value;
}

// mp_grid_clear_rectangle / mp_grid_add_rectangle(grid, x1, y1, x2, y2)
template <int32_t Value>
void F_GridSetRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CGrid* g = MPGrid_Find(ZZGI32(args, 0));
    if (!g) return;
    g->FillRectangle(ZZGI32(args, 1), ZZGI32(args, 2), ZZGI32(args, 3), ZZGI32(args, 4), Value);
}

// mp_grid_get_cell(grid, column, row): -1 for no grid or a cell outside it.
void F_GridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGrid* g = MPGrid_Find(ZZGI32(args, 0));
    const int32_t* cell = g ? g->Cell(ZZGI32(args, 1), ZZGI32(args, 2)) : nullptr;
    Builtin_SetReal(result, cell ? *cell : -1);
}

// mp_grid_add_instances(grid, obj, precise)
void F_GridAddInstances(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    CGrid* g = MPGrid_Find(ZZGI32(args, 0));
    if (!g) return;
    const int32_t target = ZZGI32(args, 1);
    const bool precise = ZZGB(args, 2);
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, Object_FromInstance(self), Object_FromInstance(other));
    for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
        // A struct or the global object standing for -1 or -2 has no box.
        if (!IsInstance(o)) continue;
        auto* i = static_cast<CInstance*>(o);
        if (Instance_IsLive(i)) g->AddInstance(i, precise);
    }
}

// mp_grid_path(grid, path, x start, y start, x goal, y goal, diagonal)
void F_GridPath(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t grid = ZZGI32(args, 0);
    const int32_t index = ZZGI32(args, 1);
    if (!Path_Exists(index)) {
        Error_Raise("Trying to assign to a non-existing path.");
        return;
    }
    CGrid* g = MPGrid_Find(grid);
    const bool found = g && g->FindPath(Path_Find(index), ZZGI32(args, 2), ZZGI32(args, 3), ZZGI32(args, 4),
                                        ZZGI32(args, 5), ZZGB(args, 6));
    Builtin_SetReal(result, found ? 1 : 0);
}

// mp_grid_draw(grid): blocked cells red, free ones green.
void F_GridDraw(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CGrid* g = MPGrid_Find(ZZGI32(args, 0));
    if (!g) return;
    for (int32_t c = 0; c < g->columns; ++c) {
        for (int32_t r = 0; r < g->rows; ++r) {
            const uint32_t colour = *g->Cell(c, r) == -1 ? 255u : 0x8000u;
            const double x = double(g->left) + double(c) * g->cellWidth, y = double(g->top) + double(r) * g->cellHeight;
            Draw_RectangleColour(float(x), float(y), float(x + g->cellWidth), float(y + g->cellHeight), colour, colour,
                                 colour, colour, false);
        }
    }
}

// mp_grid_to_ds_grid(grid, ds_grid): registered with one argument, reads two.
void F_GridToDsGrid(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("mp_grid_to_ds_grid() - wrong number of arguments");
        return;
    }
    MPGrid_ToDsGrid(ZZGI32(args, 0), ZZGI32(args, 1));
}

}  // namespace

std::span<const BuiltinFunctionEntry> PlanningFunctions_Builtins() {
    static constexpr BuiltinFunctionEntry kBuiltins[] = {
        {"mp_linear_step", F_Step<MP_LinearStep, false>, 4},
        {"mp_linear_path", F_LinearPath<false>, 5},
        {"mp_linear_step_object", F_Step<MP_LinearStep, true>, 4},
        {"mp_linear_path_object", F_LinearPath<true>, 5},
        {"mp_potential_settings", F_PotentialSettings, 4},
        {"mp_potential_step", F_Step<MP_PotentialStep, false>, 4},
        {"mp_potential_path", F_PotentialPath<false>, 6},
        {"mp_potential_step_object", F_Step<MP_PotentialStep, true>, 4},
        {"mp_potential_path_object", F_PotentialPath<true>, 6},
        {"mp_grid_create", F_GridCreate, 6},
        {"mp_grid_destroy", F_GridDestroy, 1},
        {"mp_grid_clear_all", F_GridClearAll, 1},
        {"mp_grid_clear_cell", F_GridSetCell<0>, 3},
        {"mp_grid_clear_rectangle", F_GridSetRectangle<0>, 5},
        {"mp_grid_add_cell", F_GridSetCell<-1>, 3},
        {"mp_grid_get_cell", F_GridGetCell, 3},
        {"mp_grid_add_rectangle", F_GridSetRectangle<-1>, 5},
        {"mp_grid_add_instances", F_GridAddInstances, 3},
        {"mp_grid_path", F_GridPath, 7},
        {"mp_grid_draw", F_GridDraw, 1},
        {"mp_grid_to_ds_grid", F_GridToDsGrid, 1},
    };
    return kBuiltins;
}
