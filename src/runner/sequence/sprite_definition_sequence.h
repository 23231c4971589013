// The own sequence of a sprite that a texture group's description defines:
// made from the definition's broadcast messages and per-keyframe timing.
#pragma once
#include <vector>

#include "runner/draw/texture_group_sprites.h"

class CSprite;

// Gives the sprite a new sequence: looping, the sprite's speed, origin and
// size, as long as its frame count, volume 1. Messages at equal consecutive
// frames share one message-event keyframe (a later run at a frame already
// keyed is dropped by the store). One sprite-frames track: a keyframe per
// timing entry, or without any, one a frame. The object container keeps the
// sequence; the sprite holds it and lets it go when it is freed.
void Sprite_BuildDefinitionSequence(CSprite* sprite, const std::vector<SpriteDefinitionMessage>& messages,
                                    const std::vector<SpriteDefinitionFrameInfo>& frameInfo);

// Installs the builder texturegroup_add's descriptions call (start-up).
void SpriteDefinitionSequences_Install();
