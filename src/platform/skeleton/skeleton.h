// Our own minimal skeletal-animation runtime: exactly what the engine calls.
//
// Reads a skeleton's JSON description and its texture atlas text, poses the
// bones (world transforms with y pointing down when SetYDown is on), samples
// animations (rotate, translate, scale, shear, attachment, colour, draw order
// and event timelines; linear, stepped and bezier curves), plays them on
// tracks with crossfades, and answers bounding-box hits and clipping.
//
// Left out because nothing in the engine calls it: IK, transform and path
// constraints, deform timelines, linked meshes, bone transform modes other
// than the normal one, sequences, skin bones and constraints.
//
// Every record is plain data; the engine reads and writes the fields it needs
// (bone pose, slot colours, track times, bounds polygons). Memory comes from
// the global allocator, which the program routes to its memory manager.
// Main thread only, except that independent skeleton data may be read on any
// one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace skel {

struct Atlas;
struct AtlasPage;
struct Skin;
struct SkeletonData;
struct Skeleton;
struct Slot;
struct Bone;

// ---- settings -------------------------------------------------------------------------

// World transforms put y downwards (the screen's way) when on.
void SetYDown(bool on);
bool YDown();

// ---- atlas ----------------------------------------------------------------------------

struct AtlasPage {
    std::string name;
    int32_t width = 0, height = 0;
    bool premultiplied = false;
    void* rendererObject = nullptr;  // the program's page texture record
    Atlas* atlas = nullptr;
};

struct AtlasRegion {
    std::string name;
    AtlasPage* page = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;  // packed rectangle in pixels
    float offsetX = 0, offsetY = 0;               // whitespace stripped at the left and bottom
    int32_t originalWidth = 0, originalHeight = 0;
    int32_t degrees = 0;  // 0 or 90: stored turned
    int32_t index = -1;
    float u = 0, v = 0, u2 = 0, v2 = 0;
};

struct Atlas {
    std::vector<AtlasPage*> pages;
    std::vector<AtlasRegion*> regions;
    void* owner = nullptr;  // set by the creator, cleared by it (an asynchronous load)
};

// The program's page-texture hooks: made once per page in file order with the
// page's path (directory + page name), released by Atlas_Dispose.
struct AtlasTextureHooks {
    void (*create)(AtlasPage* page, const char* path) = nullptr;
    void (*dispose)(AtlasPage* page) = nullptr;
};
void SetAtlasTextureHooks(AtlasTextureHooks hooks);

// Null, with Atlas_LastError set, for malformed text.
Atlas* Atlas_Create(const char* text, size_t length, const char* directory, void* owner);
void Atlas_Dispose(Atlas* atlas);
const char* Atlas_LastError();
AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const std::string& name);
// For regions made by the program: the page (hooks not called) and a region
// whose uvs are given.
AtlasPage* AtlasPage_Create(Atlas* atlas, const char* name);
AtlasRegion* AtlasRegion_Create(Atlas* atlas, AtlasPage* page, const char* name);

// ---- attachments ----------------------------------------------------------------------

enum class AttachmentType : int32_t { Region = 0, BoundingBox = 1, Mesh = 2, Clipping = 3, Point = 4 };

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
};

struct Attachment {
    explicit Attachment(AttachmentType t) : type(t) {}
    virtual ~Attachment() = default;
    AttachmentType type;
    std::string name;
    int32_t refCount = 1;
};

struct RegionAttachment : Attachment {
    RegionAttachment() : Attachment(AttachmentType::Region) {}
    std::string path;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Color color;
    AtlasRegion* region = nullptr;
    float offset[8] = {};  // local corners, after UpdateOffset
    float uvs[8] = {};     // corners: bottom-left, top-left, top-right, bottom-right
};

// Vertices are either plain x, y pairs in the bone's space (bones empty) or
// weighted: per vertex a bone count then, per bone, its index and x, y,
// weight (bones holds the counts and indices, vertices x, y, weight).
struct VertexAttachment : Attachment {
    using Attachment::Attachment;
    std::vector<int32_t> bones;
    std::vector<float> vertices;
    int32_t worldVerticesLength = 0;  // floats
};

struct MeshAttachment : VertexAttachment {
    MeshAttachment() : VertexAttachment(AttachmentType::Mesh) {}
    std::string path;
    Color color;
    AtlasRegion* region = nullptr;
    std::vector<float> regionUVs;  // 0..1 within the region
    std::vector<float> uvs;        // 0..1 on the page, after UpdateUVs
    std::vector<uint16_t> triangles;
    int32_t hullLength = 0;
    void UpdateUVs();
};

