// The built-in programs every batch is drawn with while no user shader is
// applied: untextured 2D, textured 2D and 3D without and with lighting. GLSL 330
// core; their uniform blocks are the std140 images of the state layer's
// constant buffers and are bound at the slots the state layer fills.
#pragma once
#include <cstdint>
#include <string>

class GpuDevice;
struct GpuProgram;

enum BuiltinProgram : int32_t {
    kBuiltin_Untextured = 0,  // 16-byte vertices: position, colour
    kBuiltin_Textured = 1,    // 24-byte vertices: coordinates, colour, position
    kBuiltin_Unlit3D = 2,     // 36-byte vertices: position, normal, colour, coordinates
    kBuiltin_Lit3D = 3,       // as unlit, coloured by the lights
    kBuiltinProgramCount = 4,
};

struct BuiltinProgramSource {
    const char* vertex;
    const char* pixel;
    const char* const* attributes;  // in the order of the layout's elements
    int32_t attributeCount;
};
const BuiltinProgramSource& BuiltinShader_Source(int32_t which);

// Makes a built-in program on the device and connects its blocks and sampler.
// Null on failure (the device's LastResult() says why; `log` gets the text).
GpuProgram* BuiltinShader_Create(GpuDevice* device, int32_t which, std::string* log);
