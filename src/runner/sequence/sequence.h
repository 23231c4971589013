// Sequences and their tracks.
//
// A sequence owns a doubly linked list of tracks; every track owns one of its
// own (sub-tracks). Keyed tracks keep their keys in a store of their key
// class; group and clip-mask tracks have none. A track may carry at most one
// tag of each kind: a link to another track by id (it then takes that track's
// keys), invisible, disabled. Track ids come from one counter and are never
// reused; `TrackIdMap` finds a live track by id.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runner/sequence/keyframe_store.h"

// Track kinds (a track's `type`); 0, 12, 15 and 16 are not used.
enum : int32_t {
    SEQ_TRACK_GRAPHIC = 1,
    SEQ_TRACK_AUDIO = 2,
    SEQ_TRACK_REAL = 3,
    SEQ_TRACK_COLOUR = 4,
    SEQ_TRACK_BOOL = 5,
    SEQ_TRACK_STRING = 6,
    SEQ_TRACK_SEQUENCE = 7,
    SEQ_TRACK_CLIPMASK = 8,
    SEQ_TRACK_CLIPMASK_MASK = 9,
    SEQ_TRACK_CLIPMASK_SUBJECT = 10,
    SEQ_TRACK_GROUP = 11,
    SEQ_TRACK_SPRITE_FRAMES = 13,
    SEQ_TRACK_INSTANCE = 14,
    SEQ_TRACK_TEXT = 17,
    SEQ_TRACK_PARTICLE = 18,
    SEQ_TRACK_AUDIO_EFFECT = 19,
};

// Tag kinds of a track.
enum : int32_t { TRACK_TAG_LINK = 0, TRACK_TAG_INVISIBLE = 1, TRACK_TAG_DISABLE = 2 };

class CSequenceBaseTrack;

// What the evaluation reads from a track's parameter sub-tracks, laid out
// flat (sequence_params.cpp); rebuilt when anything in the tree changed.
struct ParameterPlan;
void ParameterPlan_Delete(ParameterPlan* plan);

// A plain record, not a collector object.
struct TrackTag {
    explicit TrackTag(int32_t k) : kind(k) {}
    virtual ~TrackTag() = default;
    int32_t kind;
};
struct TagLink : TrackTag {
    explicit TagLink(int32_t id) : TrackTag(TRACK_TAG_LINK), targetId(id) {}
    int32_t targetId;
    CSequenceBaseTrack* target = nullptr;  // resolved on the first query that finds it
};
struct TagInvisible : TrackTag {
    TagInvisible() : TrackTag(TRACK_TAG_INVISIBLE) {}
};
struct TagDisable : TrackTag {
    TagDisable() : TrackTag(TRACK_TAG_DISABLE) {}
};
// Tag kind -> tag; 8 slots when made.
using TrackTagMap = HashMap<int32_t, TrackTag*>;

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    // Takes the next track id and enters the track in TrackIdMap.
    CSequenceBaseTrack();
    ~CSequenceBaseTrack() override;

    // Registers "SequenceTrack" (kinds with properties of their own override it).
    virtual void DefineProperties();
    // The track's own store, or null (base, group and clip-mask tracks).
    virtual IKeyframeStore* GetOwnKeyframeStore() const { return nullptr; }
    // The store of the last track of the link chain (a cycle ends where it
    // closes); null when that track has none.
    IKeyframeStore* GetKeyframeStore();
    int32_t GetKeyCount();

    // Tags.
    bool HasTag(int32_t kind) const;
    // Puts a tag, replacing one of the same kind; the track owns it. Both
    // mark the track changed.
    void PutTag(TrackTag* tag);
    void RemoveTag(int32_t kind);
    // The link's target, resolved (and kept) once a track of its id exists.
    CSequenceBaseTrack* GetLinkedTrack();
    bool IsVisible() const { return !HasTag(TRACK_TAG_INVISIBLE); }
    bool IsEnabled() const { return !HasTag(TRACK_TAG_DISABLE); }

    // Sub-tracks: unlinks the track from its parent, then puts it at the
    // front (or back) of this track's list.
    void AddTrack(CSequenceBaseTrack* track, bool atBack = false);
    void RemoveTrack(CSequenceBaseTrack* track);
    // Recomputes subType from the name (a parameter kind, 0 for none).
    void SubTypeFromName();
    // Appends an embedded curve the track owns (write barrier).
    void AddOwnedCurve(CAnimCurve* curve);

    // The frame a sprite-frames track shows at a position (between a keyframe
    // and the next one the image index is interpolated); -1 when no keyframe
    // spans it.
    float FrameAtPosition(float position);

    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // Before its memory goes: the curves the track owns leave the curve
    // table, which alone kept them. Main thread only.
    void PreFree() override;

    int32_t id = -1;
    int32_t type = 0;
    char* name = nullptr;
    int32_t subType = 0;  // the parameter kind of a parameter track
    int32_t traits = 0;   // bit 0: children not offset by the track's origin
    bool applyOnce = false;
    std::vector<CAnimCurve*> ownedCurves;
    CSequenceBaseClass* parent = nullptr;  // the sequence or track whose list holds it
    CSequenceBaseTrack* firstChild = nullptr;
    CSequenceBaseTrack* lastChild = nullptr;
    TrackTagMap* tags = nullptr;
    CSequenceBaseTrack* next = nullptr;
    CSequenceBaseTrack* prev = nullptr;
    // Owned; made by the first evaluation of the track's parameter sub-tracks.
    ParameterPlan* parameterPlan = nullptr;
};

