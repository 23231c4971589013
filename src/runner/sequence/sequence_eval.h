// The track walk and the evaluators it hands track kinds to. Internal to the
// sequence floor (tests reach them too).
#pragma once
#include <cstdint>

#include "runner/sequence/sequence_instance.h"

// Parameter kinds (a parameter track's subType); their bits are those of a
// node's setFlags and of an element's change mask.
enum : int32_t {
    PARAM_GAIN = 5,
    PARAM_PITCH = 6,
    PARAM_FALLOFF = 7,
    PARAM_ROTATION = 8,
    PARAM_BLEND_ADD = 9,
    PARAM_BLEND_MULTIPLY = 10,
    PARAM_MASK = 12,
    PARAM_SUBJECT = 13,
    PARAM_POSITION = 14,
    PARAM_SCALE = 15,
    PARAM_ORIGIN = 16,
    PARAM_IMAGE_SPEED = 17,
    PARAM_IMAGE_INDEX = 18,
    PARAM_FRAME_SIZE = 20,
    PARAM_CHARACTER_SPACING = 21,
    PARAM_LINE_SPACING = 22,
    PARAM_PARAGRAPH_SPACING = 23,
    PARAM_TEXT_THICKNESS = 24,
    PARAM_TEXT_CORE_COLOUR = 25,
    PARAM_TEXT_GLOW_START = 26,
    PARAM_TEXT_GLOW_END = 27,
    PARAM_TEXT_GLOW_COLOUR = 28,
    PARAM_TEXT_OUTLINE_DIST = 29,
    PARAM_TEXT_OUTLINE_COLOUR = 30,
    PARAM_TEXT_SHADOW_SOFTNESS = 31,
    PARAM_TEXT_SHADOW_OFFSET = 32,
    PARAM_TEXT_SHADOW_COLOUR = 33,
    PARAM_AUDIO_BUS = 34,
    PARAM_AUDIO_EFFECT_FIRST = 35,
    PARAM_AUDIO_EFFECT_LAST = 45,
};
constexpr uint64_t ParamBit(int32_t kind) { return uint64_t(1) << kind; }

// The last track of a link chain (a cycle ends where it closes).
CSequenceBaseTrack* SequenceTrack_LastOfChain(CSequenceBaseTrack* track);

// A parameter track's value at a position: false when the track is disabled,
// has no store or no keyframes, or the channel gives nothing. Colour tracks
// answer the packed colour (alpha in bits 24-31, red in 0-7) in *packed.
bool ParameterTrack_GetValue(CSequenceParameterTrack* track, int32_t channel, float position, float sequenceLength,
                             float* out);
bool ParameterTrack_GetColour(CSequenceParameterTrack* track, float position, float sequenceLength, uint32_t* packed);
// The channel's cached value (rebuilt when a key, keyframe, store or curve changed).
bool ParameterTrack_GetChannelValue(CSequenceParameterTrack* track, int32_t channel, float position,
                                    float sequenceLength, float* out);
void ParameterTrack_BuildChannelCache(CSequenceParameterTrack* track, int32_t row, float sequenceLength);
// The integral of channel `row` over [from, to] (0 when to <= from, never negative).
bool RealTrack_IntegrateChannel(CSequenceParameterTrack* track, int32_t row, float from, float to, float* out);

// True when the track's sub-tracks are all parameter tracks (real, colour,
// bool, string, audio effect), as last seen by its parameter evaluation with
// nothing changed since; false when that is not known.
bool ParameterPlan_OnlyParameters(const CSequenceBaseTrack* track);

// The parameter sub-tracks of `track` into the node.
void Sequence_EvaluateParameterTracks(CSequenceBaseTrack* track, float head, float sequenceLength, TrackEvalNode* node,
                                      uint64_t inheritedMask);

// How deep the evaluation path may grow: nested sequences past it are not
// evaluated (nor drawn), so a sequence that shows itself ends there.
constexpr int32_t kSequenceMaxEvaluationDepth = 256;

// The track walk: every track of the list from `firstTrack` into the node list
// at *slot. `parent` is the parent node (null at the top), `owner` what holds
// the slot (the instance or the parent node) for the write barrier.
struct SequenceEvalContext {
    CLayerSequenceElement* element;
    CSequence* sequence;  // the sequence whose tracks are walked (nested ones too)
    CSequenceInstance* instance;
};
void Sequence_EvaluateTracks(const SequenceEvalContext& ctx, TrackEvalNode** slot, ZZObjectBase* owner,
                             TrackEvalNode* parent, float matrix[16], CSequenceBaseTrack* parentTrack,
                             CSequenceBaseTrack* firstTrack, float head, float previousHead, float direction,
                             bool force);

// The resource evaluators, after the node's matrix is composed.
void Sequence_EvaluateInstanceTrack(const SequenceEvalContext& ctx, TrackEvalNode* node, const float world[16],
                                    CSequenceBaseTrack* track, float head);
void Sequence_EvaluateParticleTrack(const SequenceEvalContext& ctx, TrackEvalNode* node, const float world[16],
                                    CSequenceBaseTrack* track, float head);
void Sequence_EvaluateAudioTrack(const SequenceEvalContext& ctx, TrackEvalNode* node, const float world[16],
                                 CSequenceBaseTrack* track, float head, float previousHead, float direction);
// An instance's angle and scales from a world matrix; a mirrored matrix
// flips y when its angle is the node's rotation, else turns and flips x.
void Sequence_DecomposeMatrix(const float W[16], float rotation, float* angle, float* sx, float* sy);
// Where in its sound an audio key starts (seconds): the head's place in the
// key (from its end backwards), over the sequence's frames a second.
double SequenceAudio_StartOffset(float head, float keyFrame, float keyLength, int32_t startDirection, float speedScale,
                                 const CSequence* sequence, double fps);
// Kinds 34 to 45 of the parameter evaluation: the audio track's bus and effects.
void Sequence_EvaluateAudioEffectParameter(CSequenceAudioEffectTrack* child, CSequenceBaseTrack* parentTrack,
                                           float head, float sequenceLength);

// Fits a local position into a nested time line of length `length` by its
// loop mode; the direction flips on a ping-pong's way back. Length 0 gives 0.
float Sequence_FitPosition(float position, float length, int32_t loopmode, float* direction);
// out = a x b (out may be a or b); quick for matrices that stay in the plane.
void Sequence_MultiplyMatrix(float out[16], const float a[16], const float b[16]);
// An integer part that never converts a non-finite or huge value.
int64_t Sequence_SafeTrunc(double v);
