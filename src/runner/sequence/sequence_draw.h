// Drawing sequence elements for the room's layer walk.
#pragma once

struct CLayer;
struct CLayerSequenceElement;

// Re-evaluates the element when a script changed it since the update, then
// draws its instance's tracks at the current head through the world matrix.
// Nothing for an element without an instance, nodes or sequence.
void SequenceElement_Draw(const CLayer* layer, CLayerSequenceElement* element);