struct BoundingBoxAttachment : VertexAttachment {
    BoundingBoxAttachment() : VertexAttachment(AttachmentType::BoundingBox) {}
};

struct ClippingAttachment : VertexAttachment {
    ClippingAttachment() : VertexAttachment(AttachmentType::Clipping) {}
    int32_t endSlot = -1;  // slot index where clipping stops; -1: to the end
};

struct PointAttachment : Attachment {
    PointAttachment() : Attachment(AttachmentType::Point) {}
    float x = 0, y = 0, rotation = 0;
};

// Drops one reference; the last frees the attachment.
void Attachment_Dispose(Attachment* attachment);
void RegionAttachment_UpdateOffset(RegionAttachment* region);
// Sets the region and its uvs (turned regions handled).
void RegionAttachment_SetRegion(RegionAttachment* attachment, AtlasRegion* region);
// Four corners into out (bottom-left, top-left, top-right, bottom-right).
void RegionAttachment_ComputeWorldVertices(const RegionAttachment* region, const Bone* bone, float* out, int offset,
                                           int stride);
void VertexAttachment_ComputeWorldVertices(const VertexAttachment* attachment, const Slot* slot, int start, int count,
                                           float* out, int offset, int stride);

// Makes region attachments from an atlas (the only type the program makes).
struct AtlasAttachmentLoader {
    Atlas* atlas = nullptr;
};
AtlasAttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas);
void AttachmentLoader_Dispose(AtlasAttachmentLoader* loader);
// Null when the atlas lacks the path's region or the type is not a region.
Attachment* AttachmentLoader_CreateAttachment(AtlasAttachmentLoader* loader, Skin* skin, AttachmentType type,
                                              const char* name, const char* path);

// ---- data -----------------------------------------------------------------------------

struct BoneData {
    int32_t index = 0;
    std::string name;
    BoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    int32_t transformMode = 0;  // only the normal mode (0) is posed
};

enum : int32_t { BLEND_NORMAL = 0, BLEND_ADDITIVE = 1, BLEND_MULTIPLY = 2, BLEND_SCREEN = 3 };

struct SlotData {
    int32_t index = 0;
    std::string name;
    BoneData* boneData = nullptr;
    Color color;
    bool hasDarkColor = false;
    Color darkColor{0, 0, 0, 1};
    std::string attachmentName;  // empty: none
    int32_t blendMode = BLEND_NORMAL;
};

struct Skin {
    explicit Skin(std::string n) : name(std::move(n)) {}
    ~Skin();
    struct Entry {
        int32_t slotIndex;
        std::string name;
        Attachment* attachment;
    };
    std::string name;
    std::vector<Entry> entries;  // in insertion order; a (slot, name) pair once
    // Holds a reference; replaces an existing (slot, name) entry.
    void SetAttachment(int32_t slotIndex, const std::string& name, Attachment* attachment);
    Attachment* GetAttachment(int32_t slotIndex, const std::string& name) const;
};
Skin* Skin_Create(const char* name);
// Adds every attachment of other (references shared).
void Skin_AddSkin(Skin* skin, const Skin* other);
void Skin_Dispose(Skin* skin);

struct EventData {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Event {
    const EventData* data = nullptr;
    float time = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;  // empty: the data's
};
Event* Event_Create(float time, const EventData* data);
void Event_Dispose(Event* event);

// One curve segment between keys: linear, stepped, or bezier with absolute
// control points (time, value).
struct Curve {
    enum Kind : uint8_t { Linear, Stepped, Bezier } kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
};

// DarkColor keys a slot's colour and its dark (tint) colour: light r, g, b,
// then a when the keys carry the light alpha ("rgba2", 7 channels; "rgb2"
// has 6 and leaves the alpha), then dark r, g, b.
enum class TimelineType : int32_t { Rotate, Translate, Scale, Shear, Attachment, Color, DrawOrder, Event, DarkColor };

struct Timeline {
    TimelineType type;
    int32_t index = 0;     // bone or slot index
    int32_t channels = 1;  // values per key
    std::vector<float> times;
    std::vector<float> values;              // channels per key
    std::vector<Curve> curves;              // channels per key (towards the next key)
    std::vector<std::string> names;         // attachment keys ("" hides)
    std::vector<std::vector<int32_t>> orders;  // draw order keys (empty: setup order)
    std::vector<Event*> events;             // event keys (owned)
    ~Timeline();
    int32_t PropertyId() const { return int32_t(type) << 24 | index; }
    // The channel's value at time t (t at or after the first key).
    float Sample(int32_t key, int32_t channel, float t) const;
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<Timeline*> timelines;
    ~Animation();
    bool HasProperty(int32_t id) const;
};

struct SkeletonData {
    std::string name;
    std::vector<BoneData*> bones;
    std::vector<SlotData*> slots;
    std::vector<Skin*> skins;
    Skin* defaultSkin = nullptr;
    std::vector<EventData*> events;
    std::vector<Animation*> animations;
    float x = 0, y = 0, width = 0, height = 0;
};

struct SkeletonJson {
    Atlas* atlas = nullptr;
    std::string error;
};
SkeletonJson* SkeletonJson_Create(Atlas* atlas);
void SkeletonJson_Dispose(SkeletonJson* json);
// Null, with json->error set, for malformed or inconsistent text.
SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* json, const char* text);
void SkeletonData_Dispose(SkeletonData* data);

