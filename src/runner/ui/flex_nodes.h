// Flex nodes as scripts and the UI layers hold them: a layout node of the
// flexbox engine with a record (name, data struct, name hash, id, owning UI
// container), kept in one table by id. Ids start at 0, only grow and are never
// reused, so the handle of a deleted node (a "flexpanel" reference whose
// index is the id) fails the reference check from then on.
//
// Every node is made with one shared configuration whose point scale is the
// rounding scale scripts set. A node's script measure function lives in a
// script array kept by the collector's object container.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/flex/flex_node.h"

class ZZObjectBase;
namespace kv::uilayer {
class UILayerContainer;
}

struct FlexNodeRecord {
    std::string name;
    bool hasName = false;
    ZZObjectBase* data = nullptr;  // kept reachable by the object container
    int32_t nameHash = 0;          // the name's variable id, 0 without a name
    int32_t id = -1;
    // The UI layer or flex panel the node carries; a flex panel is the
    // record's own (deleting the node deletes it), a UI layer is not.
    kv::uilayer::UILayerContainer* container = nullptr;
};

FlexConfig* FlexNode_Config();
// A node with the default style, the next id and the container as owner.
FlexNode* FlexNode_Create(kv::uilayer::UILayerContainer* container);
// Frees the node (recursive: its subtree first) with its record, its flex
// panel and its hold on its data struct and measure function; children left
// alive become roots.
void FlexNode_Delete(FlexNode* node, bool recursive);
FlexNodeRecord* FlexNode_Record(const FlexNode* node);
int32_t FlexNode_GetId(const FlexNode* node);
kv::uilayer::UILayerContainer* FlexNode_GetContainer(const FlexNode* node);
// Null when no live node has the id.
FlexNode* FlexNode_FromId(int32_t id);
// The next id to hand out (one past the last made).
int32_t FlexNode_Count();
// The nodes by id (FlexNode_Count of them), null where deleted.
FlexNode* const* FlexNode_Table();
// Null clears the name.
void FlexNode_SetName(FlexNode* node, const char* text);
void FlexNode_SetData(FlexNode* node, ZZObjectBase* data);
bool FlexNode_HasScriptMeasure(const FlexNode* node);
// The stored measure value (undefined when none).
const RValue* FlexNode_ScriptMeasure(const FlexNode* node);
// Stores a copy of a callable value as the node's measure function and lets
// the script size the node; false (nothing changed) for a node with children.
bool FlexNode_SetScriptMeasure(FlexNode* node, const RValue* function);
// The engine's measure callback for a node with a script measure function:
// calls it with (width, widthMode, height, heightMode) and takes "width" and
// "height" of the struct it answers. A script error unwinds through here.
FlexSize FlexNode_CallScriptMeasure(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                                    FlexMeasureMode heightMode);
// The handle scripts get for a node.
void FlexNode_MakeHandle(RValue* out, const FlexNode* node);
// Applies a struct's style, name, data, elements and children to the node;
// false when a key was not recognised (the message is then the last error).
// Not a struct: nothing applied, true.
bool FlexNode_ApplyStruct(FlexNode* node, const RValue* value);
// The struct form of the node and its subtree (out holds nothing before).
void FlexNode_ToStruct(FlexNode* node, RValue* out);
// The struct form of the node with that id; out is left as it is when none.
void FlexNode_ToStructById(int32_t id, RValue* out);
const std::string& FlexNode_LastError();
// Back to an empty table and rounding scale 1: every node is freed. For a
// new run in the same process (tests).
void FlexNode_FreeAll();
// The rounding scale back to its default at shutdown.
void FlexNode_FreeConfig();

// Registers the 70 flexpanel builtins in their fixed order.
void FlexPanelFunctions_Register();
