#include "gfx/gfx_fixture.h"

#include "runner/gfx/device_internal.h"

void GfxRecordTest::SetDrawableSize(int32_t width, int32_t height) {
    g_Device.drawableWidth = width;
    g_Device.drawableHeight = height;
}

void GfxRecordTest::SetFeatureLevel(uint32_t level) { g_Device.featureLevel = level; }
