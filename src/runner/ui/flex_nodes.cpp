// The flex node table, records, script measure functions and the struct form.
#include "runner/ui/flex_nodes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/ui/flex_style.h"
#include "runner/ui/ui_layer.h"

using kv::uilayer::UILayerContainer;
using kv::uilayer::UILayerFlexPanel;

namespace {

FlexConfig g_config;
std::vector<FlexNode*> g_nodes;  // by id; null once deleted
// One element per id: the script measure function, undefined for none. The
// array's holder is kept by the object container.
RValue g_measures{};
bool g_measuresMade = false;
std::string g_lastError;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void MakeMeasures() {
    if (g_measuresMade) return;
    RValue_NewOwnedArray(&g_measures);
    ObjectContainer_Add(g_measures.arr->holder);
    g_measuresMade = true;
}

void StoreMeasure(int32_t id, const RValue* value) {
    MakeMeasures();
    Array_SetElement(&g_measures, value, nullptr, id);
}

bool IsStruct(const RValue* v) {
    return v && v->kind == KIND_OBJECT && v->obj && v->obj->objectKind != OBJECT_KIND_INSTANCE;
}

ZZObjectBase* NewPlainStruct(RValue* out) {
    ZZObjectBase* object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(object);
    RValue_InitObject(out, object);
    return object;
}

// ---- struct keys ----

enum class Key : int32_t {
    AlignContent, AlignItems, AlignSelf, AspectRatio, Display, Flex, FlexGrow, FlexShrink, FlexBasis,
    FlexDirection, FlexWrap, GapColumn, GapRow, Gap, JustifyContent, Direction,
    Margin0, Margin8 = Margin0 + 8, MarginInline,
    Padding0, Padding8 = Padding0 + 8,
    Border0, Border8 = Border0 + 8, BorderWidth,
    Position0, Position7 = Position0 + 7,
    PositionType, MinWidth, MaxWidth, MinHeight, MaxHeight, Width, Height,
    Name, Data, ClipContent, LayerElements, Nodes,
};

struct KeyName {
    const char* name;
    Key key;
};
const KeyName kKeys[] = {
    {"alignContent", Key::AlignContent}, {"alignItems", Key::AlignItems}, {"alignSelf", Key::AlignSelf},
    {"aspectRatio", Key::AspectRatio}, {"display", Key::Display}, {"flex", Key::Flex},
    {"flexGrow", Key::FlexGrow}, {"flexShrink", Key::FlexShrink}, {"flexBasis", Key::FlexBasis},
    {"flexDirection", Key::FlexDirection}, {"flexWrap", Key::FlexWrap}, {"gapColumn", Key::GapColumn},
    {"gapRow", Key::GapRow}, {"rowGap", Key::GapRow}, {"gap", Key::Gap},
    {"justifyContent", Key::JustifyContent}, {"direction", Key::Direction},
    {"marginLeft", Key(int(Key::Margin0) + 0)}, {"marginTop", Key(int(Key::Margin0) + 1)},
    {"marginRight", Key(int(Key::Margin0) + 2)}, {"marginBottom", Key(int(Key::Margin0) + 3)},
    {"marginStart", Key(int(Key::Margin0) + 4)}, {"marginEnd", Key(int(Key::Margin0) + 5)},
    {"marginHorizontal", Key(int(Key::Margin0) + 6)}, {"marginVertical", Key(int(Key::Margin0) + 7)},
    {"margin", Key::Margin8}, {"marginInline", Key::MarginInline},
    {"paddingLeft", Key(int(Key::Padding0) + 0)}, {"paddingTop", Key(int(Key::Padding0) + 1)},
    {"paddingRight", Key(int(Key::Padding0) + 2)}, {"paddingBottom", Key(int(Key::Padding0) + 3)},
    {"paddingStart", Key(int(Key::Padding0) + 4)}, {"paddingEnd", Key(int(Key::Padding0) + 5)},
    {"paddingHorizontal", Key(int(Key::Padding0) + 6)}, {"paddingVertical", Key(int(Key::Padding0) + 7)},
    {"padding", Key::Padding8},
    {"borderLeft", Key(int(Key::Border0) + 0)}, {"borderTop", Key(int(Key::Border0) + 1)},
    {"borderRight", Key(int(Key::Border0) + 2)}, {"borderBottom", Key(int(Key::Border0) + 3)},
    {"borderStart", Key(int(Key::Border0) + 4)}, {"borderEnd", Key(int(Key::Border0) + 5)},
    {"borderHorizontal", Key(int(Key::Border0) + 6)}, {"borderVertical", Key(int(Key::Border0) + 7)},
    {"border", Key::Border8}, {"borderWidth", Key::BorderWidth},
    {"left", Key(int(Key::Position0) + 0)}, {"top", Key(int(Key::Position0) + 1)},
    {"right", Key(int(Key::Position0) + 2)}, {"bottom", Key(int(Key::Position0) + 3)},
    {"start", Key(int(Key::Position0) + 4)}, {"end", Key(int(Key::Position0) + 5)},
    {"horizontal", Key(int(Key::Position0) + 6)}, {"vertical", Key::Position7},
    {"position", Key::PositionType}, {"positionType", Key::PositionType},
    {"minWidth", Key::MinWidth}, {"maxWidth", Key::MaxWidth}, {"minHeight", Key::MinHeight},
    {"maxHeight", Key::MaxHeight}, {"width", Key::Width}, {"height", Key::Height},
    {"name", Key::Name}, {"data", Key::Data}, {"clipContent", Key::ClipContent},
    {"layerElements", Key::LayerElements}, {"nodes", Key::Nodes},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
int32_t g_keyIds[kKeyCount];
bool g_keysRegistered = false;

void RegisterKeys() {
    if (g_keysRegistered) return;
    for (size_t k = 0; k < kKeyCount; ++k) g_keyIds[k] = Variable_FindOrAddId(kKeys[k].name);
    g_keysRegistered = true;
}

// The key a member's variable id names, or -1.
int32_t KeyOf(int32_t id) {
    for (size_t k = 0; k < kKeyCount; ++k)
        if (g_keyIds[k] == id) return int32_t(kKeys[k].key);
    return -1;
}

// ---- lengths ----

// A struct length: text "auto" (where allowed), "N%" or a number read as
// strtod reads it; anything else a number in points.
FlexLength LengthFromValue(const RValue* v, bool autoAllowed) {
    if (RValue_GetKind(v) == KIND_STRING) {
        const char* text = RValue_TextOrEmpty(v);
        if (autoAllowed && std::strncmp(text, "auto", 4) == 0) return FlexAutoLength();
        char* end = nullptr;
        const double n = std::strtod(text, &end);
        if (end && *end == '%') return FlexPercent(float(n));
        return FlexPoints(float(n));
    }
    return FlexPoints(float(RValue_ToReal(v)));
}

// Sets a length the struct gave; undefined stays a unit the property takes.
void SetLength(FlexNode* n, int32_t key, const RValue* v) {
    const Key k = Key(key);
    if (k >= Key::Margin0 && k <= Key::Margin8) {
        n->SetMargin(FlexEdge(key - int32_t(Key::Margin0)), LengthFromValue(v, false));
    } else if (k == Key::MarginInline) {
        const FlexLength l = LengthFromValue(v, false);
        n->SetMargin(FlexEdge::Left, l);
        n->SetMargin(FlexEdge::Right, l);
    } else if (k >= Key::Padding0 && k <= Key::Padding8) {
        n->SetPadding(FlexEdge(key - int32_t(Key::Padding0)), LengthFromValue(v, false));
    } else if (k >= Key::Position0 && k <= Key::Position7) {
        n->SetPosition(FlexEdge(key - int32_t(Key::Position0)), LengthFromValue(v, false));
    } else {
        switch (k) {
            case Key::FlexBasis: n->SetFlexBasis(LengthFromValue(v, true)); break;
            case Key::Width: n->SetWidth(LengthFromValue(v, true)); break;
            case Key::Height: n->SetHeight(LengthFromValue(v, true)); break;
            case Key::MinWidth: n->SetMinWidth(LengthFromValue(v, false)); break;
            case Key::MaxWidth: n->SetMaxWidth(LengthFromValue(v, false)); break;
            case Key::MinHeight: n->SetMinHeight(LengthFromValue(v, false)); break;
            case Key::MaxHeight: n->SetMaxHeight(LengthFromValue(v, false)); break;
            default: break;
        }
    }
}

// The text a value converts to (ZZGS's form).
const char* TextOf(const RValue* v) { return ZZGS(v, 0); }

void SetEnum(FlexNode* n, Key k, const RValue* v) {
    const char* text = TextOf(v);
    int32_t value = -1;
    switch (k) {
        case Key::AlignContent:
        case Key::AlignItems:
        case Key::AlignSelf: value = FlexEnum_FromName(kFlexAlignNames, text); break;
        case Key::Display: value = FlexEnum_FromName(kFlexDisplayNames, text); break;
        case Key::FlexDirection: value = FlexEnum_FromName(kFlexDirectionNames, text); break;
        case Key::FlexWrap: value = FlexEnum_FromName(kFlexWrapNames, text); break;
        case Key::JustifyContent: value = FlexEnum_FromName(kFlexJustifyNames, text); break;
        case Key::Direction: value = FlexEnum_FromName(kFlexLayoutDirectionNames, text); break;
        case Key::PositionType: value = FlexEnum_FromName(kFlexPositionTypeNames, text); break;
        default: break;
    }
    if (value < 0) return;  // an unknown name sets nothing
    switch (k) {
        case Key::AlignContent: n->SetAlignContent(FlexAlign(value)); break;
        case Key::AlignItems: n->SetAlignItems(FlexAlign(value)); break;
        case Key::AlignSelf: n->SetAlignSelf(FlexAlign(value)); break;
        case Key::Display: n->SetDisplay(FlexDisplay(value)); break;
        case Key::FlexDirection: n->SetFlexDirection(FlexDirection(value)); break;
        case Key::FlexWrap: n->SetFlexWrap(FlexWrap(value)); break;
        case Key::JustifyContent: n->SetJustifyContent(FlexJustify(value)); break;
        case Key::Direction: n->SetDirection(FlexLayoutDirection(value)); break;
        case Key::PositionType: n->SetPositionType(FlexPositionType(value)); break;
        default: break;
    }
}

void SetNumber(FlexNode* n, Key k, const RValue* v) {
    const float x = float(RValue_ToReal(v));
    if (k >= Key::Border0 && k <= Key::Border8) {
        n->SetBorder(FlexEdge(int32_t(k) - int32_t(Key::Border0)), x);
        return;
    }
    switch (k) {
        case Key::AspectRatio: n->SetAspectRatio(x); break;
        case Key::Flex: n->SetFlex(x); break;
        case Key::FlexGrow: n->SetFlexGrow(x); break;
        case Key::FlexShrink: n->SetFlexShrink(x); break;
        case Key::GapColumn: n->SetGap(FlexGutter::Column, x); break;
        case Key::GapRow: n->SetGap(FlexGutter::Row, x); break;
        case Key::Gap: n->SetGap(FlexGutter::All, x); break;
        case Key::BorderWidth: n->SetBorder(FlexEdge::All, x); break;
        default: break;
    }
}

bool IsEnumKey(Key k) {
    switch (k) {
        case Key::AlignContent:
        case Key::AlignItems:
        case Key::AlignSelf:
        case Key::Display:
        case Key::FlexDirection:
        case Key::FlexWrap:
        case Key::JustifyContent:
        case Key::Direction:
        case Key::PositionType: return true;
        default: return false;
    }
}
bool IsNumberKey(Key k) {
    switch (k) {
        case Key::AspectRatio:
        case Key::Flex:
        case Key::FlexGrow:
        case Key::FlexShrink:
        case Key::GapColumn:
        case Key::GapRow:
        case Key::Gap:
        case Key::BorderWidth: return true;
        default: return k >= Key::Border0 && k <= Key::Border8;
    }
}

// ---- the struct writer ----

void AddLength(ZZObjectBase* s, const char* name, FlexLength l) {
    if (std::isnan(l.value)) return;
    if (l.unit == FlexUnit::Percent) {
        RValue number;
        RValue_InitReal(&number, l.value);
        const std::string text = std::string(ZZGS(&number, 0)) + "%";
        s->AddStringByName(name, text.c_str());
        return;
    }
    s->AddRealByName(name, l.value);
}

void AddNumber(ZZObjectBase* s, const char* name, float x) {
    if (!std::isnan(x)) s->AddRealByName(name, x);
}

void AddEnum(ZZObjectBase* s, const char* name, const FlexEnumName* table, int32_t value, int32_t defaultValue) {
    if (value == defaultValue) return;
    const char* text = FlexEnum_Name(table, value);
    s->AddStringByName(name, text ? text : "");
}

// Edges in the writer's order: left, right, bottom, top, start, end,
// horizontal, vertical, all.
constexpr FlexEdge kWriteEdges[9] = {FlexEdge::Left,  FlexEdge::Right,      FlexEdge::Bottom,
                                     FlexEdge::Top,   FlexEdge::Start,      FlexEdge::End,
                                     FlexEdge::Horizontal, FlexEdge::Vertical, FlexEdge::All};

}  // namespace

// ---- the table ----

FlexConfig* FlexNode_Config() {
    KV_ASSERT(Thread_IsMain());
    return &g_config;
}

FlexNode* FlexNode_Create(UILayerContainer* container) {
    KV_ASSERT(Thread_IsMain());
    MakeMeasures();
    RegisterKeys();
    FlexNode* node = FlexNode::New(&g_config);
    auto* record = new FlexNodeRecord;
    record->id = int32_t(g_nodes.size());
    record->container = container;
    if (g_nodes.size() == g_nodes.capacity()) g_nodes.reserve(std::max<size_t>(10, g_nodes.capacity() * 3 / 2));
    g_nodes.push_back(node);
    RValue undefined{};
    undefined.kind = KIND_UNDEFINED;
    StoreMeasure(record->id, &undefined);
    node->SetContext(record);
    return node;
}

FlexNodeRecord* FlexNode_Record(const FlexNode* node) {
    KV_ASSERT(Thread_IsMain());
    return node ? static_cast<FlexNodeRecord*>(node->Context()) : nullptr;
}
int32_t FlexNode_GetId(const FlexNode* node) {
    KV_ASSERT(Thread_IsMain());
    const FlexNodeRecord* r = FlexNode_Record(node);
    return r ? r->id : -1;
}
UILayerContainer* FlexNode_GetContainer(const FlexNode* node) {
    KV_ASSERT(Thread_IsMain());
    const FlexNodeRecord* r = FlexNode_Record(node);
    return r ? r->container : nullptr;
}
FlexNode* FlexNode_FromId(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return id >= 0 && size_t(id) < g_nodes.size() ? g_nodes[size_t(id)] : nullptr;
}
int32_t FlexNode_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_nodes.size());
}
FlexNode* const* FlexNode_Table() {
    KV_ASSERT(Thread_IsMain());
    return g_nodes.data();
}

