#include "runner/gfx/lights.h"

#include <cmath>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"

namespace {

constexpr float kByteScale = 1.0f / 255.0f;

DeviceLight g_device[kLightCount] = {};
float g_deviceAmbient[4] = {0, 0, 0, 1};
ScriptLight g_script[kLightCount] = {};
uint32_t g_ambientWord = 0xFF000000u;
bool g_lighting = false;

void DeviceColour(float out[4], uint32_t colour) {
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

void ScriptColour(float out[4], uint32_t colour) {
    for (int32_t i = 0; i < 4; ++i) out[i] = float((colour >> (8 * i)) & 0xFF) * kByteScale;
}

// Each light builtin names its slot first; 0..7 only.
bool ReadSlot(const RValue* args, int32_t* slot) {
    *slot = ZZGI32(args, 0);
    if (uint32_t(*slot) < uint32_t(kLightCount)) return true;
    Error_Raise("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
}

void F_DefineAmbient(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const auto colour = uint32_t(ZZGI32(args, 0));
    g_ambientWord = colour;
    GR_D3D_SetAmbientLight(colour);
}

// The direction is normalised; the script side keeps it negated (from the
// surface towards the light), the device side as given.
void F_DefineDirection(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t slot;
    if (!ReadSlot(args, &slot)) return;
    float dx = ZZGF(args, 1), dy = ZZGF(args, 2), dz = ZZGF(args, 3);
    // A direction of length 0 stays 0 rather than becoming not-a-number.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float scale = length > 0.0f ? 1.0f / length : 0.0f;
    dx *= scale, dy *= scale, dz *= scale;
    const uint32_t colour = uint32_t(ZZGI32(args, 4)) | 0xFF000000u;
    ScriptLight& s = g_script[slot];
    s.kind = kLight_Directional;
    s.direction[0] = -dx, s.direction[1] = -dy, s.direction[2] = -dz, s.direction[3] = 1.0f;
    for (float& v : s.posRange) v = 0.0f;
    ScriptColour(s.colour, colour);
    GR_D3D_SetDirectionalLight(slot, dx, dy, dz, colour);
}

void F_DefinePoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t slot;
    if (!ReadSlot(args, &slot)) return;
    const float x = ZZGF(args, 1), y = ZZGF(args, 2), z = ZZGF(args, 3), range = ZZGF(args, 4);
    const uint32_t colour = uint32_t(ZZGI32(args, 5)) | 0xFF000000u;
    ScriptLight& s = g_script[slot];
    s.kind = kLight_Point;
    for (float& v : s.direction) v = 0.0f;
    s.posRange[0] = x, s.posRange[1] = y, s.posRange[2] = z, s.posRange[3] = range;
    ScriptColour(s.colour, colour);
    GR_D3D_SetPointLight(slot, x, y, z, range, colour);
}

void F_Enable(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t slot;
    if (!ReadSlot(args, &slot)) return;
    const bool on = ZZGB(args, 1);
    g_script[slot].enable = on ? 1.0f : 0.0f;
    GR_D3D_EnableLight(slot, on);
}

void F_SetLighting(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_lighting = ZZGB(args, 0);
    Graphics_SetLighting(g_lighting);
}

void F_GetLighting(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, g_lighting ? 1 : 0); }

void F_GetAmbient(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, g_ambientWord); }

