// The flexpanel builtins: nodes, trees, layout and the 25 style properties.
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/io/json.h"
#include "runner/ui/flex_nodes.h"
#include "runner/ui/flex_style.h"
#include "runner/ui/ui_layer.h"

using kv::uilayer::UILayer;
using kv::uilayer::UILayerContainer;
using kv::uilayer::UILayerFlexPanel;

const FlexEnumName kFlexAlignNames[] = {
    {"auto", 0},          {"stretch", 4},      {"center", 2},       {"flex-start", 1}, {"flex-end", 3},
    {"space-between", 6}, {"space-around", 7}, {"space-evenly", 8}, {"initial", 4},    {nullptr, 0}};
const FlexEnumName kFlexWrapNames[] = {{"initial", 0}, {"no-wrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}, {nullptr, 0}};
const FlexEnumName kFlexDisplayNames[] = {{"flex", 0}, {"none", 1}, {nullptr, 0}};
const FlexEnumName kFlexDirectionNames[] = {
    {"row", 2}, {"row-reverse", 3}, {"column", 0}, {"column-reverse", 1}, {nullptr, 0}};
const FlexEnumName kFlexJustifyNames[] = {{"flex-start", 0},    {"flex-end", 2},     {"center", 1},
                                          {"space-between", 3}, {"space-around", 4}, {"space-evenly", 5},
                                          {nullptr, 0}};
const FlexEnumName kFlexLayoutDirectionNames[] = {{"ltr", 1}, {"rtl", 2}, {"inherit", 0}, {nullptr, 0}};
const FlexEnumName kFlexPositionTypeNames[] = {{"static", 0}, {"relative", 1}, {"absolute", 2}, {nullptr, 0}};

int32_t FlexEnum_FromName(const FlexEnumName* table, const char* name) {
    for (; name && table->name; ++table)
        if (std::strcmp(table->name, name) == 0) return table->value;
    return -1;
}
const char* FlexEnum_Name(const FlexEnumName* table, int32_t value) {
    for (; table->name; ++table)
        if (table->value == value) return table->name;
    return nullptr;
}

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A node argument: the reference reader's checks, then the node itself.
FlexNode* NodeArg(const RValue* args, int32_t index) {
    const int32_t id = ZZGRef(args, index, REFTYPE_FLEXPANEL, FlexNode_Count(), FlexNode_Table(), false, false);
    FlexNode* node = FlexNode_FromId(id);
    if (!node) Error_Raise("invalid flexpanel node at argument %d", index);
    return node;
}

void SetHandle(RValue& result, const FlexNode* node) {
    RValue_Release(&result);
    if (node) FlexNode_MakeHandle(&result, node);
    else result.kind = KIND_UNDEFINED, result.flags = 0, result.i64 = 0;
}

bool IsStructValue(const RValue* v) {
    return v->kind == KIND_OBJECT && v->obj && v->obj->objectKind != OBJECT_KIND_INSTANCE;
}

bool IsUndefined(const RValue* v) { return RValue_GetKind(v) == KIND_UNDEFINED || RValue_GetKind(v) == KIND_UNSET; }

// The UI layer a node belongs to: the last layer container met going up.
UILayer* LayerAbove(FlexNode* node) {
    UILayer* found = nullptr;
    for (FlexNode* n = node; n; n = n->Parent()) {
        UILayerContainer* c = FlexNode_GetContainer(n);
        if (c && c->IsLayer()) found = static_cast<UILayer*>(c);
    }
    return found;
}
UILayer* FirstLayerAbove(FlexNode* node) {
    for (FlexNode* n = node; n; n = n->Parent()) {
        UILayerContainer* c = FlexNode_GetContainer(n);
        if (c && c->IsLayer()) return static_cast<UILayer*>(c);
    }
    return nullptr;
}

// ---- nodes ----

// The JSON text of a node, parsed by json-c at most 128 levels deep.
bool ParseNodeJson(const char* text, RValue* out) {
    json_tokener* tok = json_tokener_new_ex(128);
    if (!tok) {
        Error_Raise("json parsing error - %s", "out of memory");
        return false;
    }
    json_object* tree = json_tokener_parse_ex(tok, text, int(std::strlen(text)) + 1);
    json_tokener_error error = json_tokener_get_error(tok);
    json_tokener_free(tok);
    if (error != json_tokener_success) {
        if (tree) json_object_put(tree);
        if (error == json_tokener_continue) error = json_tokener_error_parse_eof;
        Error_Raise("json parsing error - %s", json_tokener_error_desc(error));
        return false;
    }
    Json_ToValue(tree, out);
    json_object_put(tree);
    return true;
}

void F_CreateNode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    FlexNode* node = FlexNode_Create(nullptr);
    SetHandle(result, node);
    if (argc < 1 || IsUndefined(&args[0])) return;
    // A creation that fails leaves no node behind.
    struct Undo {
        FlexNode* node;
        RValue* result;
        ~Undo() {
            if (!node) return;
            FlexNode_Delete(node, true);
            SetHandle(*result, nullptr);
        }
    } undo{node, &result};
    bool applied;
    if (IsStructValue(&args[0])) {
        applied = FlexNode_ApplyStruct(node, &args[0]);
    } else {
        RValue parsed{};
        parsed.kind = KIND_UNDEFINED;
        if (!ParseNodeJson(ZZGS(args, 0), &parsed)) return;
        struct Release {
            RValue* v;
            ~Release() { RValue_Release(v); }
        } release{&parsed};
        if (parsed.kind == KIND_OBJECT && parsed.obj) GC_PushRoot(parsed.obj);
        struct Pop {
            bool pushed;
            ~Pop() {
                if (pushed) GC_PopRoots(1);
            }
        } pop{parsed.kind == KIND_OBJECT && parsed.obj};
        applied = FlexNode_ApplyStruct(node, &parsed);
    }
    if (!applied) {
        Error_Raise("%s", FlexNode_LastError().c_str());
        return;
    }
    undo.node = nullptr;
}

void F_DeleteNode(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t id = int32_t(uint32_t(ZZGRefIndex(args, 0, REFTYPE_FLEXPANEL, false)));
    const bool recursive = argc > 1 && ZZGB(args, 1);
    FlexNode* node = FlexNode_FromId(id);
    if (!node) {
        Error_Raise("Flexpanel node has already been deleted");
        return;
    }
    UILayerContainer* c = FlexNode_GetContainer(node);
    if (c && c->IsLayer()) {
        Error_Raise("The root node of a UI layer cannot be deleted");
        return;
    }
    FlexNode_Delete(node, recursive);
}

void F_InsertChild(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    FlexNode* child = NodeArg(args, 1);
    if (!child) return;
    const int32_t index = ZZGI32(args, 2);
    if (child->Parent()) {
        Error_Raise("cannot insert child that is already added to another flexpanel node");
        return;
    }
    const int32_t n = int32_t(node->ChildCount());
    if (index < 0 || index > n) {
        Error_Raise("cannot insert child at index %d, only %d children in this node", index, n);
        return;
    }
    if (const RValue* m = FlexNode_ScriptMeasure(node); m && Value_IsCallable(m)) {
        const FlexNodeRecord* r = FlexNode_Record(node);
        GameConsole.Output("flexpanel_node_insert_child :: removing measure function from node %s\n",
                           r && r->hasName ? r->name.c_str() : "");
    }
    node->SetMeasureFunc(nullptr);
    if (!node->InsertChild(child, size_t(index))) return;
    if (UILayerContainer* cc = FlexNode_GetContainer(child)) {
        int32_t d = 0;
        for (FlexNode* a = node; a && d == 0; a = a->Parent())
            if (UILayerContainer* ac = FlexNode_GetContainer(a)) d = ac->MaxElementOrder();
        if (d != 0) {
            int32_t m = 0;
            std::vector<FlexNode*> stack{child};
            while (!stack.empty()) {
                FlexNode* s = stack.back();
                stack.pop_back();
                if (UILayerContainer* sc = FlexNode_GetContainer(s)) m = std::max(m, sc->MaxElementOrder());
                for (size_t k = 0; k < s->ChildCount(); ++k) stack.push_back(s->Child(k));
            }
            cc->ShiftElementOrders(d - m - 1);
        }
    }
    UILayer* layer = LayerAbove(node);
    if (!layer) return;
    {
        std::vector<FlexNode*> stack{child};
        while (!stack.empty()) {
            FlexNode* s = stack.back();
            stack.pop_back();
            FlexNodeRecord* r = FlexNode_Record(s);
            if (r && !r->container) r->container = new UILayerFlexPanel(s, false);
            for (size_t k = 0; k < s->ChildCount(); ++k) stack.push_back(s->Child(k));
        }
    }
    if (UILayerContainer* nc = FlexNode_GetContainer(node)) nc->PrepareMeasure();
    if (UILayer* owner = FirstLayerAbove(child); owner && owner->roomLayer)
        FlexNode_GetContainer(child)->CreateRoomElements(owner->roomLayer, true);
    kv::uilayer::UILayer_LayoutInSpace(layer);
}

void F_RemoveChild(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    FlexNode* child = NodeArg(args, 1);
    if (!child) return;
    if (child->Parent() != node) {
        Error_Raise("flexpanel_node_remove_child() called with child which is not a direct child of root");
        return;
    }
    node->RemoveChild(child);
}

void F_RemoveAllChildren(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* node = NodeArg(args, 0)) node->RemoveAllChildren();
}

