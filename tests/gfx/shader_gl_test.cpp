// Data-file shaders on a live GL device: SHDR entries written by wadkit (GLSL
// with std140 blocks), loaded, linked, looked up, given uniforms and drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/device_fixture.h"
#include "gfx/gfx_fixture.h"
#include "runner/gfx/swap_chain.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/shader_functions.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/vertex_format.h"
#include "runner/data/wad.h"
#include "runner/core/buffer.h"
#include "runner/core/reftype.h"
#include "runner/io/buffer_table.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "wadkit.h"

namespace {

constexpr const char* kVertexCode =
    "#version 330 core\n"
    "in vec2 in_Position;\n"
    "in vec4 in_Colour;\n"
    "layout(std140) uniform Vertex { vec2 shift; float spare; };\n"
    "out vec4 v_Colour;\n"
    "void main() { v_Colour = in_Colour; gl_Position = vec4(in_Position + shift, 0.0, 1.0); }\n";
constexpr const char* kPixelCode =
    "#version 330 core\n"
    "in vec4 v_Colour;\n"
    "uniform sampler2D sampler__tex;\n"
    "layout(std140) uniform Params { float _gain; vec2 pairs[2]; vec4 tint; mat4 m; };\n"
    "out vec4 o;\n"
    "void main() {\n"
    "    o = tint * v_Colour * _gain + 0.0 * (vec4(pairs[1], 0.0, 0.0) + m[0] + texture(sampler__tex, vec2(0.5)));\n"
    "}\n";

WadShader Good(const char* name, uint32_t type = 1) {
    WadShader s;
    s.name = name;
    s.type = type;
    s.vertex.code = kVertexCode;
    s.vertex.blocks = {{"Vertex", 0, {{"shift", "vec2"}, {"spare", "float"}}, {}}};
    s.vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}};
    s.pixel.code = kPixelCode;
    s.pixel.blocks = {{"Params", 1, {{"_gain", "float"}, {"pairs", "vec2", 2}, {"tint", "vec4"}, {"m", "mat4"}}, {}}};
    s.pixel.samplers = {{"sampler__tex", 1}};
    s.attributes = {"in_Position", "in_Colour"};
    return s;
}

// The SHDR payload of a built file, found through the chunk list.
bool FindChunk(const std::vector<uint8_t>& file, const char* tag, uint32_t* at, uint32_t* length) {
    for (uint32_t pos = 8; pos + 8 <= file.size();) {
        uint32_t n;
        std::memcpy(&n, file.data() + pos + 4, 4);
        if (std::memcmp(file.data() + pos, tag, 4) == 0) {
            *at = pos + 8;
            *length = n;
            return true;
        }
        pos += 8 + n;
    }
    return false;
}

class ShaderGL : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(16, &why)) << "no GL device: " << why;
        Error_SetThrowing(true);
        target_ = GfxTest_NewTexture(16, 16, 6, nullptr, true);
        ASSERT_NE(target_, nullptr);
        ASSERT_TRUE(GR_SetRenderTarget(0, target_, nullptr));
        GR_D3D_SetViewport(0, 0, 16, 16);
        GfxTest_PlainDrawing();
        VertexFormat_Begin();
        VertexFormat_AddElement(kVertexType_Float2, kVertexUsage_Position);
        VertexFormat_AddElement(kVertexType_Colour, kVertexUsage_Colour);
        format_ = uint32_t(VertexFormat_End());
    }
    void TearDown() override {
        Graphics_Flush();
        Shader_FreeAll();
        VertexFormat_FreeAll();
        GR_ResetRenderTargets();
        if (target_) GR_Texture_Free(target_);
        Error_ClearPending();
        GfxTest_CloseGL();
    }

    // Loads the shaders; false (with the reason) when the chunk is refused.
    bool Load(const std::vector<WadShader>& shaders) {
        CWadWriter w;
        w.AddHeader({});
        w.AddShaders(shaders);
        file_ = w.Build().bytes;
        uint32_t at = 0, length = 0;
        EXPECT_TRUE(FindChunk(file_, "SHDR", &at, &length));
        return Shader_Load(file_.data() + at, length, file_.data(), uint32_t(file_.size()));
    }
    // A quad over the whole target in white, drawn and read back at its centre.
    uint32_t DrawQuad() {
        struct V {
            float x, y;
            uint32_t c;
        };
        const V quad[6] = {{-1, -1, ~0u}, {1, -1, ~0u}, {1, 1, ~0u}, {-1, -1, ~0u}, {1, 1, ~0u}, {-1, 1, ~0u}};
        void* at = Graphics_AllocVerts(4, nullptr, format_, 6);
        EXPECT_NE(at, nullptr);
        if (at) std::memcpy(at, quad, sizeof quad);
        Graphics_Flush();
        uint32_t pixel = 0;
        EXPECT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(target_), 8, 8, 1, 1, &pixel, 0), kGpu_Ok);
        return pixel;
    }
    ShaderUniform& Uniform(int32_t handle) { return Shader_AppliedProgram()->uniforms[size_t(handle)]; }

    GR_Texture* target_ = nullptr;
    uint32_t format_ = 0;
    std::vector<uint8_t> file_;
};

