// The device and the frame on a real GL device (llvmpipe on the offscreen
// driver): what a frame draws reaches the back buffer the right way up, a
// device loss re-creates the device with only surfaces lost, a device that
// cannot be made stops the start, and failed calls are reported as the
// report's rules say.
#include <string>

#include "device_fixture.h"
#include "runner/draw/draw.h"
#include "runner/gfx/swap_chain.h"
#include "runner/gfx/texture.h"
#include "support/capture.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;  // words: red in the low byte
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kSky = 0xFFCC9933u;  // red 0x33, green 0x99, blue 0xCC

void IdentityMatrices() {
    float identity[16];
    Matrix_Identity(identity);
    for (int32_t m = 0; m < 3; ++m) Graphics_SetMatrix(m, identity);
}

// A quad in clip space from y0 up to y1, the full width.
void Band(GR_Texture* texture, float y0, float y1, uint32_t colour) {
    auto* v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleStrip, texture, sizeof(VertexPCT), 4));
    ASSERT_NE(v, nullptr);
    v[0] = VertexPCT{0.0f, 1.0f, colour, -1.0f, y0, 0.0f};
    v[1] = VertexPCT{0.0f, 0.0f, colour, -1.0f, y1, 0.0f};
    v[2] = VertexPCT{1.0f, 1.0f, colour, 1.0f, y0, 0.0f};
    v[3] = VertexPCT{1.0f, 0.0f, colour, 1.0f, y1, 0.0f};
}