void F_GetNumChildren(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* node = NodeArg(args, 0)) Builtin_SetReal(result, double(node->ChildCount()));
}

// Depth first, the node itself first.
template <class Match>
FlexNode* Search(FlexNode* root, Match match) {
    std::vector<FlexNode*> stack{root};
    while (!stack.empty()) {
        FlexNode* n = stack.back();
        stack.pop_back();
        if (match(FlexNode_Record(n))) return n;
        for (size_t k = n->ChildCount(); k-- > 0;) stack.push_back(n->Child(k));
    }
    return nullptr;
}

FlexNode* SearchName(FlexNode* root, const char* name) {
    return Search(root, [&](const FlexNodeRecord* r) { return r && r->hasName && r->name == name; });
}

void F_GetChild(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    if (RValue_GetKind(&args[1]) == KIND_STRING) {
        SetHandle(result, SearchName(node, RValue_TextOrEmpty(&args[1])));
        return;
    }
    const int32_t index = ZZGI32(args, 1);
    SetHandle(result, index >= 0 && size_t(index) < node->ChildCount() ? node->Child(size_t(index)) : nullptr);
}

void F_GetChildHash(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    if (RValue_GetKind(&args[1]) == KIND_STRING) {
        SetHandle(result, SearchName(node, RValue_TextOrEmpty(&args[1])));
        return;
    }
    const int32_t hash = ZZGI32(args, 1);
    SetHandle(result, Search(node, [&](const FlexNodeRecord* r) { return r && r->nameHash == hash; }));
}

