// Drawing sequence elements for the room's layer walk.
#pragma once
#include <cstdint>

struct CLayer;
struct CLayerSequenceElement;

// Re-evaluates the element when a script changed it since the update, then
// draws its instance's tracks at the current head through the world matrix.
// Nothing for an element without an instance, nodes or sequence.
void SequenceElement_Draw(const CLayer* layer, CLayerSequenceElement* element);
// The frame a graphic track shows of a sprite without a sequence of its own
// at a position: truncated and wrapped into 0..frames-1.
int32_t SequenceGraphic_WrapFrame(float position, int32_t frames);
