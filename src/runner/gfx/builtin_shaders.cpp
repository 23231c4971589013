#include "runner/gfx/builtin_shaders.h"

#include "platform/gpu/gpu.h"

namespace {

// Matrices arrive row-major and untransposed, so `M * v` applies them to the
// row vector v as the engine writes it. Block names: the vertex and the pixel
// stage each have a "MaterialConstantBuffer", which one GL program cannot hold
// twice, so here they are VertexMaterialConstantBuffer and
// PixelMaterialConstantBuffer; both name "fogenable", so their members are
// reached through an instance name.
#define KV_VERTEX_BLOCKS                                                                                  \
    "layout(std140) uniform ModelViewProjectionConstantBuffer {\n"                                        \
    "    mat4 worldmat;\n"                                                                                \
    "    mat4 worldviewmat;\n"                                                                            \
    "    mat4 worldviewprojmat;\n"                                                                        \
    "};\n"                                                                                                \
    "layout(std140) uniform VertexMaterialConstantBuffer {\n"                                             \
    "    int lightingenable;\n"                                                                           \
    "    int fogenable;\n"                                                                                \
    "    float fogstart;\n"                                                                               \
    "    float rcpfogrange;\n"                                                                            \
    "} vmat;\n"                                                                                           \
    "float FogValue(vec4 p) {\n"                                                                          \
    "    return vmat.fogenable != 0 ? ((worldviewmat * p).z - vmat.fogstart) * vmat.rcpfogrange : 0.0;\n" \
    "}\n"

// The fog colour is three floats, not a vec3, so that the alpha test words
// keep their offsets 16 and 20. The alpha test and fog are compiled in only
// where KV_ALPHA_TEST and KV_FOG say so: llvmpipe runs both sides of a
// branch on a uniform for every pixel, so a program that may fog costs the
// fog whether it is on or not. Each program has a variant for each pair.
#define KV_PIXEL_BLOCK                                                                                    \
    "layout(std140) uniform PixelMaterialConstantBuffer {\n"                                              \
    "    int fogenable;\n"                                                                                \
    "    float fogcolr;\n"                                                                                \
    "    float fogcolg;\n"                                                                                \
    "    float fogcolb;\n"                                                                                \
    "    int alphatestenable;\n"                                                                          \
    "    float alpharef;\n"                                                                               \
    "} pmat;\n"                                                                                           \
    "vec4 AlphaTestAndFog(vec4 c, float fog) {\n"                                                         \
    "#ifdef KV_ALPHA_TEST\n"                                                                              \
    "    if (pmat.alphatestenable != 0 && pmat.alpharef >= c.a) discard;\n"                               \
    "#endif\n"                                                                                            \
    "#ifdef KV_FOG\n"                                                                                     \
    "    if (pmat.fogenable != 0)\n"                                                                      \
    "        c.rgb = mix(c.rgb, vec3(pmat.fogcolr, pmat.fogcolg, pmat.fogcolb), clamp(fog, 0.0, 1.0));\n" \
    "#endif\n"                                                                                            \
    "    return c;\n"                                                                                     \
    "}\n"

// The four variants of a pixel stage, in the order of the feature bits.
#define KV_PIXEL_VARIANTS(main)                                                                      \
    {                                                                                                \
        "#version 330 core\n" KV_PIXEL_BLOCK main,                                                   \
            "#version 330 core\n#define KV_ALPHA_TEST\n" KV_PIXEL_BLOCK main,                        \
            "#version 330 core\n#define KV_FOG\n" KV_PIXEL_BLOCK main,                               \
            "#version 330 core\n#define KV_ALPHA_TEST\n#define KV_FOG\n" KV_PIXEL_BLOCK main        \
    }

const char kUntexturedVertex[] = "#version 330 core\n" KV_VERTEX_BLOCKS
                                 "in vec3 in_Position;\n"
                                 "in vec4 in_Colour;\n"
                                 "out vec4 v_Colour;\n"
                                 "out float v_Fog;\n"
                                 "void main() {\n"
                                 "    vec4 p = vec4(in_Position, 1.0);\n"
                                 "    gl_Position = worldviewprojmat * p;\n"
                                 "    v_Fog = FogValue(p);\n"
                                 "    v_Colour = in_Colour;\n"
                                 "}\n";

constexpr const char* kUntexturedPixel[kBuiltinPixelVariantCount] =
    KV_PIXEL_VARIANTS("in vec4 v_Colour;\n"
                      "in float v_Fog;\n"
                      "out vec4 o_Colour;\n"
                      "void main() {\n"
                      "    o_Colour = AlphaTestAndFog(v_Colour, v_Fog);\n"
                      "}\n");

const char kTexturedVertex[] = "#version 330 core\n" KV_VERTEX_BLOCKS
                               "in vec2 in_TexCoord;\n"
                               "in vec4 in_Colour;\n"
                               "in vec3 in_Position;\n"
                               "out vec4 v_Colour;\n"
                               "out vec2 v_TexCoord;\n"
                               "out float v_Fog;\n"
                               "void main() {\n"
                               "    vec4 p = vec4(in_Position, 1.0);\n"
                               "    gl_Position = worldviewprojmat * p;\n"
                               "    v_Fog = FogValue(p);\n"
                               "    v_Colour = in_Colour;\n"
                               "    v_TexCoord = in_TexCoord;\n"
                               "}\n";

// Shared by the textured 2D and both 3D programs.
constexpr const char* kTexturedPixel[kBuiltinPixelVariantCount] =
    KV_PIXEL_VARIANTS("uniform sampler2D simpleTexture;\n"
                      "in vec4 v_Colour;\n"
                      "in vec2 v_TexCoord;\n"
                      "in float v_Fog;\n"
                      "out vec4 o_Colour;\n"
                      "void main() {\n"
                      "    o_Colour = AlphaTestAndFog(texture(simpleTexture, v_TexCoord) * v_Colour, v_Fog);\n"
                      "}\n");

// The normal is ignored without lights.
const char kUnlit3DVertex[] = "#version 330 core\n" KV_VERTEX_BLOCKS
                              "in vec3 in_Position;\n"
                              "in vec3 in_Normal;\n"
                              "in vec4 in_Colour;\n"
                              "in vec2 in_TexCoord;\n"
                              "out vec4 v_Colour;\n"
                              "out vec2 v_TexCoord;\n"
                              "out float v_Fog;\n"
                              "void main() {\n"
                              "    vec4 p = vec4(in_Position, 1.0);\n"
                              "    gl_Position = worldviewprojmat * p;\n"
                              "    v_Fog = FogValue(p);\n"
                              "    v_Colour = in_Colour;\n"
                              "    v_TexCoord = in_TexCoord;\n"
                              "}\n";

// Directions are the way the light travels; a point light lights fully inside
// its range (w) and not at all outside it. The normal goes through the world
// matrix's upper 3x3 as it is (no inverse transpose).
const char kLit3DVertex[] =
    "#version 330 core\n" KV_VERTEX_BLOCKS
    "struct LightRecord {\n"
    "    vec4 position;\n"
    "    vec4 colour;\n"
    "};\n"
    "layout(std140) uniform LightingConstantBuffer {\n"
    "    vec4 ambientcol;\n"
    "    LightRecord m_dirlights[8];\n"
    "    LightRecord m_pointlights[8];\n"
    "};\n"
    "in vec3 in_Position;\n"
    "in vec3 in_Normal;\n"
    "in vec4 in_Colour;\n"
    "in vec2 in_TexCoord;\n"
    "out vec4 v_Colour;\n"
    "out vec2 v_TexCoord;\n"
    "out float v_Fog;\n"
    "void main() {\n"
    "    vec4 p = vec4(in_Position, 1.0);\n"
    "    gl_Position = worldviewprojmat * p;\n"
    "    v_Fog = FogValue(p);\n"
    "    v_TexCoord = in_TexCoord;\n"
    "    if (vmat.lightingenable == 0) {\n"
    "        v_Colour = in_Colour;\n"
    "        return;\n"
    "    }\n"
    "    vec3 n = normalize(mat3(worldmat) * in_Normal);\n"
    "    vec3 wp = (worldmat * p).xyz;\n"
    "    vec3 sum = vec3(0.0);\n"
    "    for (int k = 0; k < 8; ++k)\n"
    "        sum += max(dot(-n, m_dirlights[k].position.xyz), 0.0) * m_dirlights[k].colour.rgb;\n"
    "    for (int i = 0; i < 8; ++i) {\n"
    "        vec3 l = wp - m_pointlights[i].position.xyz;\n"
    "        float d = length(l);\n"
    "        if (d < m_pointlights[i].position.w)\n"
    "            sum += max(dot(-n, l / d), 0.0) * m_pointlights[i].colour.rgb;\n"
    "    }\n"
    "    v_Colour = vec4(min(sum * in_Colour.rgb + ambientcol.rgb, vec3(1.0)), in_Colour.a);\n"
    "}\n";

#undef KV_VERTEX_BLOCKS
#undef KV_PIXEL_BLOCK
#undef KV_PIXEL_VARIANTS

const char* const kAttributes16[] = {"in_Position", "in_Colour"};
const char* const kAttributes24[] = {"in_TexCoord", "in_Colour", "in_Position"};
const char* const kAttributes36[] = {"in_Position", "in_Normal", "in_Colour", "in_TexCoord"};

const BuiltinProgramSource kSources[kBuiltinProgramCount] = {
    {kUntexturedVertex, kUntexturedPixel, kAttributes16, 2},
    {kTexturedVertex, kTexturedPixel, kAttributes24, 3},
    {kUnlit3DVertex, kTexturedPixel, kAttributes36, 4},
    {kLit3DVertex, kTexturedPixel, kAttributes36, 4},
};

}  // namespace