void F_GetStruct(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    RValue s{};
    FlexNode_ToStruct(node, &s);
    RValue_Release(&result);
    result = s;
}

void F_GetParent(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* node = NodeArg(args, 0)) SetHandle(result, node->Parent());
}

void F_GetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    const FlexNodeRecord* r = FlexNode_Record(node);
    if (r && r->hasName) RValue_SetStringCopy(&result, r->name.c_str());
    else Builtin_SetUndefined(result);
}

void F_SetName(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    FlexNode_SetName(node, ZZGS(args, 1));
}

void F_GetData(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    FlexNodeRecord* r = FlexNode_Record(node);
    if (!r->data) {
        ZZObjectBase* data = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        Struct_InitObjectPrototype(data);
        FlexNode_SetData(node, data);
    }
    RValue_Release(&result);
    RValue_InitObject(&result, r->data);
}

void F_SetData(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    if (IsStructValue(&args[1])) FlexNode_SetData(node, args[1].obj);
}

void F_GetMeasureFunction(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    const RValue* m = FlexNode_ScriptMeasure(node);
    RValue_Release(&result);
    if (m) RValue_Copy(&result, m);
    else result.kind = KIND_UNDEFINED;
}

void F_SetMeasureFunction(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    // A function id is kept as the method it names, so the layout can call it.
    RValue* method = node->ChildCount() == 0 && Value_IsCallable(&args[1]) ? ZZGMethod(args, 1, self, other) : nullptr;
    if (!method || !FlexNode_SetScriptMeasure(node, method))
        Error_Raise("Unable to set measure function on flexpanel node");
}

