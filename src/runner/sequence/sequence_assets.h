// Sequences and animation curves as assets: their names for the asset
// look-ups, and the sprite animation that follows a sprite's own sequence.
#pragma once
#include <cstdint>
#include <string>

class CSequence;
class CSprite;
struct CLayerSpriteElement;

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

// One frame of a room's sprite element whose sprite has a sequence of its
// own: the head advances by the sprite's speed (per second: divided by the
// game speed) x the element's direction and image speed and is fitted by the
// loop mode; imageIndex becomes the frame of the sprite-frames track at the
// head (-1 when no key covers it), and the message keys passed go out after
// the Step pass with the element's id. False when the sprite has no sequence
// (its frames then advance at the sprite's speed).
bool Sequence_StepSpriteElement(CLayerSpriteElement* element, double gameSpeed);
