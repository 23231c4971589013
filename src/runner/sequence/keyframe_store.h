// Keys, keyframes and keyframe stores.
//
// A store is a track's (or a sequence's event list's) keyframes in ascending
// frame order; a keyframe maps channel numbers to one key object each. The
// searches assume the order AddKeyframe keeps; keyframes written out of order
// by scripts give undefined positions but never a fault (no division, no read
// outside the list).
#pragma once
#include <cstdint>
#include <vector>

#include "runner/base/hashmap.h"
#include "runner/sequence/anim_curve.h"

// ---- keys ------------------------------------------------------------------------------

// The key classes, in the order of their names.
enum class ESequenceKey : int32_t {
    AudioEffect,
    Audio,
    Bool,
    Colour,
    Graphic,
    Instance,
    MessageEvent,
    MomentEvent,
    Particle,
    Real,
    Sequence,
    SpriteFrames,
    String,
    Text,
};

class CTrackKeyBase : public CSequenceBaseClass {
public:
    CTrackKeyBase();
    virtual ESequenceKey KeyKind() const = 0;
    // Registers the key's struct class (each key class its own; the moment
    // key keeps the base's "SequenceKeyframeData").
    virtual void DefineProperties();
    // What a keyframe's refresh takes from this key: the newest stamp after
    // `stamp` beneath it, or -1 when nothing changed. The key's own stamps by
    // default; keys that sample a curve answer for the curve they name.
    virtual int32_t NewerStampThan(int32_t stamp);
    int32_t channel = -1;
};

// The keys whose value may follow an animation curve: the curve by its table
// index, or embedded in the key.
class CCurveKey : public CTrackKeyBase {
public:
    ~CCurveKey() override = default;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // The curve the key follows: its embedded one, else the table's.
    CAnimCurve* Curve() const;
    int32_t hasEmbeddedCurve = 0;
    int32_t curveIndex = -1;
    CAnimCurve* embeddedCurve = nullptr;
};

class CRealTrackKey : public CCurveKey {
public:
    CRealTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::Real; }
    void DefineProperties() override;
    // The key's own stamps, the curve it names by index and its embedded curve.
    int32_t NewerStampThan(int32_t stamp) override;
    float value = 0;
};

class CAudioEffectTrackKey : public CCurveKey {
public:
    CAudioEffectTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::AudioEffect; }
    void DefineProperties() override;
    int32_t NewerStampThan(int32_t stamp) override;
    float value = 0;
};

class CColorTrackKey : public CCurveKey {
public:
    CColorTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::Colour; }
    void DefineProperties() override;
    int32_t NewerStampThan(int32_t stamp) override;
    uint32_t colour = 0xFFFFFFFFu;  // opaque white
};

class CAudioTrackKey : public CTrackKeyBase {
public:
    CAudioTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::Audio; }
    void DefineProperties() override;
    int32_t soundIndex = -1, emitterIndex = -1, playbackMode = 0;
};

class CBoolTrackKey : public CTrackKeyBase {
public:
    CBoolTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::Bool; }
    void DefineProperties() override;
    uint8_t value = 0;  // the record's low 8 bits
};

class CGraphicTrackKey : public CTrackKeyBase {
public:
    CGraphicTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::Graphic; }
    void DefineProperties() override;
    int32_t spriteIndex = -1;
};

class CInstanceTrackKey : public CTrackKeyBase {
public:
    CInstanceTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::Instance; }
    void DefineProperties() override;
    int32_t objectIndex = -1;
};

class CMessageEventKey : public CTrackKeyBase {
public:
    CMessageEventKey();
    ~CMessageEventKey() override;
    ESequenceKey KeyKind() const override { return ESequenceKey::MessageEvent; }
    void DefineProperties() override;
    std::vector<char*> messages;  // owned; an entry may be null
};

// A moment key names the function it calls; preparation turns the name into
// the method in its own variable "event" (-1 until then, or when not found).
class CMomentEventKey : public CTrackKeyBase {
public:
    CMomentEventKey();
    ~CMomentEventKey() override;
    ESequenceKey KeyKind() const override { return ESequenceKey::MomentEvent; }
    char* eventName = nullptr;
};

class CParticleTrackKey : public CTrackKeyBase {
public:
    CParticleTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::Particle; }
    void DefineProperties() override;
    int32_t particleSystemIndex = -1;
};

class CSequenceTrackKey : public CTrackKeyBase {
public:
    CSequenceTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::Sequence; }
    void DefineProperties() override;
    int32_t sequenceIndex = -1;
};

class CSpriteFramesTrackKey : public CTrackKeyBase {
public:
    CSpriteFramesTrackKey();
    ESequenceKey KeyKind() const override { return ESequenceKey::SpriteFrames; }
    void DefineProperties() override;
    int32_t imageIndex = 0;
};

class CStringTrackKey : public CTrackKeyBase {
public:
    CStringTrackKey();
    ~CStringTrackKey() override;
    ESequenceKey KeyKind() const override { return ESequenceKey::String; }
    void DefineProperties() override;
    char* value = nullptr;
};

class CTextTrackKey : public CTrackKeyBase {
public:
    CTextTrackKey();
    ~CTextTrackKey() override;
    ESequenceKey KeyKind() const override { return ESequenceKey::Text; }
    void DefineProperties() override;
    char* text = nullptr;
    bool wrap = false;
    int32_t wrapMode = 0;
    int32_t alignment = 0;  // horizontal in bits 0-7, vertical from bit 8
    int32_t origin = 0;
    int32_t fontIndex = -1;
};

