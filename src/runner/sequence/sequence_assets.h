// Sequences and animation curves as assets: their names for the asset
// look-ups, and the sprite animation that follows a sprite's own sequence.
#pragma once
#include <cstdint>
#include <string>

class CSequence;
class CSprite;

// Installs the name look-ups of kinds 9 (sequence) and 10 (animation curve).
void Sequences_InstallAssetLookups();

// Reads a sprite's own sequence from its block (a sequence record inside
// [chunkBegin, chunkEnd) of the image), takes the sprite's origin from it and
// links it to the sprite. False with `why` for a malformed record.
bool Sprite_ReadOwnSequence(CSprite* sprite, uint64_t chunkBegin, uint64_t chunkEnd, const uint8_t* image,
                            uint32_t imageSize, std::string* why);
// The sprite's own sequence, or null.
CSequence* Sprite_OwnSequence(const CSprite* sprite);

// A sprite animated by its sequence: the sequence's first track is a
// sprite-frames track with keys. Null otherwise.
class CSequenceBaseTrack;
CSequenceBaseTrack* Sprite_FramesTrack(const CSprite* sprite);

// One frame of an instance's animation of a sprite driven by its sequence:
// the head follows a script's change of image_index, then advances by
// image_speed x the speed factor x the sequence's speed (per second: divided
// by the game speed), fitted by the loop mode; image_index is the frame at the
// new head. True when the head wrapped or stopped at an end (animation end).
struct SequenceSpriteStep {
    float head;
    float imageIndex;
    float speedFactor;  // its sign is the direction
};
bool Sequence_AnimateSprite(const CSprite* sprite, float imageSpeed, double gameSpeed, SequenceSpriteStep* step);
