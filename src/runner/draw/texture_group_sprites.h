// The sprites a texturegroup_add description defines: a struct (or JSON text
// parsed into one) {"sprites": {name: definition, ...}} whose definitions
// give frames as rectangles on the group's pages, size, origin, box, speed,
// nine-slice settings and collision masks. Each becomes a new sprite that
// owns its page entries; the group lists the sprites it made. Every problem
// is a line on the game console and processing goes on; a sprite whose size,
// origin or box no int holds is not made. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CSprite;
struct RValue;
struct TextureGroup;

// A definition's broadcast message ("messages") and per-keyframe timing
// ("frame_info"), as read.
struct SpriteDefinitionMessage {
    float frame = 0;
    bool hasText = false;
    std::string text;
};
struct SpriteDefinitionFrameInfo {
    float frame = 0;
    float duration = 1;
    int32_t imageIndex = 0;
};
// Gives a new sprite its own sequence from its messages and frame timing;
// called only when the definition has either. Installed at start-up by the
// sequence owner; unset, such a sprite gets no sequence.
using SpriteSequenceBuilder = void (*)(CSprite* sprite, const std::vector<SpriteDefinitionMessage>& messages,
                                       const std::vector<SpriteDefinitionFrameInfo>& frameInfo);
void TextureGroup_SetSequenceBuilder(SpriteSequenceBuilder builder);

// Makes the sprites of `definitions` for the group (a value that is no struct
// defines none). False when the top level held a key other than "sprites" or
// a sprite was refused for a number no int holds (given as read): `error`
// then holds the text texturegroup_add raises once all is processed.
bool TextureGroup_AddDefinitions(TextureGroup* group, const RValue* definitions, std::string* error);

// A group's deletion deletes the sprites its definitions made (start-up).
void TextureGroupSprites_Install();