// ---- keyframes -------------------------------------------------------------------------

// Channel number -> key; 8 slots when made. Walked in slot order.
using KeyframeChannelMap = HashMap<int32_t, CTrackKeyBase*>;

class KeyframeBase : public CSequenceBaseClass {
public:
    KeyframeBase();
    ~KeyframeBase() override;
    // Newest stamp of the keys (or of the curves real and audio-effect keys name).
    void RefreshChangeStamp() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // The key of a channel, or null.
    CTrackKeyBase* Key(int32_t channelNumber) const;
    // The key in the first occupied slot of the map, or null.
    CTrackKeyBase* FirstKey() const;
    int32_t KeyCount() const { return channels ? channels->count : 0; }

    float frame = 0;
    float length = 0;
    bool stretch = false;
    bool disabled = false;  // kept for scripts; playback never reads it
    KeyframeChannelMap* channels = nullptr;
};

template <typename T>
class Keyframe : public KeyframeBase {
public:
    // Null too when a script put a key of another class there.
    T* KeyAt(int32_t channelNumber) const { return dynamic_cast<T*>(Key(channelNumber)); }
};

// ---- stores ----------------------------------------------------------------------------

class IKeyframeStore : public CSequenceBaseClass {
public:
    IKeyframeStore();
    virtual ESequenceKey KeyKind() const = 0;

    // Inserts a keyframe at its place by frame and takes `channels` (a
    // new map of the caller's). False, with nothing changed and the map
    // still the caller's, when a keyframe of the same frame exists.
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyframeChannelMap* channels);
    int32_t GetKeyframeCount() const { return int32_t(keyframes.size()); }
    KeyframeBase* GetKeyframe(int32_t index) const {
        return index >= 0 && index < GetKeyframeCount() ? keyframes[size_t(index)] : nullptr;
    }

    // The keyframes the head passed going from `from` to `to` (one range;
    // first and last swapped when from > to). False when none.
    bool FindKeyframeRange(float from, float to, float direction, float endPosition, bool inclusive, int32_t* first,
                           int32_t* last) const;
    // Up to two ranges in the order the head passed them, by playback mode
    // (0 once, 1 loop, 2 ping-pong); all four outputs -1 first.
    bool GetKeyframesBetween(int32_t playbackMode, float stepScale, float sequenceLength, float from, float to,
                             float direction, int32_t first[2], int32_t last[2], bool inclusive, bool wrapped) const;
    // The keyframe under the head, or -1. A stretched keyframe lasts to the
    // next one (the last one for ever); the last keyframe stays current at
    // the very end of the time line.
    int32_t KeyframeIndexAt(float position, float endPosition) const;
    // The length playback gives keyframe `index`; 0 outside the list.
    float EffectiveLength(int32_t index, float endPosition) const;

    void RefreshChangeStamp() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;

    std::vector<KeyframeBase*> keyframes;

protected:
    virtual KeyframeBase* NewKeyframe() const = 0;
};

template <typename T, ESequenceKey K>
class CKeyFrameStore : public IKeyframeStore {
public:
    ESequenceKey KeyKind() const override { return K; }
    Keyframe<T>* At(int32_t index) const { return static_cast<Keyframe<T>*>(GetKeyframe(index)); }

protected:
    KeyframeBase* NewKeyframe() const override { return new Keyframe<T>(); }
};

using CAudioEffectKeyStore = CKeyFrameStore<CAudioEffectTrackKey, ESequenceKey::AudioEffect>;
using CAudioKeyStore = CKeyFrameStore<CAudioTrackKey, ESequenceKey::Audio>;
using CBoolKeyStore = CKeyFrameStore<CBoolTrackKey, ESequenceKey::Bool>;
using CColourKeyStore = CKeyFrameStore<CColorTrackKey, ESequenceKey::Colour>;
using CGraphicKeyStore = CKeyFrameStore<CGraphicTrackKey, ESequenceKey::Graphic>;
using CInstanceKeyStore = CKeyFrameStore<CInstanceTrackKey, ESequenceKey::Instance>;
using CMessageEventKeyStore = CKeyFrameStore<CMessageEventKey, ESequenceKey::MessageEvent>;
using CMomentEventKeyStore = CKeyFrameStore<CMomentEventKey, ESequenceKey::MomentEvent>;
using CParticleKeyStore = CKeyFrameStore<CParticleTrackKey, ESequenceKey::Particle>;
using CRealKeyStore = CKeyFrameStore<CRealTrackKey, ESequenceKey::Real>;
using CSequenceKeyStore = CKeyFrameStore<CSequenceTrackKey, ESequenceKey::Sequence>;
using CSpriteFramesKeyStore = CKeyFrameStore<CSpriteFramesTrackKey, ESequenceKey::SpriteFrames>;
using CStringKeyStore = CKeyFrameStore<CStringTrackKey, ESequenceKey::String>;
using CTextKeyStore = CKeyFrameStore<CTextTrackKey, ESequenceKey::Text>;

// A new empty keyframe for keys of the kind: frame and length 0, not
// stretched or disabled, an empty channel map.
KeyframeBase* Keyframe_New(ESequenceKey kind);
// A new key of the kind (constructed, its properties registered).
CTrackKeyBase* TrackKey_New(ESequenceKey kind);
// A new store for keys of the kind, with its "keyframes" variable.
IKeyframeStore* KeyframeStore_New(ESequenceKey kind);