// A keyed track: its store of one key class.
class CSequenceKeyedTrack : public CSequenceBaseTrack {
public:
    IKeyframeStore* GetOwnKeyframeStore() const override { return keyframeStore; }
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    IKeyframeStore* keyframeStore = nullptr;
};

// Real, colour and audio-effect tracks: their values are parameters
// interpolated between keys.
class CSequenceParameterTrack : public CSequenceKeyedTrack {
public:
    // The store's IsChangedSince, false without a store.
    bool IsStoreChangedSince(int32_t stamp);
    // The store's changeStamp, -1 without a store.
    int32_t GetStoreChangeStamp() const;
    int32_t interpolation = 0;
    // Per channel, the polyline of (x, y) pairs playback reads values from;
    // a row never built has count -1 (sequence_params.cpp).
    struct ChannelRow {
        int32_t count = -1;
        std::vector<float> points;
    };
    std::vector<ChannelRow> channelCache;
    // The store stamp the cache was built at and the counter value it was
    // last checked at. Kept apart from the track's own stamps: a write to the
    // track (its interpolation, its name) must not hide a newer key.
    int32_t cacheStamp = 0;
    int32_t cacheCheckedStamp = 0;
};

// The audio track's bus and the audio-effect track's effect struct, for
// playback to fill.
class CSequenceAudioTrack : public CSequenceKeyedTrack {
public:
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    ZZObjectBase* bus = nullptr;
};
class CSequenceAudioEffectTrack : public CSequenceParameterTrack {
public:
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    ZZObjectBase* effect = nullptr;
};

// A new track of the kind with its store and registration; null for a kind
// that is none of the sixteen.
CSequenceBaseTrack* SequenceTrack_New(int32_t type);
// The kind of a model name ("GraphicTrack", ...), or -1.
int32_t SequenceTrack_KindOfModel(const char* modelName);
// The key class of a keyed kind; false for the kinds without a store.
bool SequenceTrack_KeyKind(int32_t type, ESequenceKey* kind);

// The parameter kind a track of that name drives (ignoring case), 0 for none.
int32_t SequenceTrack_SubTypeFromName(const char* trackName);

