#include "runner/gfx/tileset_textures.h"

#include <cstring>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/texture_page.h"
#include "runner/room/background.h"

namespace {

void Release(CBackground* b) {
    b->FreeTexture();
    delete b->bitmap;
    b->bitmap = nullptr;
    if (b->ownsPageEntry) b->pageEntry = nullptr;
    b->ownsPageEntry = false;
}

}  // namespace

void CBackground::FreeTexture() {
    if (textureId >= 0) Texture_Free(textureId);
    textureId = -1;
}

void CBackground::CreateTexture() {
    FreeTexture();
    textureId = bitmap ? Texture_CreateFromBitmap32(bitmap) : -1;
    if (preload && textureId >= 0) Texture_EnsureLoaded(textureId, false, true, true, true);
}

void CBackground::CreatePageEntry() {
    if (pageEntry && !ownsPageEntry) return;
    pageEntry = nullptr;
    ownsPageEntry = false;
    // The entry's page field holds 16 bits: a larger id would name another texture.
    if (!bitmap || textureId < 0 || textureId > 0xFFFF) return;
    const auto w = int16_t(bitmap->GetWidth()), h = int16_t(bitmap->GetHeight());
    const TexturePageEntry e{0, 0, w, h, 0, 0, w, h, w, h, int16_t(uint16_t(textureId))};
    static_assert(sizeof e == sizeof ownedPageEntry);
    std::memcpy(ownedPageEntry, &e, sizeof e);
    pageEntry = ownedPageEntry;
    ownsPageEntry = true;
}

void TilesetTextures_Install() {
    KV_ASSERT(Thread_IsMain());
    Background_SetTextureReleaser(Release);
}
void TilesetTextures_Uninstall() {
    KV_ASSERT(Thread_IsMain());
    Background_SetTextureReleaser(nullptr);
}

void Tileset_InitTextures() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < Background_Number(); ++i) {
        CBackground* b = Background_Get(i);
        if (!b) continue;
        b->CreateTexture();
        b->CreatePageEntry();
    }
}