// (enable, kind, x, y, z, w or range, colour word); the colour is rebuilt from
// the script side, so a defined light reads back with alpha 255.
void F_Get(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int32_t slot = ZZGI32(args, 0);
    if (uint32_t(slot) >= uint32_t(kLightCount)) {
        Error_Raise("draw_light_get() - light index out of range");
        return;
    }
    const ScriptLight& s = g_script[slot];
    double v[4];
    if (s.kind == kLight_Point) {
        for (int32_t i = 0; i < 4; ++i) v[i] = s.posRange[i];
    } else {
        // 0 - d rather than -d: an unset direction reads 0, not -0.
        for (int32_t i = 0; i < 3; ++i) v[i] = 0.0f - s.direction[i];
        v[3] = 1;
    }
    uint32_t colour = 0;
    for (int32_t i = 0; i < 4; ++i) colour |= (uint32_t(int32_t(s.colour[i] * 255.0f)) & 0xFF) << (8 * i);
    RValue_Release(&result);
    RValue_CreateRealArray(&result, 7, double(s.enable), double(s.kind), v[0], v[1], v[2], v[3], double(colour));
}

}  // namespace

void GR_D3D_SetDirectionalLight(int32_t slot, float dx, float dy, float dz, uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    if (uint32_t(slot) >= uint32_t(kLightCount)) return;
    DeviceLight& l = g_device[slot];
    l.kind = kLight_Directional;
    l.vector[0] = dx, l.vector[1] = dy, l.vector[2] = dz;
    DeviceColour(l.colour, colour);
    GR_D3D_SetDirty(kStateDirty_Lights);
}

void GR_D3D_SetPointLight(int32_t slot, float x, float y, float z, float range, uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    if (uint32_t(slot) >= uint32_t(kLightCount)) return;
    DeviceLight& l = g_device[slot];
    l.kind = kLight_Point;
    l.vector[0] = x, l.vector[1] = y, l.vector[2] = z;
    l.range = range;
    DeviceColour(l.colour, colour);
    GR_D3D_SetDirty(kStateDirty_Lights);
}

void GR_D3D_EnableLight(int32_t slot, uint8_t enabled) {
    KV_ASSERT(Thread_IsMain());
    if (uint32_t(slot) >= uint32_t(kLightCount)) return;
    g_device[slot].enabled = enabled;
    GR_D3D_SetDirty(kStateDirty_Lights);
}

void GR_D3D_SetAmbientLight(uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    DeviceColour(g_deviceAmbient, colour);
    GR_D3D_SetDirty(kStateDirty_Lights);
}

const DeviceLight& Lights_Device(int32_t slot) {
    KV_ASSERT(Thread_IsMain());
    return g_device[uint32_t(slot) % uint32_t(kLightCount)];
}
const float* Lights_DeviceAmbient() {
    KV_ASSERT(Thread_IsMain());
    return g_deviceAmbient;
}
const ScriptLight& Lights_Script(int32_t slot) {
    KV_ASSERT(Thread_IsMain());
    return g_script[uint32_t(slot) % uint32_t(kLightCount)];
}
uint32_t Lights_AmbientWord() {
    KV_ASSERT(Thread_IsMain());
    return g_ambientWord;
}
bool Lights_Enabled() {
    KV_ASSERT(Thread_IsMain());
    return g_lighting;
}

void Lights_Reset() {
    KV_ASSERT(Thread_IsMain());
    for (DeviceLight& l : g_device) l = {};
    for (ScriptLight& l : g_script) l = {};
    g_deviceAmbient[0] = g_deviceAmbient[1] = g_deviceAmbient[2] = 0.0f;
    g_deviceAmbient[3] = 1.0f;
    g_ambientWord = 0xFF000000u;
    g_lighting = false;
    GR_D3D_SetDirty(kStateDirty_Lights);
}

void LightFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("draw_light_define_ambient", F_DefineAmbient, 1, 1);
    Function_Add("draw_light_define_direction", F_DefineDirection, 5, 1);
    Function_Add("draw_light_define_point", F_DefinePoint, 6, 1);
    Function_Add("draw_light_enable", F_Enable, 2, 1);
    Function_Add("draw_set_lighting", F_SetLighting, 1, 1);
    Function_Add("draw_light_get_ambient", F_GetAmbient, 0, 1);
    Function_Add("draw_light_get", F_Get, 1, 1);
    Function_Add("draw_get_lighting", F_GetLighting, 0, 1);
}
