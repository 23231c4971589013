// The start-up splash: "splash.png" of the game's folder, decoded with libpng
// and drawn as one textured quad letterboxed in the window.
#include <png.h>

#include <cstdlib>
#include <cstring>

#include "platform/time/timing.h"
#include "runner/base/file_read.h"
#include "runner/base/memory.h"
#include "runner/data/command_line.h"
#include "runner/draw/draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/texture.h"
#include "runner/run/frame_loop.h"
#include "runner/run/process.h"
#include "runner/run/run_state.h"
#include "runner/window/window.h"

namespace {

// Larger images are refused rather than decoded: no display could show them.
constexpr uint32_t kMaxSplashSide = 16384;
// Nor is a file larger than this read at all.
constexpr uint32_t kMaxSplashFile = 256u << 20;

struct SplashImage {
    bool tried = false;  // the file was looked for (once until released)
    GR_Texture* texture = nullptr;
    int32_t width = 0, height = 0;
};
SplashImage g_splash;
// The first drawn splash frame of the process does not wait.
bool g_splashDrawnBefore = false;

void LoadSplash() {
    g_splash.tried = true;
    // Read as every file beside the game is: a regular file only, never
    // waited on (a FIFO of this name must not hold the start up).
    uint32_t length = 0;
    char* file = File_ReadWhole(Splash_Path().c_str(), kMaxSplashFile, true, &length);
    if (!file) return;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const bool begun = png_image_begin_read_from_memory(&image, file, length) != 0;
    if (!begun) {
        KV_FREE(file);
        return;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxSplashSide || image.height > kMaxSplashSide) {
        png_image_free(&image);
        KV_FREE(file);
        return;
    }
    image.format = PNG_FORMAT_RGBA;
    const size_t bytes = PNG_IMAGE_SIZE(image);
    void* pixels = std::malloc(bytes);
    if (!pixels) {
        png_image_free(&image);
        KV_FREE(file);
        return;
    }
    if (png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
        g_splash.width = int32_t(image.width);
        g_splash.height = int32_t(image.height);
        g_splash.texture =
            GR_Texture_CreateFromPixelData(pixels, uint32_t(bytes), g_splash.width, g_splash.height, nullptr, 6, 0);
    }
    png_image_free(&image);
    std::free(pixels);
    KV_FREE(file);
}

}  // namespace

void Splash_DrawFrame(int32_t frame) {
    if (frame < 0) {
        if (g_splash.texture) GR_Texture_Free(g_splash.texture);
        g_splash = SplashImage{};
        return;
    }
    if (!g_splash.tried) LoadSplash();
    if (!g_splash.texture) return;

    const float w = float(Window_GetClientWidth()), h = float(Window_GetClientHeight());
    // Window coordinates, y down: a view centred on the window and a
    // projection with its height negated.
    float view[16], projection[16];
    const float eye[3] = {w / 2, h / 2, -16000.0f}, at[3] = {w / 2, h / 2, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    Matrix_BuildLookAt(view, eye, at, up);
    Matrix_BuildOrtho(projection, w, -h, 1.0f, 32000.0f);
    Graphics_SetMatrix(kMatrixView, view);
    Graphics_SetMatrix(kMatrixProjection, projection);

    const SplashQuad q = Splash_Letterbox(w, h, float(g_splash.width), float(g_splash.height));
    auto* v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleStrip, g_splash.texture, sizeof(VertexPCT), 4));
    if (v) {
        v[0] = VertexPCT{0.0f, 0.0f, 0xFFFFFFFFu, q.left, q.top, 0.0f};
        v[1] = VertexPCT{1.0f, 0.0f, 0xFFFFFFFFu, q.right, q.top, 0.0f};
        v[2] = VertexPCT{0.0f, 1.0f, 0xFFFFFFFFu, q.left, q.bottom, 0.0f};
        v[3] = VertexPCT{1.0f, 1.0f, 0xFFFFFFFFu, q.right, q.bottom, 0.0f};
    }
    if (g_splashDrawnBefore) Graphics_Sleep(500000, false);
    g_splashDrawnBefore = true;
}

void Splash_Show() {
    if (g_RunSettings.headless || !Splash_IsAvailable()) return;
    // The splash frames present as vsync says, whatever the pacing does later.
    const DisplayPacingInputs pacing = DisplayPacing_Inputs();
    DisplayPacingInputs splash = pacing;
    splash.waiter = kFrameWaiter_Present;
    splash.syncInterval = 1;
    DisplayPacing_SetInputs(splash);
    const bool filter = RenderState_IsTexFilterOn();
    RenderState_SetTexFilterAll(true);
    for (int32_t i = 0; i < 5; ++i) {
        Start_Frame();
        Draw_Clear(0xFF000000u);
        Splash_DrawFrame(i);
        End_Frame(true);
        Run_ProcessMessages();
        Graphics_Flush();
    }
    RenderState_SetTexFilterAll(filter);
    DisplayPacing_SetInputs(pacing);
    Splash_DrawFrame(-1);
}
