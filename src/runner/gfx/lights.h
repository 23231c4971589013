// Fixed-function lights: eight slots, each a directional or a point light, an
// ambient colour and the lighting switch. Two tables: the device side, read
// into the lights block of the built-in lit program, and the script side, the
// form user shaders receive (kv_Lights_*) and draw_light_get reads back. The
// light builtins write both. Both tables live for the whole process; nothing
// but Lights_Reset (tests) clears them. Main thread only.
#pragma once
#include <cstdint>

constexpr int32_t kLightCount = 8;
constexpr int32_t kLight_Directional = 0;
constexpr int32_t kLight_Point = 1;

struct DeviceLight {
    int32_t kind;
    float vector[3];  // the direction of a directional light, the position of a point light
    float range;
    uint8_t enabled;
    float colour[4];  // red, green, blue as bytes / 255, alpha 1
};

struct ScriptLight {
    int32_t kind;
    float enable;  // 1 or 0
    float direction[4];
    float posRange[4];
    float colour[4];  // the colour word's bytes / 255, alpha included
};

// Device-side setters; each marks the lights block for upload. Slots above 7
// are ignored (EnableLight's callers pass 0..7).
void GR_D3D_SetDirectionalLight(int32_t slot, float dx, float dy, float dz, uint32_t colour);
void GR_D3D_SetPointLight(int32_t slot, float x, float y, float z, float range, uint32_t colour);
void GR_D3D_EnableLight(int32_t slot, uint8_t enabled);
void GR_D3D_SetAmbientLight(uint32_t colour);
const DeviceLight& Lights_Device(int32_t slot);
const float* Lights_DeviceAmbient();

const ScriptLight& Lights_Script(int32_t slot);
uint32_t Lights_AmbientWord();
bool Lights_Enabled();

// Both tables back to their state at start (tests).
void Lights_Reset();

// Registers the light builtins with draw_set_lighting and draw_get_lighting,
// in their fixed order (the last group of the "3D.." family).
void LightFunctions_Register();
