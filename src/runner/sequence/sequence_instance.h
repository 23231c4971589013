// Sequence instances: a sequence played on a room's sequence element.
//
// An instance belongs to one sequence element and carries the play head. Each
// update advances the head by the playback mode, then walks the sequence's
// track tree into a parallel tree of evaluation nodes (one per track that
// shows something), kept between frames: the node holds what its parameter
// sub-tracks give at the head and its local matrix, and the resource it
// controls (a sprite, a sound, an object instance, a particle system, a
// nested sequence). The layer drawer draws an element from its nodes.
//
// Resources an instance makes are keyed by the path through the track tree
// that led to them (the evaluation stack at the time), so one sub-sequence
// used twice owns two sets, and two elements of one sequence own their own.
//
// Main thread only; the stack, the pending lists and the instance table are
// plain globals.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "runner/sequence/sequence.h"

class CRoom;
struct CLayerSequenceElement;

// ---- the evaluation path ---------------------------------------------------------------

// The objects under evaluation, root sequence first: tracks, and for keyed
// resources the keyframe and key, for nested sequences the nested sequence.
// Every push is matched by a pop on every way out (use SequenceStackScope).
class SequenceInstanceStack {
public:
    static void Push(const void* object);
    static void Pop();
    static int32_t Depth();
    static const void* const* Items();
    static void Clear();
};
struct SequenceStackScope {
    explicit SequenceStackScope(const void* object) { SequenceInstanceStack::Push(object); }
    ~SequenceStackScope() { SequenceInstanceStack::Pop(); }
    SequenceStackScope(const SequenceStackScope&) = delete;
    SequenceStackScope& operator=(const SequenceStackScope&) = delete;
};

// A copy of the stack; equal paths have the same objects in the same order.
struct EvaluationPath {
    std::vector<const void*> objects;
    // Whether the path equals the stack as it is now.
    bool MatchesStack() const;
};

// Path -> value, looked up by the stack as it is now (no copy made to look).
// Instances own a handful of resources: a list searched in order.
template <typename V>
class TrackPathMap {
public:
    V* FindCurrent() {
        for (auto& e : entries)
            if (e.first.MatchesStack()) return &e.second;
        return nullptr;
    }
    V* InsertCurrent(const V& value) {
        EvaluationPath p;
        const int32_t n = SequenceInstanceStack::Depth();
        p.objects.assign(SequenceInstanceStack::Items(), SequenceInstanceStack::Items() + n);
        entries.emplace_back(std::move(p), value);
        return &entries.back().second;
    }
    void RemoveCurrent() {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first.MatchesStack()) {
                entries.erase(entries.begin() + long(i));
                return;
            }
    }
    std::vector<std::pair<EvaluationPath, V>> entries;
};

// A sound an audio key plays, on the emitter made for the key's path.
struct SoundSlot {
    int32_t sound = -1;
    int32_t startDirection = 1;
    int32_t emitter = -1;
};
// An object instance an instance key shows.
struct OwnedInstanceSlot {
    const CTrackKeyBase* key = nullptr;
    int32_t object = -1;    // made instead of the key's object; -1 none
    int32_t instance = -1;  // the instance in use; -1 none
    bool createdBySequence = false;
};
// The particle system a particle track runs for its active key.
struct ParticleSlot {
    const CTrackKeyBase* key = nullptr;
    int32_t system = -1;
};

// ---- evaluation nodes ------------------------------------------------------------------

// Bits of TrackEvalNode::scriptSetFlags.
enum : uint8_t {
    EVALNODE_SCRIPT_XORIGIN = 1,
    EVALNODE_SCRIPT_YORIGIN = 2,
    EVALNODE_SET_IMAGESPEED = 4,
    EVALNODE_SET_IMAGEINDEX = 8,
};