const BuiltinProgramSource& BuiltinShader_Source(int32_t which) {
    if (which < 0 || which >= kBuiltinProgramCount) which = kBuiltin_Untextured;
    return kSources[which];
}

int32_t BuiltinShader_PixelFeatures(bool alphaTest, bool fog) {
    return (alphaTest ? kBuiltinPixel_AlphaTest : 0) | (fog ? kBuiltinPixel_Fog : 0);
}

GpuProgram* BuiltinShader_Create(GpuDevice* device, int32_t which, std::string* log, int32_t features) {
    if (!device) return nullptr;
    const BuiltinProgramSource& src = BuiltinShader_Source(which);
    const char* pixel = src.pixelVariants[features & kBuiltinPixel_All];
    GpuProgram* program = device->CreateProgram(src.vertex, pixel, src.attributes, src.attributeCount, log);
    if (!program) return nullptr;
    // Blocks a program does not use are simply absent (false is fine).
    device->BindProgramBlock(program, "ModelViewProjectionConstantBuffer", kGpuStage_Vertex, 0);
    device->BindProgramBlock(program, "VertexMaterialConstantBuffer", kGpuStage_Vertex, 1);
    device->BindProgramBlock(program, "LightingConstantBuffer", kGpuStage_Vertex, 2);
    device->BindProgramBlock(program, "PixelMaterialConstantBuffer", kGpuStage_Pixel, 0);
    device->BindProgramSampler(program, "simpleTexture", 0);
    return program;
}