TEST_F(DeviceTest, OpensLogsItsRendererAndPresentsTheFrameTopRowFirst) {
    ConsoleCapture capture;
    ASSERT_NO_FATAL_FAILURE(Open(kGfxBackend_GL, 64, 48));
    const GpuDeviceInfo& info = GR_D3D_Device->Info();
    EXPECT_TRUE(
        capture.contains(info.software ? "DirectX11: Using warp device\n" : "DirectX11: Using hardware device\n"));
    EXPECT_TRUE(capture.contains("Renderer: " + info.renderer)) << capture.all();
    EXPECT_EQ(Display_BackBufferWidth(), 64);
    EXPECT_EQ(Display_BackBufferHeight(), 48);

    ASSERT_TRUE(Start_Frame());
    Draw_Clear(kSky);
    IdentityMatrices();
    Band(GR_WhiteTexture(), 0.5f, 1.0f, kRed);  // the top quarter
    ASSERT_TRUE(End_Frame(true));
    EXPECT_EQ(Display_PresentCount(), 1);

    int32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = BackBuffer(&w, &h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    EXPECT_EQ(pixels[2 * 64 + 32], kRed);
    EXPECT_EQ(pixels[45 * 64 + 32], kSky);
    EXPECT_EQ(pixels[30 * 64 + 3], kSky);
}

TEST_F(DeviceTest, DeviceLossRemakesTheDeviceTexturesRebuildStatesAndMatricesSurvive) {
    ASSERT_NO_FATAL_FAILURE(Open(kGfxBackend_GL, 32, 32));
    const uint32_t greenPixels[4] = {kGreen, kGreen, kGreen, kGreen};
    GR_Texture* texture = GR_Texture_CreateFromPixelData(greenPixels, sizeof greenPixels, 2, 2, nullptr, 6, 0);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(GR_Texture_EnsureDevice(texture));
    RenderState_SetTexFilterAll(true);
    float view[16];
    Matrix_Identity(view);
    view[12] = 5.0f;
    view[13] = -7.0f;
    Graphics_SetMatrix(kMatrixView, view);
    const uint32_t generation = GR_DeviceGeneration();

    GR_D3D_Device->SimulateLoss();
    ASSERT_TRUE(Start_Frame());
    Draw_Clear(kRed);
    ASSERT_TRUE(End_Frame(true));  // the present finds the device lost
    ASSERT_NE(GR_D3D_Device, nullptr);
    EXPECT_TRUE(Display_DeviceReady());
    EXPECT_NE(GR_DeviceGeneration(), generation);
    // Released with the old device, or stale: made again at its next use.
    EXPECT_TRUE(!texture->device || texture->device->generation != GR_DeviceGeneration());
    EXPECT_TRUE(RenderState_IsTexFilterOn());
    float after[16];
    Graphics_GetMatrix(kMatrixView, after);
    EXPECT_EQ(after[12], 5.0f);
    EXPECT_EQ(after[13], -7.0f);

    // The next frame presents, drawing the texture from its kept pixels.
    ASSERT_TRUE(Start_Frame());
    Draw_Clear(kSky);
    IdentityMatrices();
    Band(texture, -1.0f, 1.0f, 0xFFFFFFFFu);
    ASSERT_TRUE(End_Frame(true));
    ASSERT_NE(texture->device, nullptr);
    EXPECT_EQ(texture->device->generation, GR_DeviceGeneration());
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = BackBuffer(&w, &h);
    ASSERT_EQ(pixels.size(), size_t(32 * 32));
    EXPECT_EQ(pixels[16 * 32 + 16], kGreen);
    GR_Texture_Free(texture);
}

TEST_F(DeviceTest, NoDeviceStopsTheStartWithTheReportAndFramesDoNothing) {
    Window_Create(32, 32);
    Display_SetBackend(kGfxBackend_Unavailable);
    ConsoleCapture capture;
    EXPECT_FALSE(GR_D3D_Init(32, 32, 0));
    EXPECT_EQ(GR_D3D_Device, nullptr);
    EXPECT_FALSE(Display_DeviceReady());
    EXPECT_TRUE(capture.contains("Win32 function failed: HRESULT: 0x")) << capture.all();
    EXPECT_TRUE(capture.contains("in file device.cpp")) << capture.all();
    EXPECT_FALSE(Start_Frame());
    EXPECT_FALSE(End_Frame(true));
    EXPECT_EQ(Display_PresentCount(), 0);
}

TEST_F(DeviceTest, FailedCallsAreReportedUntilTheDeviceIsLost) {
    ASSERT_NO_FATAL_FAILURE(Open(kGfxBackend_Record, 16, 16));
    struct Case {
        int32_t result;
        const char* expected;  // null: nothing reported
    };
    const std::string outOfMemory = std::string("HRESULT: 0xfffffffd - ") + GpuResult_Text(kGpu_ErrorOutOfMemory) +
                                    "\n\nCall: GR_D3D_Device->CreateBuffer at line 12 in file buffers.cpp";
    const Case cases[] = {
        {kGpu_Ok, nullptr},
        {kGpu_Occluded, nullptr},  // not a failure
        {kGpu_ErrorOutOfMemory, outOfMemory.c_str()},
        {kGpu_ErrorDeviceLost, "Device lost - reason: 0xfffffffb"},
        {kGpu_ErrorOutOfMemory, nullptr},  // the loss silences what follows
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        GR_D3D_CheckHResult(c.result, "GR_D3D_Device->CreateBuffer", "src\\gfx/buffers.cpp", 12);
        if (c.expected) EXPECT_TRUE(capture.contains(c.expected)) << c.result << "\n" << capture.all();
        else EXPECT_TRUE(capture.lines().empty()) << c.result << "\n" << capture.all();
    }
    // A device made again reports again.
    Display_RecreateDevice();
    ConsoleCapture capture;
    GR_D3D_CheckHResult(kGpu_ErrorFailed, "call", "f.cpp", 1);
    EXPECT_TRUE(capture.contains("Call: call at line 1 in file f.cpp")) << capture.all();
}

TEST_F(DeviceTest, MultisampleCountsAreThoseBothTargetKindsSupport) {
    ASSERT_NO_FATAL_FAILURE(Open(kGfxBackend_GL, 16, 16));
    const uint32_t mask = Display_MultisampleMask();
    for (int32_t count : {2, 4, 8, 16}) {
        const bool both = GR_D3D_Device->SupportsSamples(kGpuFormat_RGBA8, count) &&
                          GR_D3D_Device->SupportsSamples(kGpuFormat_Depth24Stencil8, count);
        EXPECT_EQ((mask & uint32_t(count)) != 0, both) << count;
        EXPECT_EQ(Display_SetMultisample(count), both ? count : 0) << count;
        EXPECT_EQ(Display_GetMultisample(), both ? count : 0) << count;
    }
    for (int32_t count : {0, 1, 32, 64}) EXPECT_EQ(Display_SetMultisample(count), 0) << count;
}

TEST_F(DeviceTest, SwapChainResizesInPlaceUnlessWhatItWasMadeWithChanged) {
    ASSERT_NO_FATAL_FAILURE(Open(kGfxBackend_Record, 40, 30));
    ASSERT_TRUE(Display_SwapChain().exists);
    struct Case {
        int32_t w, h;
        bool vsync;
        const char* line;
        int32_t backW, backH;  // the back buffer afterwards
    };
    const Case cases[] = {
        {48, 36, false, "Resizing swap chain to 48 by 36...\n", 48, 36},
        {48, 36, true, "Destroying swap chain for recreation\n", 48, 36},  // vsync changed
        {0, 36, true, "Not recreating swapchain as requested dimensions (0) by (36) are invalid\n", 48, 36},
        {20, 10, true, "Resizing swap chain to 20 by 10...\n", 20, 10},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        Display_SetVSync(c.vsync);
        Display_CreateSwapChain(c.w, c.h, 0);
        EXPECT_TRUE(capture.contains(c.line)) << c.w << "x" << c.h << "\n" << capture.all();
        int32_t w = 0, h = 0;
        GR_D3D_Device->BackBufferSize(&w, &h);
        EXPECT_EQ(w, c.backW);
        EXPECT_EQ(h, c.backH);
        EXPECT_TRUE(Display_SwapChain().exists);
        EXPECT_EQ(Display_SwapChain().vsync, c.vsync);
    }
}

}  // namespace