BoneData* SkeletonData_FindBone(const SkeletonData* data, const char* name);
SlotData* SkeletonData_FindSlot(const SkeletonData* data, const char* name);
int32_t SkeletonData_FindSlotIndex(const SkeletonData* data, const char* name);
Skin* SkeletonData_FindSkin(const SkeletonData* data, const char* name);
Animation* SkeletonData_FindAnimation(const SkeletonData* data, const char* name);
EventData* SkeletonData_FindEvent(const SkeletonData* data, const char* name);

// ---- skeleton -------------------------------------------------------------------------

struct Bone {
    BoneData* data = nullptr;
    Skeleton* skeleton = nullptr;
    Bone* parent = nullptr;
    // Local pose.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // The pose the world transform was last made from.
    float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
    // World transform.
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    void SetToSetupPose();
};
float Bone_GetWorldRotationX(const Bone* bone);
float Bone_GetWorldRotationY(const Bone* bone);
float Bone_GetWorldScaleX(const Bone* bone);
float Bone_GetWorldScaleY(const Bone* bone);
void Bone_WorldToLocal(const Bone* bone, float worldX, float worldY, float* localX, float* localY);

struct Slot {
    SlotData* data = nullptr;
    Bone* bone = nullptr;
    Color color;
    bool hasDarkColor = false;
    Color darkColor{0, 0, 0, 1};
    Attachment* attachment = nullptr;
};
void Slot_SetAttachment(Slot* slot, Attachment* attachment);

struct Skeleton {
    SkeletonData* data = nullptr;
    std::vector<Bone*> bones;
    std::vector<Slot*> slots;
    std::vector<Slot*> drawOrder;
    Skin* skin = nullptr;
    Color color;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
    Bone* Root() const { return bones.empty() ? nullptr : bones[0]; }
};
Skeleton* Skeleton_Create(SkeletonData* data);
void Skeleton_Dispose(Skeleton* skeleton);
void Skeleton_UpdateWorldTransform(Skeleton* skeleton);
void Skeleton_SetBonesToSetupPose(Skeleton* skeleton);
void Skeleton_SetSlotsToSetupPose(Skeleton* skeleton);
// Switching skins keeps each slot showing the new skin's attachment of the
// same name; with no skin before, the setup attachments the new skin holds
// are shown. Null removes the skin.
void Skeleton_SetSkin(Skeleton* skeleton, Skin* skin);
// False (nothing changes) when the data has no skin of that name.
bool Skeleton_SetSkinByName(Skeleton* skeleton, const char* name);
Bone* Skeleton_FindBone(const Skeleton* skeleton, const char* name);
Slot* Skeleton_FindSlot(const Skeleton* skeleton, const char* name);
// The skin's attachment, else the default skin's; null for none.
Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* skeleton, int32_t slotIndex, const char* name);

// ---- animation state ------------------------------------------------------------------

struct AnimationStateData {
    struct Mix {
        Animation* from;
        Animation* to;
        float duration;
    };
    SkeletonData* skeletonData = nullptr;
    float defaultMix = 0;
    std::vector<Mix> mixes;
};
AnimationStateData* AnimationStateData_Create(SkeletonData* data);
void AnimationStateData_Dispose(AnimationStateData* data);
void AnimationStateData_SetMix(AnimationStateData* data, Animation* from, Animation* to, float duration);
// Names the data lacks change nothing.
void AnimationStateData_SetMixByName(AnimationStateData* data, const char* from, const char* to, float duration);
float AnimationStateData_GetMix(const AnimationStateData* data, const Animation* from, const Animation* to);

