#include "runner/gfx/skeleton_textures.h"

#include "runner/gfx/texture_page.h"
#include "runner/sprite/skeleton_sprite.h"

namespace {

int32_t PageIndexOf(const TexturePageEntry* entry) { return entry ? TPE_TextureId(*entry) : -1; }

int32_t TextureFromFile(const uint8_t* bytes, uint32_t length, int32_t* width, int32_t* height) {
    const int32_t id = Texture_CreateFromImageData(bytes, length);
    const TexturePage* page = id >= 0 ? Texture_GetRecord(id) : nullptr;
    if (!page || page->width <= 0) {
        if (id >= 0) Texture_Free(id);
        return -1;
    }
    *width = page->width;
    *height = page->height;
    return id;
}

bool TextureSize(int32_t id, int32_t* width, int32_t* height) {
    const TexturePage* page = Texture_GetRecord(id);
    if (!page) return false;
    *width = page->width, *height = page->height;
    return true;
}

}  // namespace

void SkeletonTextures_Install() {
    SkeletonSpriteServices s;
    s.pageIndexOf = PageIndexOf;
    s.textureFromFile = TextureFromFile;
    s.freeTexture = Texture_Free;
    s.textureSize = TextureSize;
    SkeletonSprite_SetServices(s);
    SkeletonSprite_InstallRuntimeHooks();
}
