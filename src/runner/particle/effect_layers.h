// Layer effects at run time: the FX structs of the rooms' effect layers, the
// hosts' step once a frame, their room hooks, the "layer_begin" and
// "layer_end" calls the room drawing makes around an effect layer, the filter
// pass itself, and the pool of temporary surfaces filters borrow.
//
// A filter works in one of two modes. Whole-target: at "layer_end" what the
// current target holds (the layer and everything below it) is drawn through
// the shader into a pooled surface, which then replaces the target's pixels.
// Single-layer: "layer_begin" points drawing at a cleared pooled surface, and
// "layer_end" composites that surface through the shader onto the target with
// premultiplied alpha. Filters act only in the main layer pass (Draw, subtype 0).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class CInstance;
class FilterHost;
struct CLayer;
struct CRoom;

// The instance effect constructors run with as self (made by Init).
ZZObjectBase* EffectsManager_InternalInstance();

// Game start: the internal instance, and an FX struct for every layer of every
// room definition that has an effect definition or a name starting with
// "effect_" or "filter_".
void EffectsManager_Init();
void EffectsManager_SetupLayer(CRoom* room, CLayer* layer);
// Game end: the layers let their FX structs go, the pool is emptied.
void EffectsManager_Shutdown();
bool EffectsManager_Initialised();
// Once a frame (room null: the current room): hosts of visible enabled effect
// layers step once each, the pool drops surfaces idle for two frames.
// Main thread only.
void EffectsManager_Step(CRoom* room);
int32_t EffectsManager_FrameCounter();
// The method `name` of every effect layer's host (room null: the current room).
void EffectsManager_CallRoomHook(const char* name, CRoom* room, bool visibleOnly);
// The host's method `name`, when it has one.
void EffectsManager_CallHook(ZZObjectBase* host, const char* name, int32_t argc, RValue* args);
// What the room drawing calls around an effect layer: the host's
// "layer_begin" (begin) or "layer_end", with the event context set to Draw
// of that subtype and the layer as the event's object.
void EffectsManager_LayerHook(CLayer* layer, bool begin, int32_t subtype);

void FilterHost_LayerBegin(FilterHost* host, int32_t layerId);
void FilterHost_LayerEnd(FilterHost* host, int32_t layerId);

// The pool of temporary surfaces (surface_rgba8unorm).
int32_t TempSurfacePool_Acquire(int32_t width, int32_t height);
void TempSurfacePool_Release(int32_t surfaceId);
int32_t TempSurfacePool_Count();
// Surfaces the pool has made since the program started (for the benchmark).
int64_t TempSurfacePool_Created();

// Where a filter reads the scissor of the view being drawn: true with the
// rectangle when the room's views are on; null (or false) leaves the scissor
// unchanged. The run installs the room's views.
void EffectsManager_SetScissorSource(bool (*source)(int32_t rect[4]));