// Track lists as scripts rearrange them. A track's parent must be a sequence
// or a track (or none) before it can move.
bool SequenceTrack_HasValidParent(const CSequenceBaseTrack* track);
// True when `object` is the track itself or lies beneath it: placing the
// track into that object's list would close a loop.
bool SequenceTrack_Contains(const CSequenceBaseTrack* track, const CSequenceBaseClass* object);
// Empties the owner's list, clearing every old track's links and parent.
void SequenceTrackList_Detach(CSequenceBaseClass* owner);
// `incoming` leaves its parent and takes `located`'s place in the owner's
// list; `located` is left with no parent and no links.
void SequenceTrackList_Replace(CSequenceBaseClass* owner, CSequenceBaseTrack* located, CSequenceBaseTrack* incoming);

// The live track of an id, or null.
CSequenceBaseTrack* TrackIdMap_Find(int32_t id);
// The id the next track takes.
int32_t TrackId_Next();

// The sequence's event variables by event index; "event_broadcast_message"
// has no index.
constexpr int32_t kSequenceEventCount = 8;
extern const char* const kSequenceEventNames[kSequenceEventCount];

class CSequence : public CSequenceBaseClass {
public:
    // Speed 30 frames per second, volume 1, loop mode once, length 0, no
    // tracks, its two event stores and the eight event variables at -1.
    CSequence();
    ~CSequence() override;

    void AddTrack(CSequenceBaseTrack* track, bool atBack = false);
    void RemoveTrack(CSequenceBaseTrack* track);
    // The tracks first to last.
    std::vector<CSequenceBaseTrack*> Tracks() const;

    // Fits a head position into the time line by the loop mode; wrapped is
    // only ever set, finished is cleared first.
    void WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const;

    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;

    int32_t index = 0;
    char* name = nullptr;
    int32_t loopmode = 0;  // 0 once, 1 loop, 2 ping-pong
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;  // 0 frames per second, else frames per game frame
    float length = 0;
    float xorigin = 0, yorigin = 0;
    float volume = 1.0f;
    uint32_t reserved[2] = {0, 0};
    bool fromDataFile = false;
    CMessageEventKeyStore* messageEventKeyframes = nullptr;
    CMomentEventKeyStore* momentKeyframes = nullptr;
    CSequenceBaseTrack* firstTrack = nullptr;
    CSequenceBaseTrack* lastTrack = nullptr;
    int32_t eventFunctionCount = 0;
    // Event index -> function id, filled by the reader, bound by preparation.
    HashMap<int32_t, int32_t> eventFunctions{8};
};

// The sequence table.
class SequenceManager {
public:
    static CSequence* GetSequence(int32_t index);
    static int32_t Count();
    static int32_t FindSequenceByName(const char* sequenceName);
    // Puts a sequence into slot `index` (growing the table) or, for -1, the first free slot.
    static void SetSequence(int32_t index, CSequence* sequence);
    // A new empty sequence in the first free slot, kept by the object container.
    static CSequence* CreateSequence();
    // Empties the sequence's slot and leaves it to the collector; nothing for
    // a sequence outside the table.
    static void DestroySequence(CSequence* sequence);
    // True when the object is one of the table's sequences.
    static bool SequenceExists(const ZZObjectBase* object);
    static void Reset();
};
// The name of sequence `index`, or null outside the table or for an empty slot.
const char* Sequence_GetName(int32_t index);

// Readers over the data file (every count, offset and text is checked against
// the chunk and the image; nesting is limited; false with `why` on anything
// malformed, leaving the table empty).
bool Sequence_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                   std::string* why);
// One sequence record at `recordOffset` (a file offset) inside [chunkBegin,
// chunkEnd) of the image, into `sequence`.
bool Sequence_ReadRecord(CSequence* sequence, uint64_t recordOffset, uint64_t chunkBegin, uint64_t chunkEnd,
                         const uint8_t* image, uint32_t imageSize, std::string* why);

// Binds the function names the sequences and their moment keys carry to
// methods; always true.
bool Sequences_Prepare();
// Forgets the tables at shutdown (the collector frees the objects).
void Sequences_Shutdown();
