// The live, posable copy of a skeletal sprite: its own skeleton, animation
// state and mix table over the sprite's shared skeleton data. Game instances
// get one on demand; drawing and collision make short-lived ones.
//
// Frames and seconds: a frame is one step of an instance's image index;
// seconds per frame come from the sprite's playback speed (or the game
// speed). Posing advances the animation state by the frames stepped since
// the last pose, detecting wraps in either direction, and delivers animation
// events to the event target (Other event 59 with a five-key ds_map in
// event_data). Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton.h"

class CInstance;
class CSprite;
class CSkeletonSprite;
class CSkeletonSkin;

// Services of higher floors: the game speed in frames per second and where
// event_data is written.
void Skeleton_SetGameSpeedSource(double (*gameSpeed)());
void Skeleton_SetEventDataWriter(void (*write)(int32_t map));
double Skeleton_GameSpeed();

// The game instance whose animation events are delivered (null: none), and
// its scoped setter.
CInstance* Skeleton_EventTarget();
void Skeleton_SetEventTarget(CInstance* instance);
class SkeletonEventTargetScope {
public:
    explicit SkeletonEventTargetScope(CInstance* instance) : saved(Skeleton_EventTarget()) {
        Skeleton_SetEventTarget(instance);
    }
    ~SkeletonEventTargetScope() { Skeleton_SetEventTarget(saved); }
    SkeletonEventTargetScope(const SkeletonEventTargetScope&) = delete;
    SkeletonEventTargetScope& operator=(const SkeletonEventTargetScope&) = delete;

private:
    CInstance* saved;
};

// Other events of animations.
enum : int32_t { EVENT_OTHER_ANIMATION_UPDATE = 58, EVENT_OTHER_ANIMATION_EVENT = 59 };

void Skeleton_SetSlotsToSetupPose(skel::Skeleton* skeleton);

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(const CSkeletonSprite* sprite) { Init(sprite); }
    CSkeletonInstance() = default;
    ~CSkeletonInstance() { Free(); }
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void Init(const CSkeletonSprite* sprite);
    void InitFromData(skel::SkeletonData* data);
    void Free();
    // Copies every track's animation (not only track 0's), the skin, custom
    // attachments, shown attachments, the mix table and the pose.
    CSkeletonInstance* CopyFrom(const CSkeletonInstance& source);

    // ---- tracks ----
    bool SetAnimation(const char* name, bool loop, CInstance* instance);
    bool SetTrackAnimation(const char* name, int32_t track, bool loop, CInstance* instance);
    void ClearTrack(int32_t track, bool reset, float mixSeconds);
    void SetMix(const char* from, const char* to, float seconds);
    std::string GetTrackAnimationName(int32_t track) const;
    bool IsTrackFinished(int32_t track) const;
    bool IsTrackLooping(int32_t track) const;
    float GetTrackFrame(int32_t track) const;
    void SetTrackFrame(int32_t track, float frame);
    float GetFrameCount(const CSprite* sprite, int32_t track) const;
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;
    std::vector<float> GetEventFrames(const char* animation, const char* event) const;

    // ---- posing ----
    bool ComputePose(float frame, float xscale, float yscale, float angle, CInstance* instance, const CSprite* sprite);
    void SyncToInstance(CInstance* instance);
    void UpdateWorld();

    // ---- skins ----
    void SetSkin(const char* name);
    void SetSkinObject(CSkeletonSkin* skin);
    void ReleaseSkinObject();
    std::string GetSkinName() const;
    skel::Skin* CreateSkin(const char* name, const std::vector<std::string>& skins) const;

    // ---- attachments ----
    // Raises for a duplicate name unless replacing.
    void CreateCustomAttachment(const char* name, const char* spriteName, int32_t texturePage, int32_t pageWidth,
                                int32_t pageHeight, float width, float height, const float uv[4], float x, float y,
                                float xscale, float yscale, float rotation, const skel::Color& colour, bool replace);
    bool DestroyCustomAttachment(const char* name);
    const char* FindAttachment(const char* slot, const char* name, bool customOnly) const;
    void SetSlotAttachment(const char* slot, const char* name, bool customOnly);
    std::string GetSlotAttachmentName(const char* slot) const;
    void ReplaceAttachmentInSlots(skel::Attachment* old, skel::Attachment* replacement);

    // ---- bones (ds_maps by id; false when the bone or map does not exist) ----
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const CInstance* instance, const char* bone, int32_t map) const;
    bool SetBoneState(const CInstance* instance, const char* bone, int32_t map);

    // ---- slots ----
    uint32_t GetSlotColour(const char* slot) const;
    float GetSlotAlpha(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    void ListSlotStates(int32_t list) const;

    // ---- bounds and collision (relative to the instance position) ----
    bool ComputeBoundingBox(float out[4], float frame, float x, float y, float xscale, float yscale, float angle);
    bool GetBoundsMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int32_t GetBoundsCount();
    bool GetBoundsPolygon(int32_t index, std::string* name, int32_t* points, const float** xy);
    bool CollisionPoint(float frame, float x, float y, float xs, float ys, float angle, float px, float py);
    bool CollisionLine(float frame, float x, float y, float xs, float ys, float angle, float x1, float y1, float x2,
                       float y2);
    bool CollisionRectangle(float frame, float x, float y, float xs, float ys, float angle, float x1, float y1,
                            float x2, float y2);
    bool CollisionEllipse(float frame, float x, float y, float xs, float ys, float angle, float left, float top,
                          float right, float bottom);
    // Against another instance's precise mask: some whole point (room
    // coordinates) of the boxes' overlap is set in the other's frame mask,
    // placed at its position, scales and angle, and lies in a polygon.
    bool CollideSprite(float frame, float x, float y, float xs, float ys, float angle, const CSprite* other,
                       const float otherBox[4], int32_t otherFrame, float ox, float oy, float oxs, float oys,
                       float oangle);
    bool CollideSkeleton(float frame, float x, float y, float xs, float ys, float angle, CSkeletonInstance* other,
                         float otherFrame, float ox, float oy, float oxs, float oys, float oangle);

    float lastFrame = 0;
    int32_t lastDirection = 0;
    float lastEventFrame = 0;
    bool drawCollision = false;
    bool dirty = false;
    float lastAngle = 0;
    std::vector<skel::RegionAttachment*> customAttachments;
    std::vector<skel::Atlas*> customAtlases;
    skel::Skeleton* skeleton = nullptr;
    skel::SkeletonBounds* bounds = nullptr;         // unrotated
    skel::SkeletonBounds* rotatedBounds = nullptr;  // turned by the last angle
    skel::Animation* currentAnimation = nullptr;
    skel::AnimationState* state = nullptr;
    skel::AnimationStateData* stateData = nullptr;
    skel::SkeletonData* data = nullptr;
    CSkeletonSkin* skinObject = nullptr;
};

