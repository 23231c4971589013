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

// What a pixel stage can do besides colouring: each program comes in a variant
// for every combination, and only the variant with a feature pays for it per
// pixel (a variant with a feature still follows the block's switch for it).
enum BuiltinPixelFeature : int32_t {
    kBuiltinPixel_AlphaTest = 1,
    kBuiltinPixel_Fog = 2,
    kBuiltinPixel_All = 3,
    kBuiltinPixelVariantCount = 4,
};
// The variant for the alpha test and fog switches of the state layer.
int32_t BuiltinShader_PixelFeatures(bool alphaTest, bool fog);

struct BuiltinProgramSource {
    const char* vertex;
    const char* const* pixelVariants;  // by feature bits
    const char* const* attributes;     // in the order of the layout's elements
    int32_t attributeCount;
};
const BuiltinProgramSource& BuiltinShader_Source(int32_t which);

// Makes a built-in program (the variant with `features`) on the device and
// connects its blocks and sampler. Null on failure (the device's LastResult()
// says why; `log` gets the text).
GpuProgram* BuiltinShader_Create(GpuDevice* device, int32_t which, std::string* log,
                                 int32_t features = kBuiltinPixel_All);