float SizeArg(const RValue* args, int32_t index) {
    return IsUndefined(&args[index]) ? kNaN : float(ZZGR(args, index));
}

bool DirectionArg(const RValue* args, int32_t index, const char* builtin, FlexLayoutDirection* out) {
    const int32_t d = ZZGI32(args, index);
    if (d < 0 || d > 2) {
        Error_Raise("%s() - invalid direction parameter value", builtin);
        return false;
    }
    *out = FlexLayoutDirection(d);
    return true;
}

void F_CalculateLayout(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    const float w = SizeArg(args, 1), h = SizeArg(args, 2);
    FlexLayoutDirection d;
    if (!DirectionArg(args, 3, "flexpanel_calculate_layout", &d)) return;
    node->CalculateLayout(w, h, d);
}

// Right and bottom are the engine's distances from the parent's right and
// bottom edges with the ancestors' left and top sums added, as left and top.
void F_LayoutGetPosition(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    FlexNode* node = NodeArg(args, 0);
    if (!node) return;
    if (std::isnan(node->LayoutWidth()))
        if (UILayer* layer = FirstLayerAbove(node)) kv::uilayer::UILayer_LayoutInSpace(layer);
    const bool relative = argc < 2 || IsUndefined(&args[1]) || ZZGB(args, 1);
    double sumLeft = 0, sumTop = 0;
    if (!relative)
        for (FlexNode* p = node->Parent(); p; p = p->Parent()) sumLeft += p->LayoutLeft(), sumTop += p->LayoutTop();
    RValue out{};
    ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(s);
    RValue_InitObject(&out, s);
    RValue_Release(&result);
    result = out;
    s->AddRealByName("left", node->LayoutLeft() + sumLeft);
    s->AddRealByName("top", node->LayoutTop() + sumTop);
    s->AddRealByName("width", node->LayoutWidth());
    s->AddRealByName("height", node->LayoutHeight());
    s->AddRealByName("bottom", node->LayoutBottom() + sumTop);
    s->AddRealByName("right", node->LayoutRight() + sumLeft);
    s->AddBoolByName("hadOverflow", node->LayoutHadOverflow());
    s->AddRealByName("direction", double(int32_t(node->LayoutDirection())));
    s->AddRealByName("paddingLeft", node->LayoutPadding(FlexEdge::Left));
    s->AddRealByName("paddingRight", node->LayoutPadding(FlexEdge::Right));
    s->AddRealByName("paddingTop", node->LayoutPadding(FlexEdge::Top));
    s->AddRealByName("paddingBottom", node->LayoutPadding(FlexEdge::Bottom));
    s->AddRealByName("marginLeft", node->LayoutMargin(FlexEdge::Left));
    s->AddRealByName("marginRight", node->LayoutMargin(FlexEdge::Right));
    s->AddRealByName("marginTop", node->LayoutMargin(FlexEdge::Top));
    s->AddRealByName("marginBottom", node->LayoutMargin(FlexEdge::Bottom));
}

void F_SetRoundingScale(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float scale = ZZGF(args, 0);
    if (!std::isfinite(scale) || scale < 0) {
        Error_Raise("rounding scale factor must be a finite non-negative number");
        return;
    }
    FlexNode_Config()->SetPointScaleFactor(scale);
}

void F_GetRoundingScale(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, FlexNode_Config()->PointScaleFactor());
}

// ---- styles ----

void LengthResult(RValue& result, FlexLength l) {
    ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(s);
    RValue_Release(&result);
    RValue_InitObject(&result, s);
    s->AddRealByName("value", l.value);
    s->AddRealByName("unit", double(int32_t(l.unit)));
}

template <auto Get>
void F_GetNumber(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* n = NodeArg(args, 0)) Builtin_SetReal(result, double((n->*Get)()));
}
template <auto Get>
void F_GetEnum(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* n = NodeArg(args, 0)) Builtin_SetReal(result, double(int32_t((n->*Get)())));
}
template <auto Get>
void F_GetLength(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* n = NodeArg(args, 0)) LengthResult(result, (n->*Get)());
}
template <auto Get>
void F_GetEdgeLength(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* n = NodeArg(args, 0);
    if (!n) return;
    LengthResult(result, (n->*Get)(FlexEdge(ZZGI32(args, 1))));
}
void F_GetGap(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* n = NodeArg(args, 0)) Builtin_SetReal(result, n->GetGap(FlexGutter(ZZGI32(args, 1))));
}
void F_GetBorder(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* n = NodeArg(args, 0)) Builtin_SetReal(result, n->GetBorder(FlexEdge(ZZGI32(args, 1))));
}

