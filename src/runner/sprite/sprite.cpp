#include "runner/sprite/sprite.h"

#include <cstddef>
#include <vector>

namespace {
std::vector<CSprite*> g_sprites;
}

CSprite* Sprite_Get(int32_t index) {
    if (index < 0 || size_t(index) >= g_sprites.size()) return nullptr;
    return g_sprites[size_t(index)];
}

bool Sprite_Exists(int32_t index) { return Sprite_Get(index) != nullptr; }

int32_t Sprite_Add(CSprite* sprite) {
    g_sprites.push_back(sprite);
    return int32_t(g_sprites.size() - 1);
}

void Sprite_FreeAll() {
    for (CSprite* s : g_sprites) delete s;
    g_sprites.clear();
    g_sprites.shrink_to_fit();
}