TEST_F(ShaderGL, LinksLooksUpWritesAndDraws) {
    ASSERT_TRUE(Load({Good("sh_tint")})) << Wad_LastError();
    CShader* s = Shader_Get(0);
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(s->hasError) << s->errorText;
    EXPECT_EQ(Shader_FindByName("sh_tint"), 0);

    // A "_x" uniform answers to "x"; a "sampler__x" sampler to "x", with its stage.
    const int32_t gain = Shader_FindUniform(s, "gain");
    EXPECT_GE(gain, 0);
    EXPECT_EQ(Shader_FindUniform(s, "_gain"), gain);
    EXPECT_EQ(Shader_FindSampler(s, "tex"), 1);
    EXPECT_EQ(Shader_FindUniform(s, "nothing"), -1);

    Shader_Set(0);
    EXPECT_EQ(Shader_Applied(), s);
    const int32_t pairs = Shader_FindUniform(s, "pairs");
    const int32_t tint = Shader_FindUniform(s, "tint");
    const float four[4] = {1, 2, 3, 4};
    EXPECT_TRUE(Shader_SetUniformFArray(pairs, 4, four));
    float got[6];
    std::memcpy(got, Uniform(pairs).data, sizeof got);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(got[4], 3);  // the second element 16 bytes on
    EXPECT_EQ(got[5], 4);
    {
        ConsoleCapture out;
        const float matrix[16] = {};
        Shader_SetUniformMatrix(pairs, 1, matrix);
        EXPECT_TRUE(out.contains("Trying to set too much data for shader uniform pairs...")) << out.all();
    }
    // Type 1: a matrix is written transposed into the CPU copy.
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i);
    Shader_SetUniformMatrix(Shader_FindUniform(s, "m"), 1, m);
    std::memcpy(got, Uniform(Shader_FindUniform(s, "m")).data, 8);
    EXPECT_EQ(got[1], 4);

    const float red[4] = {1, 0, 0, 1}, one[4] = {1, 0, 0, 0};
    Shader_SetUniformF(tint, 4, red);
    Shader_SetUniformF(gain, 1, one);
    EXPECT_EQ(DrawQuad(), 0xFF0000FFu);

    // The device objects made again keep the uniforms.
    ShaderPrograms_ReleaseDevice();
    ShaderPrograms_RecreateDevice();
    EXPECT_EQ(DrawQuad(), 0xFF0000FFu);
    Shader_Reset();
    EXPECT_EQ(Shader_Applied(), nullptr);
}