struct SequenceTextEffects {
    bool effectsEnabled = false;
    float thickness = 0;
    uint32_t coreColour = 0xFFFFFFFFu;
    float coreAlpha = 1;
    bool glowEnabled = false;
    float glowStart = 0, glowEnd = 32;
    uint32_t glowColour = 0xFFFFFFFFu;
    float glowAlpha = 1;
    bool outlineEnabled = false;
    float outlineDistance = 1;
    uint32_t outlineColour = 0xFF000000u;
    float outlineAlpha = 1;
    bool dropShadowEnabled = false;
    float shadowSoftness = 0, shadowOffsetX = 0, shadowOffsetY = 0;
    uint32_t shadowColour = 0xFF000000u;
    float shadowAlpha = 1;
};

class TrackEvalNode : public CSequenceBaseClass {
public:
    TrackEvalNode();
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // matrix = matrix x T(-xorigin, -yorigin) S(scalex, scaley) R(rotation) T(posx, posy).
    void BuildLocalMatrix(float px, float py, float sx, float sy, float rot, float xo, float yo);
    // matrix = T(-xorigin, -yorigin) S(scalex, scaley) R(rotation) T(posx, posy), written
    // in place (BuildLocalMatrix over the identity without its products).
    void SetLocalMatrix(float px, float py, float sx, float sy, float rot, float xo, float yo);

    CSequenceBaseTrack* track = nullptr;
    float matrix[16] = {};
    float evaluatedHead = -1;
    uint8_t scriptSetFlags = 0;
    uint64_t applyOnceMask = 0;
    uint64_t setFlags = 0;
    float posx = 0, posy = 0, rotation = 0, scalex = 1, scaley = 1;
    float colorMultiply[4] = {1, 1, 1, 1};  // red, green, blue, alpha
    float colorAdd[4] = {0, 0, 0, 0};
    float xorigin = 0, yorigin = 0;
    float gain = 1, pitch = 1, falloffRef = 100, falloffMax = 10000, falloffFactor = 1;
    float imageindex = 0, imagespeed = 1;
    float integratedImagePosition = 0;
    SequenceTextEffects textEffects;
    // Whether the node has its text-effects record (made by the evaluation of
    // an effect track or by a script's first write); without it the effects
    // read as nothing.
    bool hasTextEffects = false;
    // The resource, by track kind.
    int32_t spriteIndex = -1;                                 // graphic
    int32_t emitterId = -1, soundId = -1;                     // audio
    int32_t instanceId = -4;                                  // instance (-4: none)
    int32_t particleSystemId = -1;                            // particle
    CSequence* nestedSequence = nullptr;                      // sequence
    int32_t nestedSequenceIndex = -1;
    float frameWidth = 0, frameHeight = 0, characterSpacing = 0;  // text
    float lineSpacing = 0, paragraphSpacing = 0;
    TrackEvalNode* next = nullptr;
    TrackEvalNode* parent = nullptr;
    TrackEvalNode* firstChild = nullptr;
};

// ---- instances -------------------------------------------------------------------------

class CSequenceInstance : public CSequenceBaseClass {
public:
    CSequenceInstance();
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // The collector lets it go: what it owns is released (ReleaseOwned). Main
    // thread only (the collector pre-frees there).
    void PreFree() override;
    // Its sounds stop and their emitters are freed, the object instances the
    // sequence made are destroyed (the others let go) and its particle
    // systems destroyed; a second call finds nothing. Main thread only.
    void ReleaseOwned();

    // layer_sequence_pause and layer_sequence_play.
    void Pause();
    void Play();
    // Owned instances made for every instance key under `firstTrack` (the
    // sequence pushed by the caller); filter -1 at the first update, an object
    // index or -3 (all) for an override with `replacement`.
    void CreateOwnedInstances(CSequenceBaseTrack* firstTrack, int32_t filter, int32_t replacement, int32_t layerId);
    // Emitters for every audio key under `firstTrack`.
    void CreateEmitters(CSequenceBaseTrack* firstTrack);
    // Sets (true) or clears the sequence's control of its live owned instances.
    void SetOwnedInstancesControlled(bool controlled);
    // The keys the head passed in the last update, onto the pending lists.
    void QueueMessageEvents(const CSequence* sequence, int32_t elementId, double fps);
    void QueueMomentEvents(const CSequence* sequence, double fps);