// Enumerated and plain-number setters: the engine refuses values outside
// their enumerations.
template <class E, auto Set>
void F_SetEnum(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* n = NodeArg(args, 0)) (n->*Set)(E(ZZGI32(args, 1)));
}
template <auto Set>
void F_SetNumber(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* n = NodeArg(args, 0)) (n->*Set)(ZZGF(args, 1));
}

void F_SetDisplay(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* n = NodeArg(args, 0);
    if (!n) return;
    const int32_t value = ZZGI32(args, 1);
    if (!n->SetDisplay(FlexDisplay(value))) return;
    if (UILayerContainer* c = FlexNode_GetContainer(n)) c->SetVisible(value != 1);
}

void F_SetGap(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* n = NodeArg(args, 0)) n->SetGap(FlexGutter(ZZGI32(args, 1)), ZZGF(args, 2));
}
void F_SetBorder(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (FlexNode* n = NodeArg(args, 0)) n->SetBorder(FlexEdge(ZZGI32(args, 1)), ZZGF(args, 2));
}

// width, height: 1 points, 2 percent, anything else auto.
template <auto Set>
void F_SetSize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* n = NodeArg(args, 0);
    if (!n) return;
    const float value = ZZGF(args, 1);
    const int32_t unit = ZZGI32(args, 2);
    (n->*Set)(unit == 1 ? FlexPoints(value) : unit == 2 ? FlexPercent(value) : FlexAutoLength());
}

void F_SetFlexBasis(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* n = NodeArg(args, 0);
    if (!n) return;
    const int32_t unit = ZZGI32(args, 2);
    if (unit == 3) n->SetFlexBasis(FlexAutoLength());
    else if (unit == 1) n->SetFlexBasis(FlexPoints(ZZGF(args, 1)));
    else if (unit == 2) n->SetFlexBasis(FlexPercent(ZZGF(args, 1)));
}

// The size limits. Unit undefined (the value) or 0 makes the limit
// undefined; min width keeps 0 as every other limit does, so that one unit
// means one thing across the four.
enum class LimitOrder { UnitFirst, ValueFirst };
template <auto Set, LimitOrder Order>
void F_SetLimit(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* n = NodeArg(args, 0);
    if (!n) return;
    float value = 0;
    if (Order == LimitOrder::ValueFirst) value = ZZGF(args, 1);
    if (IsUndefined(&args[2])) {
        (n->*Set)(FlexUndefinedLength());
        return;
    }
    if (Order == LimitOrder::UnitFirst) value = ZZGF(args, 1);
    const int32_t unit = ZZGI32(args, 2);
    if (unit == 0) (n->*Set)(FlexUndefinedLength());
    else if (unit == 1) (n->*Set)(FlexPoints(value));
    else if (unit == 2) (n->*Set)(FlexPercent(value));
}

void F_SetPosition(RValue&, CInstance*, CInstance*, int, RValue* args) {
    FlexNode* n = NodeArg(args, 0);
    if (!n) return;
    const FlexEdge edge = FlexEdge(ZZGI32(args, 1));
    if (IsUndefined(&args[3])) {
        n->SetPosition(edge, FlexUndefinedLength());
        return;
    }
    const int32_t unit = ZZGI32(args, 3);
    if (unit == 1) n->SetPosition(edge, FlexPoints(ZZGF(args, 2)));
    else if (unit == 2) n->SetPosition(edge, FlexPercent(ZZGF(args, 2)));
    else if (unit == 0) n->SetPosition(edge, FlexUndefinedLength());
}