// The instance's skeleton, made when its sprite is skeletal and it has none
// (one whose sprite is no longer skeletal is dropped first); null otherwise.
CSkeletonInstance* Instance_GetSkeleton(CInstance* instance);
// The skeleton the instance collides through, or null: with a mask_index
// naming a skeletal sprite of collision kind 3, the instance's mask skeleton
// of that sprite's data (made, or dropped when the mask changes, on demand;
// `throughMask` set: it is posed at frame 0 and delivers no events);
// otherwise its own skeleton when its sprite collides through one.
CSkeletonInstance* Instance_GetCollisionSkeleton(CInstance* instance, bool* throughMask);
// Releases the instance's skeletons (destruction, sprite change).
void Instance_FreeSkeleton(CInstance* instance);
// Frames of a skeletal instance's track 0 animation (image_number), or -1
// when the instance shows no skeleton.
float Instance_SkeletonFrameCount(CInstance* instance);
// The instance's mask sprite (mask_index, else the sprite) when it collides
// through a skeleton's bounding polygons (a skeletal sprite of collision kind
// 3 with data), else null.
const CSprite* Instance_SkeletalMask(const CInstance* instance);
// The extent (left, top, right, bottom; y down) of a skeletal sprite posed by
// a temporary skeleton instance: its region and mesh attachments, each side
// truncated; when none is shown, the first skin that shows one. False (the
// box untouched) when no skin does. The size is the extent's, rounded.
bool SkeletonSprite_ComputeBounds(const CSkeletonSprite* sprite, float box[4]);
bool SkeletonSprite_ComputeSize(const CSkeletonSprite* sprite, int32_t* width, int32_t* height);
// Seconds per frame of a sprite (null: the game speed's).
double Skeleton_SecondsPerFrame(const CSprite* sprite);