void FlexNode_Delete(FlexNode* node, bool recursive) {
    KV_ASSERT(Thread_IsMain());
    if (!node) return;
    if (recursive)
        while (node->ChildCount() > 0) FlexNode_Delete(node->Child(0), true);
    FlexNodeRecord* record = FlexNode_Record(node);
    node->SetContext(nullptr);
    FlexNode::Free(node);
    if (!record) return;
    RValue undefined{};
    undefined.kind = KIND_UNDEFINED;
    StoreMeasure(record->id, &undefined);
    g_nodes[size_t(record->id)] = nullptr;
    // A UI layer's own node goes with the layer, never the other way round.
    if (record->container && !record->container->IsLayer()) delete record->container;
    if (record->data) ObjectContainer_Remove(record->data);
    delete record;
}

void FlexNode_SetName(FlexNode* node, const char* text) {
    KV_ASSERT(Thread_IsMain());
    FlexNodeRecord* r = FlexNode_Record(node);
    if (!r) return;
    r->hasName = text != nullptr;
    r->name = text ? text : "";
    r->nameHash = text ? Variable_FindOrAddId(text) : 0;
}

void FlexNode_SetData(FlexNode* node, ZZObjectBase* data) {
    KV_ASSERT(Thread_IsMain());
    FlexNodeRecord* r = FlexNode_Record(node);
    if (!r || r->data == data) return;
    if (r->data) ObjectContainer_Remove(r->data);
    r->data = data;
    if (data) ObjectContainer_Add(data);
}