    // The slot in the instance table; it hides the collector's slot of the
    // same name (reach that one through ZZObjectBase).
    int32_t tableIndex = -1;
    TrackEvalNode* activeTracks = nullptr;
    int32_t sequence = -1;
    float headPosition = 0;
    float lastHeadPosition = 0;
    float headDirection = 1;
    float speedScale = 1;
    float volume = 1;
    bool paused = false;
    bool finished = false;
    bool started = false;
    bool wrappedThisFrame = false;
    int32_t elementID = -1;
    TrackPathMap<SoundSlot> sounds;
    TrackPathMap<OwnedInstanceSlot> ownedInstances;
    TrackPathMap<ParticleSlot> particleSystems;
};

// The instance table and the frame's work over it (SequenceManager's
// instance half).
namespace SequenceInstances {
// A new instance in the first free slot; null only when memory runs out.
CSequenceInstance* Create();
CSequenceInstance* Get(int32_t index);
int32_t Count();
// Releases what it owns (owned instances the sequence made are destroyed,
// sounds stopped, emitters and particle systems freed), then its slot.
void Destroy(CSequenceInstance* instance);
// Every instance let go (shutdown, a new game).
void Reset();
}  // namespace SequenceInstances

// The core of sequence_instance_override_object: the instance keys of
// `object` (-3: all) make `replacement` (an object, or an instance id above
// 9999 driven but never destroyed) instead; instances the sequence made for
// them go. False when the instance's sequence does not exist.
bool SequenceInstance_OverrideObject(CSequenceInstance* instance, int32_t object, int32_t replacement);

// sequence_get_objects: the objects the sequence's instance keys name (its
// nested sequences' too), each once, in the order first met.
void Sequence_GetObjects(const CSequence* sequence, std::vector<int32_t>* out);

// The frame's update of every sequence element of the room: pending lists
// emptied, each element's instance advanced and evaluated, the passed message
// keys sent, then the passed moments run.
void SequenceManager_UpdateInstances(CRoom* room);
// One element: advanced unless redrawOnly (the drawer re-evaluates an
// element a script changed since the update).
void SequenceManager_UpdateInstance(CLayerSequenceElement* element, bool redrawOnly);
// The element's transform: T(-origin) S(scale) R(angle) T(layer offset + position).
void SequenceElement_Transform(const CLayerSequenceElement* element, const CSequence* sequence, float out[16]);

// The layer hooks: an element's instance made (its create event run) and,
// when the element goes, its clean-up event run and the instance destroyed.
bool SequenceManager_CreateElementInstance(CRoom* room, CLayerSequenceElement* element);
void SequenceManager_DestroyElementInstance(CLayerSequenceElement* element);

// ---- events ----------------------------------------------------------------------------

// Event methods: type 0, 1, 12 any number, 3 with 0, 1, 2 for one instance;
// PerformEvent: 3 with 0, 1, 2 and 7 with 75 or 76 on every running instance
// of the room.
void SequenceManager_PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t number);
void SequenceManager_PerformEvent(CRoom* room, int32_t type, int32_t number);
// Empties the pending "sequence event" messages and moments.
void SequenceManager_ClearSequenceMessages();
// Sends the pending "sequence event" messages (Other 76), then runs the moments.
void SequenceManager_DispatchSequenceMessages();
void SequenceManager_RunPendingMoments();
// Sprites' own sequences' messages ("sprite event"), after the Step pass.
void SequenceManager_DispatchBroadcastMessages();
void SequenceManager_ClearBroadcastMessages();
// The message keys of a sprite's own sequence passed between two positions.
void Sequence_QueueBroadcastMessages(const CSequence* sequence, int32_t id, double fps, float speedScale,
                                     float direction, float from, float to);
int32_t SequenceEvents_PendingCount();

// ---- what the run supplies -------------------------------------------------------------

// The game speed in frames per second (unset: 60).
void Sequence_SetGameSpeedSource(double (*source)());
double Sequence_GameFPS();
