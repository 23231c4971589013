// Drawing the current room: the frame's draw (the pre-draw event, each view
// into the application surface, the post-draw event, the surface into the
// window, then GUI space), the walk over the room's layers and their
// elements, and the draw-kind event passes over the instances on them.
// Main thread only.
#pragma once
#include <cstdint>

struct CLayer;
struct CLayerBackgroundElement;
struct RValue;

// Layer masks: room layers (and UI layers drawn in view space), and UI layers
// drawn in GUI space.
constexpr int32_t kLayerMask_View = 3;
constexpr int32_t kLayerMask_Gui = 4;

// The whole frame's drawing.
void DrawRoom();
// One view: begin-draw, the layers, end-draw. `rect` is the area it shows.
void DrawTheRoom(const float rect[4], float viewWidth, float viewHeight);

// Draws the current room's visible layers whose space is in the mask, largest
// depth first, with their elements.
void Room_DrawLayers(int32_t mask);
// A draw-kind event for the instances on the layers of the mask, in layer order.
void Layers_PerformDrawEvent(const float rect[4], int32_t type, int32_t subtype, int32_t mask);
// The pre-draw event on every visible layer; with `clear` the window is
// cleared with the window colour just before the first instance that gets
// the event. True when that clear happened.
bool Layers_PerformPreDrawEvent(const float rect[4], int32_t type, int32_t subtype, bool clear);
// A layer's begin or end script: a method, or a script index run on the
// shared layer-script instance (-1 runs nothing), with the layer's id as the
// event object and (type, subtype) as the event.
void Layer_RunScript(int32_t layerId, const RValue* script, int32_t type, int32_t subtype);

void BackgroundElement_Draw(const float rect[4], const CLayer* layer, const CLayerBackgroundElement* element);
