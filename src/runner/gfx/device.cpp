#include "runner/gfx/device.h"

GpuDevice* GR_D3D_Device = nullptr;

namespace {
GfxBackend g_backend = kGfxBackend_GL;
}

void Display_SetBackend(GfxBackend backend) { g_backend = backend; }
GfxBackend Display_GetBackend() { return g_backend; }
