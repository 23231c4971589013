// The sprite information builtins of the graphics family: a sprite's whole
// description as a struct, a frame's texture coordinates, its convex hull and
// its texture. They sit in the graphics group among the font getters, so
// they register in two parts. Main thread only.
#pragma once
#include <cstdint>

class CSprite;
class ZZObjectBase;

// What sprite_get_info reads of a sprite's own sequence, installed at
// start-up by the sequence owner (unset, every sprite answers as one without
// a sequence). `speed` answers false for a sprite without one; `addArrays`
// adds the "messages" and "frame_info" members of a sprite that has one.
struct SpriteSequenceInfoReader {
    bool (*speed)(const CSprite* sprite, float* speed, int32_t* type) = nullptr;
    void (*addArrays)(const CSprite* sprite, ZZObjectBase* info) = nullptr;
};
void SpriteInfo_SetSequenceReader(const SpriteSequenceInfoReader& reader);

// sprite_get_uvs.
void SpriteInfoFunctions_RegisterUVs();
// sprite_get_texture, sprite_get_info, sprite_get_convex_hull.
void SpriteInfoFunctions_Register();

// The texture value of a frame (wrapped into the frames) as scripts hold it:
// the page entry's handle, or the texture id of a sprite without entries;
// -1 for vector and skeletal sprites and sprites without frames.
double Sprite_FrameTextureValue(int32_t sprite, int32_t frame);

// The typed entry compiled scripts call for sprite_get_texture: the same
// refusals, then the frame's texture value whatever the kind.
double sprite_get_texture_direct(int32_t sprite, int32_t frame);
