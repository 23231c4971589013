#include "gfx/states_fixture.h"

#include "runner/gfx/device_internal.h"

void GfxRecordDevice::SetDrawableSize(int32_t width, int32_t height) {
    g_Device.drawableWidth = width;
    g_Device.drawableHeight = height;
}

void GfxRecordDevice::SetFeatureLevel(uint32_t level) { g_Device.featureLevel = level; }
