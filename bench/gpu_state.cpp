// Sprites that change the blend state one by one, on the GL device: each
// sprite switches the blend mode through the render-state manager and reserves
// and writes one quad, so every sprite flushes the batch (its states go to the
// state block, a new blend state object is made and bound, the quad is copied
// into the ring and drawn with the built-in textured program).
// The reference, in the same run: a raw GL loop drawing the same quads with the
// same program, calling glBlendFunc and glDrawArrays per sprite.
// Each form runs on a GL context of its own, so neither sees the other's state.
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gpu/gpu.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/builtin_shaders.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "support/gfx_state.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kTarget = 256;
constexpr int32_t kSprites = 2000;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Sprite i: a small quad somewhere on the target, in clip space (identity matrices).
void WriteQuad(VertexPCT* q, int32_t i) {
    const float x = float(i % 32) / 16.0f - 1.0f, y = float((i / 32) % 32) / 16.0f - 1.0f, s = 0.05f;
    q[0] = {0, 0, kWhite, x, y + s, 0};
    q[1] = {1, 0, kWhite, x + s, y + s, 0};
    q[2] = {0, 1, kWhite, x, y, 0};
    q[3] = {1, 0, kWhite, x + s, y + s, 0};
    q[4] = {1, 1, kWhite, x + s, y, 0};
    q[5] = {0, 1, kWhite, x, y, 0};
}

GpuDevice* OpenGl(benchmark::State& state) {
    int32_t result = 0;
    GpuDevice* device = GpuDevice_CreateGL(kTarget, kTarget, &result);
    if (!device) state.SkipWithError(GpuResult_Text(result));
    return device;
}

void Sprites_states(benchmark::State& state) {
    GR_D3D_Device = OpenGl(state);
    if (!GR_D3D_Device) return;
    BenchGfx_StartDeviceState();
    GR_Texture* target = GR_Texture_Create(kTarget, kTarget, 0, kTextureCreate_RenderTarget, 6);
    GR_SetRenderTarget(0, target, nullptr);
    GR_D3D_SetViewport(0, 0, kTarget, kTarget);
    float identity[16];
    Matrix_Identity(identity);
    Graphics_SetViewProjection(identity, identity, identity);
    const uint32_t white = kWhite;
    GR_Texture* texture = GR_Texture_CreateFromPixelData(&white, sizeof white, 1, 1, nullptr, 6, 0);

    for (auto _ : state) {
        for (int32_t i = 0; i < kSprites; ++i) {
            Graphics_SetBlendMode(i & 1);
            WriteQuad(static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, texture, 24, 6)), i);
        }
        Graphics_Flush();
        Graphics_EndFrameBatch();
        GR_D3D_Device->Finish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
    if (Graphics_BatchesThisFrame() < kSprites) state.SkipWithError("the sprites did not flush one by one");

    GR_Texture_Free(texture);
    GR_ResetRenderTargets();
    GR_Texture_Free(target);
    Graphics_ReleaseBatchResources();
    GR_D3D_ReleaseStates();
    GR_Texture_ReleaseAllDevice();
    GR_ResetStageTextures();
    Graphics_ResetBatchCount();
    delete GR_D3D_Device;
    GR_D3D_Device = nullptr;
}

GLuint Compile(GLenum kind, const char* source) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

void Sprites_raw_gl(benchmark::State& state) {
    GpuDevice* device = OpenGl(state);  // for its context only
    if (!device) return;
    const BuiltinProgramSource& src = BuiltinShader_Source(kBuiltin_Textured);
    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, src.vertex), ps = Compile(GL_FRAGMENT_SHADER, src.pixelVariants[kBuiltinPixel_All]);
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    for (int32_t i = 0; i < src.attributeCount; ++i) glBindAttribLocation(program, GLuint(i), src.attributes[i]);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("the textured program did not link");
        delete device;
        return;
    }
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "simpleTexture"), 0);

    // The uniform blocks as the state layer fills them: identity matrices, no fog, no alpha test.
    MatrixConstants matrices;
    Matrix_Identity(matrices.world);
    Matrix_Identity(matrices.worldView);
    Matrix_Identity(matrices.worldViewProj);
    const VertexParamConstants vertexParams = {0, 0, 0.0f, 1.0f};
    const PixelParamConstants pixelParams = {};
    GLuint ubo[3];
    glGenBuffers(3, ubo);
    const struct {
        const char* name;
        GLuint binding;
        const void* data;
        GLsizeiptr size;
    } blocks[] = {{"ModelViewProjectionConstantBuffer", 0, &matrices, sizeof matrices},
                  {"VertexMaterialConstantBuffer", 1, &vertexParams, sizeof vertexParams},
                  {"PixelMaterialConstantBuffer", 16, &pixelParams, sizeof pixelParams}};
    for (int i = 0; i < 3; ++i) {
        glBindBuffer(GL_UNIFORM_BUFFER, ubo[i]);
        glBufferData(GL_UNIFORM_BUFFER, blocks[i].size, blocks[i].data, GL_STATIC_DRAW);
        glUniformBlockBinding(program, glGetUniformBlockIndex(program, blocks[i].name), blocks[i].binding);
        glBindBufferBase(GL_UNIFORM_BUFFER, blocks[i].binding, ubo[i]);
    }

    GLuint textures[2], fbo, vao, vbo;
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTarget, kTarget, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
    glViewport(0, 0, kTarget, kTarget);
    glDisable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    const uint32_t white = kWhite;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const GLsizeiptr ringBytes = GLsizeiptr(kSprites) * 6 * sizeof(VertexPCT);
    glBufferData(GL_ARRAY_BUFFER, ringBytes, nullptr, GL_DYNAMIC_DRAW);
    for (int32_t i = 0; i < src.attributeCount; ++i) {
        const char* name = src.attributes[i];
        glEnableVertexAttribArray(GLuint(i));
        if (std::strcmp(name, "in_TexCoord") == 0)
            glVertexAttribPointer(GLuint(i), 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
        else if (std::strcmp(name, "in_Colour") == 0)
            glVertexAttribPointer(GLuint(i), 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(8));
        else glVertexAttribPointer(GLuint(i), 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    }
    glEnable(GL_BLEND);

    VertexPCT quad[6];
    for (auto _ : state) {
        // A fresh store each frame, as the ring starts over.
        glBufferData(GL_ARRAY_BUFFER, ringBytes, nullptr, GL_DYNAMIC_DRAW);
        for (int32_t i = 0; i < kSprites; ++i) {
            if (i & 1) glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            WriteQuad(quad, i);
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(i) * sizeof quad, sizeof quad, quad);
            glDrawArrays(GL_TRIANGLES, i * 6, 6);
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");

    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(2, textures);
    glDeleteBuffers(3, ubo);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(ps);
    delete device;
}

BENCHMARK(Sprites_states)->Unit(benchmark::kMillisecond);
BENCHMARK(Sprites_raw_gl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_states", "_raw_gl",
                           "2000 sprites, blend mode toggled per sprite through the state manager and batcher / "
                           "glBlendFunc + glDrawArrays time");
    return RunRatioBenchmarks(argc, argv, reporter);
}