const RValue* FlexNode_ScriptMeasure(const FlexNode* node) {
    KV_ASSERT(Thread_IsMain());
    const FlexNodeRecord* r = FlexNode_Record(node);
    if (!r || !g_measuresMade) return nullptr;
    return RValue_ArrayElementPtr(&g_measures, r->id);
}

bool FlexNode_HasScriptMeasure(const FlexNode* node) {
    KV_ASSERT(Thread_IsMain());
    const RValue* v = FlexNode_ScriptMeasure(node);
    return v && RValue_GetKind(v) != KIND_UNDEFINED && RValue_GetKind(v) != KIND_UNSET;
}

bool FlexNode_SetScriptMeasure(FlexNode* node, const RValue* function) {
    KV_ASSERT(Thread_IsMain());
    FlexNodeRecord* r = FlexNode_Record(node);
    if (!r || node->ChildCount() > 0) return false;
    StoreMeasure(r->id, function);
    node->SetMeasureFunc(FlexNode_CallScriptMeasure);
    node->MarkDirty();
    return true;
}

FlexSize FlexNode_CallScriptMeasure(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                                    FlexMeasureMode heightMode) {
    KV_ASSERT(Thread_IsMain());
    FlexSize answer{width, height};
    const RValue* stored = FlexNode_ScriptMeasure(node);
    if (!stored || RValue_GetKind(stored) == KIND_UNDEFINED) return answer;
    // A copy: the script may replace the node's function while it runs.
    struct Held {
        RValue method{}, result{}, args[4]{};
        ~Held() {
            RValue_Release(&method);
            RValue_Release(&result);
        }
    } held;
    RValue_Copy(&held.method, stored);
    held.result.kind = KIND_UNDEFINED;
    RValue_InitReal(&held.args[0], width);
    RValue_InitReal(&held.args[1], double(int32_t(widthMode)));
    RValue_InitReal(&held.args[2], height);
    RValue_InitReal(&held.args[3], double(int32_t(heightMode)));
    ZZObjectBase* global = GC_GetGlobalObject();
    Method_CallBound(global, global, &held.result, &held.method, 4, held.args);
    if (IsStruct(&held.result)) {
        if (const RValue* w = held.result.obj->FindVarByName("width")) answer.width = float(RValue_ToReal(w));
        if (const RValue* h = held.result.obj->FindVarByName("height")) answer.height = float(RValue_ToReal(h));
    }
    return answer;
}