// Margin and padding: (edge, value, [unit]) with the unit 1 when left out.
template <bool kMargin>
void F_SetSpacing(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    FlexNode* n = NodeArg(args, 0);
    if (!n) return;
    const char* name = kMargin ? "flexpanel_node_style_set_margin" : "flexpanel_node_style_set_padding";
    const int32_t edge = ZZGI32(args, 1);
    const float value = ZZGF(args, 2);
    const int32_t unit = argc > 3 ? ZZGI32(args, 3) : 1;
    if (edge < 0 || edge > 8) {
        Error_Raise("%s() - invalid edge parameter value", name);
        return;
    }
    FlexLength l;
    if (unit == 1) l = FlexPoints(value);
    else if (unit == 2) l = FlexPercent(value);
    else if (unit == 3 && kMargin) l = FlexAutoLength();
    else {
        Error_Raise("%s() - invalid unit parameter value", name);
        return;
    }
    if (kMargin) n->SetMargin(FlexEdge(edge), l);
    else n->SetPadding(FlexEdge(edge), l);
}

const BuiltinFunctionEntry kFlexPanelBuiltins[] = {
    {"flexpanel_create_node", F_CreateNode, -1},
    {"flexpanel_delete_node", F_DeleteNode, -1},
    {"flexpanel_node_insert_child", F_InsertChild, 3},
    {"flexpanel_node_remove_child", F_RemoveChild, 2},
    {"flexpanel_node_remove_all_children", F_RemoveAllChildren, 1},
    {"flexpanel_node_get_num_children", F_GetNumChildren, 1},
    {"flexpanel_node_get_child", F_GetChild, 2},
    {"flexpanel_node_get_child_hash", F_GetChildHash, 2},
    {"flexpanel_node_get_struct", F_GetStruct, 1},
    {"flexpanel_node_get_parent", F_GetParent, 1},
    {"flexpanel_node_get_name", F_GetName, 1},
    {"flexpanel_node_set_name", F_SetName, 2},
    {"flexpanel_node_get_data", F_GetData, 1},
    {"flexpanel_node_set_data", F_SetData, 2},
    {"flexpanel_node_get_measure_function", F_GetMeasureFunction, 1},
    {"flexpanel_node_set_measure_function", F_SetMeasureFunction, 2},
    {"flexpanel_calculate_layout", F_CalculateLayout, 4},
    {"flexpanel_node_layout_get_position", F_LayoutGetPosition, -1},
    {"flexpanel_set_rounding_scale", F_SetRoundingScale, 1},
    {"flexpanel_get_rounding_scale", F_GetRoundingScale, 0},
    // getters
    {"flexpanel_node_style_get_align_content", F_GetEnum<&FlexNode::GetAlignContent>, 1},
    {"flexpanel_node_style_get_align_items", F_GetEnum<&FlexNode::GetAlignItems>, 1},
    {"flexpanel_node_style_get_align_self", F_GetEnum<&FlexNode::GetAlignSelf>, 1},
    {"flexpanel_node_style_get_aspect_ratio", F_GetNumber<&FlexNode::GetAspectRatio>, 1},
    {"flexpanel_node_style_get_display", F_GetEnum<&FlexNode::GetDisplay>, 1},
    {"flexpanel_node_style_get_flex", F_GetNumber<&FlexNode::GetFlex>, 1},
    {"flexpanel_node_style_get_flex_grow", F_GetNumber<&FlexNode::GetFlexGrow>, 1},
    {"flexpanel_node_style_get_flex_shrink", F_GetNumber<&FlexNode::GetFlexShrink>, 1},
    {"flexpanel_node_style_get_flex_basis", F_GetLength<&FlexNode::GetFlexBasis>, 1},
    {"flexpanel_node_style_get_flex_direction", F_GetEnum<&FlexNode::GetFlexDirection>, 1},
    {"flexpanel_node_style_get_flex_wrap", F_GetEnum<&FlexNode::GetFlexWrap>, 1},
    {"flexpanel_node_style_get_gap", F_GetGap, 2},
    {"flexpanel_node_style_get_position", F_GetEdgeLength<&FlexNode::GetPosition>, 2},
    {"flexpanel_node_style_get_justify_content", F_GetEnum<&FlexNode::GetJustifyContent>, 1},
    {"flexpanel_node_style_get_direction", F_GetEnum<&FlexNode::GetDirection>, 1},
    {"flexpanel_node_style_get_margin", F_GetEdgeLength<&FlexNode::GetMargin>, 2},
    {"flexpanel_node_style_get_padding", F_GetEdgeLength<&FlexNode::GetPadding>, 2},
    {"flexpanel_node_style_get_border", F_GetBorder, 2},
    {"flexpanel_node_style_get_position_type", F_GetEnum<&FlexNode::GetPositionType>, 1},
    {"flexpanel_node_style_get_min_width", F_GetLength<&FlexNode::GetMinWidth>, 1},
    {"flexpanel_node_style_get_max_width", F_GetLength<&FlexNode::GetMaxWidth>, 1},
    {"flexpanel_node_style_get_min_height", F_GetLength<&FlexNode::GetMinHeight>, 1},
    {"flexpanel_node_style_get_max_height", F_GetLength<&FlexNode::GetMaxHeight>, 1},
    {"flexpanel_node_style_get_width", F_GetLength<&FlexNode::GetWidth>, 1},
    {"flexpanel_node_style_get_height", F_GetLength<&FlexNode::GetHeight>, 1},
    // setters
    {"flexpanel_node_style_set_align_content", F_SetEnum<FlexAlign, &FlexNode::SetAlignContent>, 2},
    {"flexpanel_node_style_set_align_items", F_SetEnum<FlexAlign, &FlexNode::SetAlignItems>, 2},
    {"flexpanel_node_style_set_align_self", F_SetEnum<FlexAlign, &FlexNode::SetAlignSelf>, 2},
    {"flexpanel_node_style_set_aspect_ratio", F_SetNumber<&FlexNode::SetAspectRatio>, 2},
    {"flexpanel_node_style_set_display", F_SetDisplay, 2},
    {"flexpanel_node_style_set_flex", F_SetNumber<&FlexNode::SetFlex>, 2},
    {"flexpanel_node_style_set_flex_grow", F_SetNumber<&FlexNode::SetFlexGrow>, 2},
    {"flexpanel_node_style_set_flex_shrink", F_SetNumber<&FlexNode::SetFlexShrink>, 2},
    {"flexpanel_node_style_set_flex_basis", F_SetFlexBasis, 3},
    {"flexpanel_node_style_set_flex_direction", F_SetEnum<FlexDirection, &FlexNode::SetFlexDirection>, 2},
    {"flexpanel_node_style_set_flex_wrap", F_SetEnum<FlexWrap, &FlexNode::SetFlexWrap>, 2},
    {"flexpanel_node_style_set_gap", F_SetGap, 3},
    {"flexpanel_node_style_set_position", F_SetPosition, 4},
    {"flexpanel_node_style_set_justify_content", F_SetEnum<FlexJustify, &FlexNode::SetJustifyContent>, 2},
    {"flexpanel_node_style_set_direction", F_SetEnum<FlexLayoutDirection, &FlexNode::SetDirection>, 2},
    {"flexpanel_node_style_set_margin", F_SetSpacing<true>, 3},
    {"flexpanel_node_style_set_padding", F_SetSpacing<false>, 3},
    {"flexpanel_node_style_set_border", F_SetBorder, 3},
    {"flexpanel_node_style_set_position_type", F_SetEnum<FlexPositionType, &FlexNode::SetPositionType>, 2},
    {"flexpanel_node_style_set_min_width", F_SetLimit<&FlexNode::SetMinWidth, LimitOrder::UnitFirst>, 3},
    {"flexpanel_node_style_set_max_width", F_SetLimit<&FlexNode::SetMaxWidth, LimitOrder::UnitFirst>, 3},
    {"flexpanel_node_style_set_min_height", F_SetLimit<&FlexNode::SetMinHeight, LimitOrder::UnitFirst>, 3},
    {"flexpanel_node_style_set_max_height", F_SetLimit<&FlexNode::SetMaxHeight, LimitOrder::ValueFirst>, 3},
    {"flexpanel_node_style_set_width", F_SetSize<&FlexNode::SetWidth>, 3},
    {"flexpanel_node_style_set_height", F_SetSize<&FlexNode::SetHeight>, 3},
};
static_assert(sizeof kFlexPanelBuiltins / sizeof kFlexPanelBuiltins[0] == 70);

}  // namespace

void FlexPanelFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    for (const BuiltinFunctionEntry& e : kFlexPanelBuiltins) Function_Add(e.name, e.function, e.argCount, 1);
}