// A real device loss: the failed present makes the device anew, and the
// values given to a data-file shader's uniforms reach its new programs.
TEST_F(DeviceTest, ShaderUniformsSurviveADeviceLoss) {
    ASSERT_NO_FATAL_FAILURE(Open(kGfxBackend_GL, 16, 16));
    VertexFormat_Begin();
    VertexFormat_AddElement(kVertexType_Float2, kVertexUsage_Position);
    VertexFormat_AddElement(kVertexType_Colour, kVertexUsage_Colour);
    const uint32_t format = uint32_t(VertexFormat_End());
    CWadWriter w;
    w.AddHeader({});
    w.AddShaders({Good("sh_tint")});
    const std::vector<uint8_t> file = w.Build().bytes;
    uint32_t at = 0, length = 0;
    ASSERT_TRUE(FindChunk(file, "SHDR", &at, &length));
    ASSERT_TRUE(Shader_Load(file.data() + at, length, file.data(), uint32_t(file.size()))) << Wad_LastError();

    // A frame drawing a quad over the window with the shader; the centre pixel.
    const auto frame = [&] {
        EXPECT_TRUE(Start_Frame());
        Shader_Set(0);
        struct V {
            float x, y;
            uint32_t c;
        };
        const V quad[6] = {{-1, -1, ~0u}, {1, -1, ~0u}, {1, 1, ~0u}, {-1, -1, ~0u}, {1, 1, ~0u}, {-1, 1, ~0u}};
        if (void* to = Graphics_AllocVerts(4, nullptr, format, 6)) std::memcpy(to, quad, sizeof quad);
        Graphics_Flush();
        Shader_Reset();
        EXPECT_TRUE(End_Frame(true));
        int32_t width = 0, height = 0;
        const std::vector<uint32_t> pixels = BackBuffer(&width, &height);
        return pixels.size() == 256 ? pixels[8 * 16 + 8] : 0u;
    };
    Shader_Set(0);
    CShader* s = Shader_Get(0);
    const float red[4] = {1, 0, 0, 1}, one[4] = {1, 0, 0, 0};
    Shader_SetUniformF(Shader_FindUniform(s, "tint"), 4, red);
    Shader_SetUniformF(Shader_FindUniform(s, "gain"), 1, one);
    Shader_Reset();
    EXPECT_EQ(frame(), 0xFF0000FFu);

    const uint32_t generation = GR_DeviceGeneration();
    GR_D3D_Device->SimulateLoss();
    frame();  // its present finds the device lost
    ASSERT_NE(GR_D3D_Device, nullptr);
    EXPECT_NE(GR_DeviceGeneration(), generation);
    EXPECT_EQ(frame(), 0xFF0000FFu);
    Shader_FreeAll();
    VertexFormat_FreeAll();
}

TEST_F(ShaderGL, FailuresKeepTheirTexts) {
    WadShader vertexText;
    vertexText.name = "sh_vertex_text";
    vertexText.vertex.error = "vertex: line 3: no such thing";
    WadShader broken = Good("sh_broken");
    broken.pixel.code = "#version 330 core\nvoid main() { this is not glsl; }\n";
    WadShader misplaced = Good("sh_misplaced");
    misplaced.pixel.blocks[0].uniforms[1].elements = 0;  // recorded at byte 8, GL puts the array at 16
    WadShader empty;
    empty.empty = true;
    ASSERT_TRUE(Load({vertexText, broken, misplaced, empty, Good("sh_good", 2)})) << Wad_LastError();

    struct Case {
        int32_t index;
        const char* starts;
        uint8_t stage;
    };
    const Case cases[] = {
        {0, "vertex: line 3: no such thing", 0},
        {1, "Pixel shader not compatible with this device\n", 1},
        {2, "Pixel shader not compatible with this device\nuniform ", 1},
    };
    for (const Case& c : cases) {
        const CShader* s = Shader_Get(c.index);
        ASSERT_NE(s, nullptr) << c.index;
        EXPECT_TRUE(s->hasError) << c.index;
        EXPECT_EQ(s->errorText.rfind(c.starts, 0), 0u) << s->errorText;
        EXPECT_EQ(s->errorStage, c.stage) << c.index;
    }
    EXPECT_FALSE(Shader_Exists(3));
    EXPECT_STREQ(Shader_GetName(3), "<undefined>");
    EXPECT_FALSE(Shader_Get(4)->hasError);

    // Applying a failed shader raises its text; it stays the pending one.
    std::string raised;
    try {
        Shader_Set(1);
    } catch (...) {
        raised = "raised";
    }
    EXPECT_EQ(raised, "raised");
    EXPECT_EQ(Shader_Pending(), Shader_Get(1));
}

// A format without the colour the program reads: no layout, said once for
// the pair however often it is drawn, and nothing drawn.
TEST_F(ShaderGL, LayoutMismatchIsPrintedOncePerPair) {
    ASSERT_TRUE(Load({Good("sh_tint")})) << Wad_LastError();
    VertexFormat_Begin();
    VertexFormat_AddElement(kVertexType_Float2, kVertexUsage_Position);
    const uint32_t bare = uint32_t(VertexFormat_End());
    Shader_Set(0);
    ConsoleCapture out;
    for (int i = 0; i < 2; ++i) {
        const float xy[6] = {-1, -1, 1, -1, 1, 1};
        void* at = Graphics_AllocVerts(4, nullptr, bare, 3);
        ASSERT_NE(at, nullptr);
        std::memcpy(at, xy, sizeof xy);
        Graphics_Flush();
    }
    int32_t said = 0;
    for (const std::string& line : out.lines()) said += line.find("Could not generate input layout") != std::string::npos;
    EXPECT_EQ(said, 1) << out.all();
}

