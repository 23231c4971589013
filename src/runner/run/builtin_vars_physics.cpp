// The phy_ builtin variables. This program has no physics module: no
// instance has a body and no room a world, so every phy_ variable reads as
// undefined and a write reports what is missing.
#include "runner/run/builtin_vars_physics.h"

#include "runner/code/error.h"
#include "runner/core/builtin_vars.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"

namespace {

bool GetUndefined(CInstance*, int32_t, RValue& r) {
    r.kind = KIND_UNDEFINED;
    return true;
}

// A body property written on an instance without a body.
bool SetBodyProperty(CInstance* self, int32_t, RValue*) {
    Error_Raise("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                self ? Object_GetName(self->object_index) : "<undefined>");
    return false;
}

// A position or velocity written: nothing without a room; a room without a
// physics world says so.
bool SetVector(CInstance*, int32_t, RValue*) {
    if (!Room_Current()) return true;
    Error_Raise("Can not set any physics properties as physics has not been in this room.");
    return false;
}

}  // namespace

void BuiltinVar_RegisterPhysics() {
    BuiltinVar_Add("phy_rotation", GetUndefined, SetBodyProperty, 0);
    BuiltinVar_Add("phy_position_x", GetUndefined, SetVector, 0);
    BuiltinVar_Add("phy_position_y", GetUndefined, SetVector, 0);
    BuiltinVar_Add("phy_angular_velocity", GetUndefined, SetBodyProperty, 0);
    BuiltinVar_Add("phy_linear_velocity_x", GetUndefined, SetVector, 0);
    BuiltinVar_Add("phy_linear_velocity_y", GetUndefined, SetVector, 0);
    BuiltinVar_Add("phy_speed_x", GetUndefined, SetVector, 0);
    BuiltinVar_Add("phy_speed_y", GetUndefined, SetVector, 0);
    BuiltinVar_Add("phy_angular_damping", GetUndefined, SetBodyProperty, 0);
    BuiltinVar_Add("phy_linear_damping", GetUndefined, SetBodyProperty, 0);
    BuiltinVar_Add("phy_bullet", GetUndefined, SetBodyProperty, 0);
    BuiltinVar_Add("phy_fixed_rotation", GetUndefined, SetBodyProperty, 0);
    BuiltinVar_Add("phy_active", GetUndefined, SetBodyProperty, 0);
    for (const char* name : {"phy_mass", "phy_inertia", "phy_com_x", "phy_com_y", "phy_speed", "phy_dynamic",
                             "phy_kinematic", "phy_sleeping", "phy_position_xprevious", "phy_position_yprevious",
                             "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_col_normal_x",
                             "phy_col_normal_y"})
        BuiltinVar_Add(name, GetUndefined, nullptr, 0);
}