void FlexNode_MakeHandle(RValue* out, const FlexNode* node) {
    KV_ASSERT(Thread_IsMain());
    RValue_InitRef(out, REFTYPE_FLEXPANEL, FlexNode_GetId(node));
}

const std::string& FlexNode_LastError() {
    KV_ASSERT(Thread_IsMain());
    return g_lastError;
}

void FlexNode_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    // Roots first, each with its subtree; a UI layer's node is the layer's.
    for (size_t id = 0; id < g_nodes.size(); ++id) {
        FlexNode* n = g_nodes[id];
        if (!n || n->Parent()) continue;
        FlexNode_Delete(n, true);
    }
    g_nodes.clear();
    g_nodes.shrink_to_fit();
    if (g_measuresMade) ObjectContainer_Remove(g_measures.arr->holder);
    g_measures = RValue{};
    g_measuresMade = false;
    g_keysRegistered = false;
    g_lastError.clear();
    g_config.SetPointScaleFactor(1.0f);
}

void FlexNode_FreeConfig() {
    KV_ASSERT(Thread_IsMain());
    g_config.SetPointScaleFactor(1.0f);
}

// ---- the struct form ----

namespace {

bool ApplyStruct(FlexNode* node, const RValue* value, int32_t depth);

}  // namespace

bool FlexNode_ApplyStruct(FlexNode* node, const RValue* value) {
    KV_ASSERT(Thread_IsMain());
    return ApplyStruct(node, value, 0);
}