// The builtins' counts are checked before anything is read.
TEST_F(ShaderGL, BuiltinsCheckTheirCounts) {
    ASSERT_TRUE(Load({Good("sh_tint")})) << Wad_LastError();
    ShaderFunctions_Register();
    const int32_t bytes = Buffer_Create(20, BUFFER_FIXED, 1);
    RValue buffer{};
    RValue_InitRef(&buffer, REFTYPE_BUFFER, bytes);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    const Case cases[] = {
        {"shader_set_uniform_f_buffer", {Real(0), buffer, Real(8), Real(4)},
         "Illegal Buffer Count 4. Trying to read outside of the buffer."},
        {"shader_set_uniform_f_buffer", {Real(0), buffer, Real(8), Real(1 << 30)},
         "Illegal Buffer Count 1073741824. Trying to read outside of the buffer."},
        {"shader_set_uniform_f_buffer", {Real(0), buffer, Real(-4), Real(1)}, "Illegal Buffer Offset -4"},
        {"shader_set_uniform_f_buffer", {Real(0), Real(bytes + 7), Real(0), Real(1)}, ""},
        {"shader_set", {Real(99)}, "Illegal shader handle"},
        {"shader_set_uniform_matrix_array", {Real(0), Real(3)}, "Illegal argument type"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::vector<RValue> args = c.args;
        HeldValue r = CallBuiltinCatching(c.name, args, &error);
        if (*c.message) EXPECT_EQ(error, c.message) << c.name;
        else EXPECT_NE(error, "") << c.name;
    }
    // Five values are refused, not read into four places.
    std::string error;
    std::vector<RValue> five = {Real(0), Real(1), Real(2), Real(3), Real(4), Real(5)};
    HeldValue r = CallBuiltinCatching("shader_set_uniform_f", five, &error);
    EXPECT_NE(error, "");
    std::vector<RValue> none = {Real(-1)};
    HeldValue texel = CallBuiltinCatching("texture_get_texel_width", none, &error);
    EXPECT_EQ(texel.real, 1);
    Buffer_Free(bytes);
}

// Malformed chunks are refused whole.
TEST_F(ShaderGL, MalformedBlobsAreRefused) {
    Error_SetThrowing(false);  // a refused chunk reports as the loader does
    WadShader s = Good("sh_bad");
    s.pixel.blocks[0].size = 0;  // a block of no bytes
    EXPECT_FALSE(Load({s}));
    WadShader huge = Good("sh_huge");
    huge.pixel.blocks[0].size = 1u << 30;
    EXPECT_FALSE(Load({huge}));
    WadShader inputs = Good("sh_inputs");
    inputs.attributes.pop_back();  // two inputs, one name
    EXPECT_FALSE(Load({inputs}));
    WadShader longName = Good("sh_long");
    longName.pixel.blocks[0].uniforms[1].name = std::string(2000, 'x');
    EXPECT_FALSE(Load({longName}));
    EXPECT_EQ(Shader_Count(), 0);  // nothing kept of a refused chunk
    EXPECT_TRUE(Load({Good("sh_fine")})) << Wad_LastError();
}

TEST(WadStd140, OffsetsOfArraysAndMatrices) {
    struct Case {
        WadShaderUniform u;
        uint32_t before, offset, size, end;
    };
    const Case cases[] = {
        {{"f", "float"}, 0, 0, 4, 4},       {{"v2", "vec2"}, 4, 8, 8, 16},     {{"v3", "vec3"}, 4, 16, 12, 28},
        {{"a", "vec2", 2}, 4, 16, 24, 48}, {{"s", "float", 3}, 0, 0, 36, 48}, {{"m", "mat4"}, 20, 32, 64, 96},
        {{"m3", "mat3"}, 0, 0, 44, 48},
    };
    for (const Case& c : cases) {
        uint32_t end = 0;
        const WadStd140 l = Wad_Std140(c.u, c.before, &end);
        EXPECT_EQ(l.offset, c.offset) << c.u.name;
        EXPECT_EQ(l.size, c.size) << c.u.name;
        EXPECT_EQ(end, c.end) << c.u.name;
    }
}

}  // namespace
