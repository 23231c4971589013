// What the layer family's builtins share: the count test, the layer and
// element arguments of the target room, results that are references, and the
// removal every element _destroy builtin takes. Main thread only.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"
#include "runner/core/value.h"
#include "runner/room/layer.h"

class CRoom;

namespace layer_builtins {

using Args = RValue*;

// An exact count, else "<name>() - wrong number of arguments" raised.
bool CountIs(int argc, int want, const char* name);

void SetRef(RValue& result, int32_t type, int32_t index);
void SetBool(RValue& result, bool b);
void SetInt32(RValue& result, int32_t n);

// A layer argument of the room: a string names the first layer of that name
// (any case); anything else is read as a "layer" reference or id. Null for a
// null room or no such layer.
CLayer* LayerArg(CRoom* room, Args args, int32_t index);

// The element argument `index` of the target room when its whole kind word
// is `kind` (an element queued for removal matches none); null otherwise.
CLayerElement* ElementArg(Args args, int32_t index, int32_t kind);
template <class T>
T* ElementOf(Args args, int32_t index, int32_t kind) {
    return static_cast<T*>(ElementArg(args, index, kind));
}

// The first element of the layer's own list with that id, of any kind.
CLayerElement* FirstWithId(const CLayer* layer, int32_t id);
// The first element of the layer's own list whose name equals the text
// ignoring case, of any kind.
CLayerElement* FirstNamed(const CLayer* layer, const char* name);

// The removal all element _destroy builtins share: deferred to the end of the
// event stage in the current room, at once in any other target room.
void DestroyElement(Args args);

// The families registered in the layer order (layer_functions.cpp).
std::span<const BuiltinFunctionEntry> LayerBuiltins();
std::span<const BuiltinFunctionEntry> LayerElementBuiltins();
std::span<const BuiltinFunctionEntry> LayerSequenceBuiltins();

}  // namespace layer_builtins