namespace {

bool ApplyStruct(FlexNode* node, const RValue* value, int32_t depth) {
    if (!IsStruct(value)) return true;
    // A struct may hold itself under "nodes": the nesting is bounded as the
    // layout bounds a tree.
    if (depth >= FlexNode::kMaxDepth) {
        Error_Raise("flexpanel struct nests deeper than %d levels", FlexNode::kMaxDepth);
        return false;
    }
    RegisterKeys();
    ZZObjectBase* s = value->obj;
    GC_PushRoot(s);
    struct Pop {
        ~Pop() { GC_PopRoots(1); }
    } pop;
    bool ok = true;
    bool clip = false;
    const RValue* layerElements = nullptr;
    const RValue* nodes = nullptr;
    for (int32_t i = 0; s->varMap && i < s->varMap->capacity; ++i) {
        const VarMapEntry e = s->varMap->entries[i];
        if (e.hash == 0) continue;
        const RValue* v = e.cell;
        const int32_t key = KeyOf(e.id);
        if (key < 0) {
            const char* name = Variable_GetName(e.id);
            g_lastError = std::string("unknown flexpanel style key ") + (name ? name : "");
            SystemConsole.Output("%s\n", g_lastError.c_str());
            ok = false;
            continue;
        }
        const Key k = Key(key);
        if (IsEnumKey(k)) SetEnum(node, k, v);
        else if (IsNumberKey(k)) SetNumber(node, k, v);
        else if (k == Key::Name) FlexNode_SetName(node, TextOf(v));
        else if (k == Key::Data) {
            if (!IsStruct(v)) {
                Error_Raise("flexpanel data must be a struct");
                return false;
            }
            FlexNode_SetData(node, v->obj);
        } else if (k == Key::ClipContent) clip = ZZGB(v, 0);
        else if (k == Key::LayerElements) layerElements = v;
        else if (k == Key::Nodes) nodes = v;
        else SetLength(node, key, v);
    }
    if (layerElements) {
        if (RValue_GetKind(layerElements) != KIND_ARRAY) {
            Error_Raise("'layerElements' property in flexpanel data must be an array");
            return false;
        }
        auto panel = std::make_unique<UILayerFlexPanel>(node, clip);
        kv::uilayer::UILayer_ReadElements(panel.get(), layerElements);
        FlexNodeRecord* r = FlexNode_Record(node);
        // A second panel for the node replaces the first (its elements go with it).
        if (r->container && !r->container->IsLayer()) delete r->container;
        r->container = panel.release();
    }
    if (nodes) {
        if (RValue_GetKind(nodes) != KIND_ARRAY) {
            Error_Raise("'nodes' property in flexpanel data must be an array");
            return false;
        }
        node->RemoveAllChildren();
        const int32_t n = RValue_ArrayLength(nodes);
        for (int32_t i = 0; i < n; ++i) {
            FlexNode* child = FlexNode_Create(nullptr);
            node->InsertChild(child, size_t(i));
            if (!ApplyStruct(child, RValue_ArrayElementPtr(nodes, i), depth + 1)) ok = false;
        }
    }
    return ok;
}

}  // namespace