struct TrackEntry {
    Animation* animation = nullptr;
    int32_t trackIndex = 0;
    bool loop = false;
    float trackTime = 0;
    float trackLast = -1;  // the track time events last fired up to; -1 before the first apply
    float timeScale = 1;
    float mixTime = 0, mixDuration = 0;
    TrackEntry* mixingFrom = nullptr;  // owned
    TrackEntry* mixingTo = nullptr;
    float AnimationTime() const;
};

enum : int32_t {
    EVENT_START = 0,
    EVENT_INTERRUPT = 1,
    EVENT_END = 2,
    EVENT_COMPLETE = 3,
    EVENT_DISPOSE = 4,
    EVENT_EVENT = 5,
};

struct AnimationState;
using AnimationStateListener = void (*)(AnimationState* state, int32_t type, TrackEntry* entry, Event* event);

struct AnimationState {
    AnimationStateData* data = nullptr;
    std::vector<TrackEntry*> tracks;  // null: an empty track
    AnimationStateListener listener = nullptr;
    void* rendererObject = nullptr;
};
AnimationState* AnimationState_Create(AnimationStateData* data);
void AnimationState_Dispose(AnimationState* state);
// Replaces the track's entry, crossfading from it over the mix table's duration.
TrackEntry* AnimationState_SetAnimation(AnimationState* state, int32_t track, Animation* animation, bool loop);
// Mixes the track out to the setup pose over the given seconds.
TrackEntry* AnimationState_SetEmptyAnimation(AnimationState* state, int32_t track, float mixDuration);
void AnimationState_ClearTrack(AnimationState* state, int32_t track);
TrackEntry* AnimationState_GetCurrent(const AnimationState* state, int32_t track);
void AnimationState_Update(AnimationState* state, float seconds);
// Poses the skeleton from every track (lowest first) and delivers the events
// passed since the last apply to the listener (EVENT_EVENT).
void AnimationState_Apply(AnimationState* state, Skeleton* skeleton);
Animation* AnimationState_EmptyAnimation();

// ---- bounds ---------------------------------------------------------------------------

struct SkeletonBounds {
    std::vector<BoundingBoxAttachment*> boundingBoxes;
    std::vector<std::vector<float>> polygons;  // x, y pairs
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};
SkeletonBounds* SkeletonBounds_Create();
void SkeletonBounds_Dispose(SkeletonBounds* bounds);
void SkeletonBounds_Update(SkeletonBounds* bounds, const Skeleton* skeleton, bool updateAabb);
// The box whose polygon holds the point (even-odd), or null.
BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* bounds, float x, float y);
// The box with a polygon edge the segment crosses, or null.
BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* bounds, float x1, float y1, float x2,
                                                        float y2);
bool Polygon_ContainsPoint(const float* xy, int32_t floats, float x, float y);
bool Polygon_IntersectsSegment(const float* xy, int32_t floats, float x1, float y1, float x2, float y2);

// ---- clipping -------------------------------------------------------------------------

struct SkeletonClipping {
    ClippingAttachment* clip = nullptr;
    std::vector<std::vector<float>> clipTriangles;  // the clip polygon cut into triangles
    std::vector<float> clippedVertices, clippedUVs;
    std::vector<uint16_t> clippedTriangles;
};
SkeletonClipping* SkeletonClipping_Create();
void SkeletonClipping_Dispose(SkeletonClipping* clipping);
// Starts clipping by the attachment's polygon (concave allowed); ignored
// while already clipping.
void SkeletonClipping_ClipStart(SkeletonClipping* clipping, const Slot* slot, ClippingAttachment* clip);
// Stops when the slot is the clip's end slot.
void SkeletonClipping_ClipEnd(SkeletonClipping* clipping, const Slot* slot);
void SkeletonClipping_ClipEnd2(SkeletonClipping* clipping);
bool SkeletonClipping_IsClipping(const SkeletonClipping* clipping);
// Clips the triangles; the output arrays hold the result.
void SkeletonClipping_ClipTriangles(SkeletonClipping* clipping, const float* vertices, int32_t verticesLength,
                                    const uint16_t* triangles, int32_t trianglesLength, const float* uvs,
                                    int32_t stride);

}  // namespace skel
