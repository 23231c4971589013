// Sprites as far as instances need them: frame count, collision box, origin
// and collision kind. The table is filled by whoever loads sprites; an index
// outside it names no sprite.
#pragma once
#include <cstdint>

// Collision kinds of a sprite's mask.
enum : int32_t {
    SPRITE_COLLISION_RECT = 1,
    SPRITE_COLLISION_PRECISE = 3,
};

struct CSprite {
    int32_t numFrames = 1;
    int32_t width = 0, height = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t originX = 0, originY = 0;
    int32_t collisionKind = SPRITE_COLLISION_RECT;
    bool skeletal = false;
};

// The sprite of an index, or null.
CSprite* Sprite_Get(int32_t index);
bool Sprite_Exists(int32_t index);
// Appends a sprite (the table takes ownership) and returns its index.
int32_t Sprite_Add(CSprite* sprite);
// Deletes every sprite; the table is empty afterwards.
void Sprite_FreeAll();
