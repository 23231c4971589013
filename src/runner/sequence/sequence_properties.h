// The struct classes of the sequence objects: each constructor registers its
// class's script-visible properties through these (the shared prototype is
// built on the first object of the class). Internal to the sequence floor.
#pragma once

class CSequenceBaseClass;

enum class ESequenceClass {
    Sequence,
    Track,
    RealTrack,
    ColourTrack,
    AudioEffectTrack,
    ClipMaskTrack,
    Curve,
    Channel,
    Point,
    Keyframe,
    Store,
    KeyBase,
    AudioEffectKey,
    AudioKey,
    BoolKey,
    ColourKey,
    GraphicKey,
    InstanceKey,
    MessageEventKey,
    ParticleKey,
    RealKey,
    SequenceKey,
    SpriteFramesKey,
    StringKey,
    TextKey,
    Instance,
    EvalNode,
};

void SequenceClass_Define(CSequenceBaseClass* object, ESequenceClass cls);
// A store's own "keyframes" variable.
void SequenceClass_AddStoreVariable(CSequenceBaseClass* store);
// Prototypes are kept for the whole run; a new run starts without them.
void SequenceClass_ForgetPrototypes();