void FlexNode_ToStruct(FlexNode* node, RValue* out) {
    KV_ASSERT(Thread_IsMain());
    ZZObjectBase* s = NewPlainStruct(out);
    GC_PushRoot(s);
    struct Pop {
        ~Pop() { GC_PopRoots(1); }
    } pop;
    const FlexNodeRecord* r = FlexNode_Record(node);
    if (r && r->hasName) s->AddStringByName("name", r->name.c_str());
    if (r && r->data) s->AddObjectByName("data", r->data);
    AddEnum(s, "alignContent", kFlexAlignNames, int32_t(node->GetAlignContent()), 1);
    AddEnum(s, "alignItems", kFlexAlignNames, int32_t(node->GetAlignItems()), 4);
    AddEnum(s, "alignSelf", kFlexAlignNames, int32_t(node->GetAlignSelf()), 0);
    AddNumber(s, "aspectRatio", node->GetAspectRatio());
    AddEnum(s, "display", kFlexDisplayNames, int32_t(node->GetDisplay()), 0);
    AddNumber(s, "flex", node->GetFlex());
    if (node->GetFlexGrow() != 0) s->AddRealByName("flexGrow", node->GetFlexGrow());
    if (node->GetFlexShrink() != 0) s->AddRealByName("flexShrink", node->GetFlexShrink());
    AddLength(s, "flexBasis", node->GetFlexBasis());
    AddEnum(s, "flexDirection", kFlexDirectionNames, int32_t(node->GetFlexDirection()), 0);
    AddEnum(s, "flexWrap", kFlexWrapNames, int32_t(node->GetFlexWrap()), 0);
    AddNumber(s, "gapColumn", node->GetGap(FlexGutter::Column));
    AddNumber(s, "gapRow", node->GetGap(FlexGutter::Row));
    AddNumber(s, "gap", node->GetGap(FlexGutter::All));
    AddEnum(s, "justifyContent", kFlexJustifyNames, int32_t(node->GetJustifyContent()), 0);
    AddEnum(s, "direction", kFlexLayoutDirectionNames, int32_t(node->GetDirection()), 0);
    static const char* const kMargins[9] = {"marginLeft",  "marginRight", "marginBottom",
                                            "marginTop",   "marginStart", "marginEnd",
                                            "marginHorizontal", "marginVertical", "margin"};
    static const char* const kPaddings[9] = {"paddingLeft",  "paddingRight", "paddingBottom",
                                             "paddingTop",   "paddingStart", "paddingEnd",
                                             "paddingHorizontal", "paddingVertical", "padding"};
    static const char* const kPositions[9] = {"left",  "right",      "bottom",   "top",     "start",
                                              "end",   "horizontal", "vertical", "position"};
    static const char* const kBorders[9] = {"borderLeft",  "borderRight", "borderBottom",
                                            "borderTop",   "borderStart", "borderEnd",
                                            "borderHorizontal", "borderVertical", "border"};
    for (int e = 0; e < 9; ++e) AddLength(s, kMargins[e], node->GetMargin(kWriteEdges[e]));
    for (int e = 0; e < 9; ++e) AddLength(s, kPaddings[e], node->GetPadding(kWriteEdges[e]));
    for (int e = 0; e < 9; ++e) AddLength(s, kPositions[e], node->GetPosition(kWriteEdges[e]));
    for (int e = 0; e < 9; ++e) AddNumber(s, kBorders[e], node->GetBorder(kWriteEdges[e]));
    AddEnum(s, "positionType", kFlexPositionTypeNames, int32_t(node->GetPositionType()), 1);
    AddLength(s, "minWidth", node->GetMinWidth());
    AddLength(s, "maxWidth", node->GetMaxWidth());
    AddLength(s, "minHeight", node->GetMinHeight());
    AddLength(s, "maxHeight", node->GetMaxHeight());
    AddLength(s, "width", node->GetWidth());
    AddLength(s, "height", node->GetHeight());
    if (node->ChildCount() > 0) {
        RValue array{};
        RValue_NewOwnedArray(&array);
        RValue* slot = s->AddRValueByName("nodes", &array);
        RValue_Release(&array);
        for (size_t c = 0; c < node->ChildCount(); ++c) {
            RValue child{};
            FlexNode_ToStruct(node->Child(c), &child);
            Array_SetElement(slot, &child, nullptr, int32_t(c));
            RValue_Release(&child);
        }
    }
    if (r && r->container) {
        RValue elements{};
        r->container->ElementsToArray(&elements);
        s->AddRValueByName("layerElements", &elements);
        RValue_Release(&elements);
        s->AddBoolByName("clipContent", r->container->ClipsContent());
    }
}

void FlexNode_ToStructById(int32_t id, RValue* out) {
    KV_ASSERT(Thread_IsMain());
    if (FlexNode* n = FlexNode_FromId(id)) FlexNode_ToStruct(n, out);
}
