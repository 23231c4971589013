// The UI layer tree: containers, elements, the style they write into their
// nodes, the elements' struct form and the UILR chunk reader.
#include "runner/ui/ui_layer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/code_runner.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/data/wad.h"
#include "runner/draw/font.h"
#include "runner/gfx/camera.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sequence/sequence.h"
#include "runner/sprite/sprite.h"
#include "runner/ui/flex_nodes.h"
#include "runner/ui/ui_elements.h"
#include "runner/world/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"

namespace kv::uilayer {

namespace {

const char* const kOriginNames[10] = {"TopLeft",    "TopCentre",    "TopRight",    "MiddleLeft",   "MiddleCentre",
                                      "MiddleRight", "BottomLeft", "BottomCentre", "BottomRight", "Custom"};

// A length through its unit's setter; units a field does not take change nothing.
template <class Points, class Percent, class Auto>
void ApplyLength(const LengthValue& l, Points points, Percent percent, Auto autoSet) {
    switch (l.unit) {
        case 1: points(l.value); break;
        case 2: percent(l.value); break;
        case 3: autoSet(); break;
        default: break;
    }
}
auto kNothing = [] {};

}  // namespace

const char* Origin_Name(int32_t anchor) {
    KV_ASSERT(Thread_IsMain());
    return anchor >= 0 && anchor <= 9 ? kOriginNames[anchor] : nullptr;
}
int32_t Origin_FromName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; name && i < 10; ++i)
        if (std::strcmp(kOriginNames[i], name) == 0) return i;
    return -1;
}

int32_t UILayer_KindOfSpace(int32_t space) {
    KV_ASSERT(Thread_IsMain());
    if (space == 1) return LAYER_SPACE_UI;
    if (space == 2) return LAYER_SPACE_UI_FIXED;
    return LAYER_SPACE_ROOM;
}

// ---- style ----

void ContainerFlexProperties::Apply(FlexNode* n) const {
    // The data file's numbers are trusted no more than a script's: the engine
    // refuses one outside its enumeration and the field keeps its default.
    n->SetAlignItems(FlexAlign(alignItems));
    n->SetFlexDirection(FlexDirection(flexDirection));
    n->SetFlexWrap(FlexWrap(flexWrap));
    n->SetAlignContent(FlexAlign(alignContent));
    n->SetGap(FlexGutter::Row, rowGap);
    n->SetGap(FlexGutter::Column, columnGap);
    constexpr FlexEdge kEdges[4] = {FlexEdge::Left, FlexEdge::Right, FlexEdge::Top, FlexEdge::Bottom};
    for (int e = 0; e < 4; ++e)
        ApplyLength(
            padding[e], [&](float v) { n->SetPadding(kEdges[e], FlexPoints(v)); },
            [&](float v) { n->SetPadding(kEdges[e], FlexPercent(v)); }, kNothing);
    n->SetJustifyContent(FlexJustify(justifyContent));
    n->SetDirection(FlexLayoutDirection(direction));
}

void UILayerFlexPanel::ApplyStyle() const {
    FlexNode* n = node;
    using Setter = bool (FlexNode::*)(FlexLength);
    const Setter sizes[6] = {&FlexNode::SetWidth,    &FlexNode::SetHeight,   &FlexNode::SetMinWidth,
                             &FlexNode::SetMinHeight, &FlexNode::SetMaxWidth, &FlexNode::SetMaxHeight};
    for (int k = 0; k < 6; ++k) {
        const Setter set = sizes[k];
        const bool hasAuto = k < 2;
        ApplyLength(
            lengths[k], [&](float v) { (n->*set)(FlexPoints(v)); }, [&](float v) { (n->*set)(FlexPercent(v)); },
            [&] {
                if (hasAuto) (n->*set)(FlexAutoLength());
            });
    }
    constexpr FlexEdge kEdges[4] = {FlexEdge::Left, FlexEdge::Right, FlexEdge::Top, FlexEdge::Bottom};
    for (int e = 0; e < 4; ++e)
        ApplyLength(
            lengths[6 + e], [&](float v) { n->SetPosition(kEdges[e], FlexPoints(v)); },
            [&](float v) { n->SetPosition(kEdges[e], FlexPercent(v)); }, kNothing);
    n->SetPositionType(FlexPositionType(positionType));
    n->SetAlignSelf(FlexAlign(alignSelf));
    for (int e = 0; e < 4; ++e)
        ApplyLength(
            lengths[10 + e], [&](float v) { n->SetMargin(kEdges[e], FlexPoints(v)); },
            [&](float v) { n->SetMargin(kEdges[e], FlexPercent(v)); },
            [&] { n->SetMargin(kEdges[e], FlexAutoLength()); });
    n->SetFlexGrow(flexGrow);
    n->SetFlexShrink(flexShrink);
}

// ---- containers ----

UILayerElement::~UILayerElement() {
    if (roomElementId != -1)
        if (CRoom* room = Room_Current()) LayerManager_RemoveElementById(room, roomElementId, false, true, true);
}

UILayerContainer::UILayerContainer(UILayerContainer* parent) {
    node = FlexNode_Create(this);
    if (parent) parent->node->InsertChild(node, parent->node->ChildCount());
}

UILayerContainer::UILayerContainer(FlexNode* n) : node(n) {}

UILayerContainer::~UILayerContainer() = default;

void UILayerContainer::CreateRoomElements(CLayer* layer, bool runEvents) {
    for (size_t k = 0; k < node->ChildCount(); ++k)
        if (UILayerContainer* c = FlexNode_GetContainer(node->Child(k))) c->CreateRoomElements(layer, runEvents);
    // An instance's events may change the tree: walk by index.
    for (size_t k = 0; k < elements.size(); ++k) elements[k]->CreateRoomElement(layer, runEvents);
}

void UILayerContainer::SetVisible(bool visible) {
    const bool effective = visible && node->GetDisplay() != FlexDisplay::None;
    for (size_t k = 0; k < node->ChildCount(); ++k)
        if (UILayerContainer* c = FlexNode_GetContainer(node->Child(k))) c->SetVisible(effective);
    CRoom* room = Room_Current();
    if (!room) return;
    for (auto& e : elements) {
        if (e->roomElementId == -1) continue;
        CLayerElement* re = LayerManager_GetElementById(room, e->roomElementId);
        if (!re) continue;
        if (re->Kind() == LAYER_ELEMENT_INSTANCE) {
            if (CInstance* i = static_cast<CLayerInstanceElement*>(re)->instance) {
                if (effective) i->flags |= INSTANCE_FLAG_VISIBLE;
                else i->flags &= ~uint32_t(INSTANCE_FLAG_VISIBLE);
            }
        } else {
            re->enabled = effective;
        }
    }
}

int32_t UILayerContainer::MaxElementOrder() const {
    int32_t m = 0;
    for (const auto& e : elements) m = std::max(m, e->elementOrder);
    return m;
}

void UILayerContainer::ShiftElementOrders(int32_t delta) {
    for (auto& e : elements) e->elementOrder += delta;
}

void UILayerContainer::ElementsToArray(RValue* out) const {
    RValue_NewOwnedArray(out);
    GC_PushRoot(out->arr->holder);
    struct Pop {
        ~Pop() { GC_PopRoots(1); }
    } pop;
    for (size_t k = 0; k < elements.size(); ++k) {
        RValue s{};
        elements[k]->ToStruct(&s);
        Array_SetElement(out, &s, nullptr, int32_t(k));
        RValue_Release(&s);
    }
}

UILayer::~UILayer() = default;

// ---- elements from structs ----

namespace {

bool IsStructValue(const RValue* v) {
    return v && v->kind == KIND_OBJECT && v->obj && v->obj->objectKind != OBJECT_KIND_INSTANCE;
}

bool ObjectExists(int32_t index) { return Object_FindByIndex(index) != nullptr; }

void CopyMembers(ZZObjectBase* to, ZZObjectBase* from) {
    for (int32_t i = 0; from->varMap && i < from->varMap->capacity; ++i) {
        const VarMapEntry e = from->varMap->entries[i];
        if (e.hash != 0 && e.cell) to->AddRValue(e.id, e.cell);
    }
}

// Reads the members of one "layerElements" entry, noting each key asked for.
class EntryReader {
public:
    explicit EntryReader(ZZObjectBase* entry) : entry_(entry) {}

    const RValue* Find(const char* key) {
        known_.push_back(Variable_FindOrAddId(key));
        return entry_->FindVarByName(key);
    }
    void Know(const char* key) { known_.push_back(Variable_FindOrAddId(key)); }
    const RValue* Required(const char* key) {
        const RValue* v = Find(key);
        if (!v) Error_Raise("Required key '%s' missing in flexpanel struct", key);
        return v;
    }
    int32_t Int(const char* key, int32_t fallback) {
        const RValue* v = Find(key);
        return v ? ZZGI32(v, 0) : fallback;
    }
    float Real(const char* key, float fallback) {
        const RValue* v = Find(key);
        return v ? float(ZZGR(v, 0)) : fallback;
    }
    bool Bool(const char* key, bool fallback) {
        const RValue* v = Find(key);
        return v ? ZZGB(v, 0) : fallback;
    }
    // An asset reference checked against its table; -1 when refused (raised).
    int32_t Asset(const char* key, int32_t type, int32_t count) {
        const RValue* v = Required(key);
        if (!v) return -1;
        const int32_t index = ZZGRef(v, 0, type, count, nullptr, false, false);
        return index;
    }
    void ReadFlex(FlexElementProperties* f) {
        f->visible = Bool("flexVisible", true);
        if (const RValue* a = Find("flexAnchor")) {
            const char* name = ZZGS(a, 0);
            const int32_t anchor = Origin_FromName(name);
            if (anchor < 0) {
                Error_Raise("Invalid enum constant '%s' in flexpanel struct", name);
                return;
            }
            f->anchor = anchor;
        }
        f->stretchWidth = Bool("flexStretchWidth", false);
        f->stretchHeight = Bool("flexStretchHeight", false);
        f->tileHorizontal = Bool("flexTileHorizontal", false);
        f->tileVertical = Bool("flexTileVertical", false);
        f->keepAspect = Bool("flexStretchKeepAspect", false);
    }
    // Every member no key named raises.
    void CheckUnknown() {
        for (int32_t i = 0; entry_->varMap && i < entry_->varMap->capacity; ++i) {
            const VarMapEntry e = entry_->varMap->entries[i];
            if (e.hash == 0) continue;
            if (std::find(known_.begin(), known_.end(), e.id) != known_.end()) continue;
            const char* name = Variable_GetName(e.id);
            Error_Raise("Unknown property '%s' in flexpanel element data", name ? name : "");
            return;
        }
    }

private:
    ZZObjectBase* entry_;
    std::vector<int32_t> known_;
};

std::unique_ptr<UILayerElement> ReadEntry(const RValue* value) {
    if (!IsStructValue(value)) {
        // Each entry describes one element: anything else is refused.
        Error_Raise("flexpanel element data must be a struct");
        return nullptr;
    }
    EntryReader r(value->obj);
    const RValue* typeValue = r.Required("type");
    if (!typeValue) return nullptr;
    const char* type = RValue_GetKind(typeValue) == KIND_STRING ? RValue_TextOrEmpty(typeValue) : ZZGS(typeValue, 0);
    std::unique_ptr<UILayerElement> made;
    if (std::strcmp(type, "Instance") == 0) {
        auto e = std::make_unique<UILayerInstance>();
        e->elementOrder = r.Int("elementOrder", 0);
        const RValue* o = r.Required("instanceObjectIndex");
        if (!o) return nullptr;
        e->objectIndex = ZZGRefChecked(o, 0, REFTYPE_OBJECT, ObjectExists,
                                       false, false);
        if (e->objectIndex < 0) return nullptr;
        if (const RValue* vars = r.Find("instanceVariables"); vars && IsStructValue(vars)) {
            ZZObjectBase* copy = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
            Struct_InitObjectPrototype(copy);
            ObjectContainer_Add(copy);
            e->variables = copy;
            CopyMembers(copy, vars->obj);
        }
        e->xOffset = r.Real("instanceOffsetX", 0);
        e->yOffset = r.Real("instanceOffsetY", 0);
        e->xScale = r.Real("instanceScaleX", 1);
        e->yScale = r.Real("instanceScaleY", 1);
        e->imageSpeed = r.Real("instanceImageSpeed", 1);
        e->imageIndex = r.Real("instanceImageIndex", 1);
        e->colour = uint32_t(r.Int("instanceColour", 0));
        e->angle = r.Real("instanceAngle", 0);
        r.Know("instanceId");
        r.Know("elementId");
        r.ReadFlex(&e->flex);
        made = std::move(e);
    } else if (std::strcmp(type, "Sequence") == 0 || std::strcmp(type, "Sprite") == 0) {
        const bool sprite = type[1] == 'p';
        const char* p = sprite ? "sprite" : "sequence";
        auto key = [&](const char* suffix) { return std::string(p) + suffix; };
        std::unique_ptr<UILayerGraphic> e;
        if (sprite) e = std::make_unique<UILayerSpriteGraphic>();
        else e = std::make_unique<UILayerSequenceGraphic>();
        e->elementOrder = r.Int("elementOrder", 0);
        e->asset = sprite ? r.Asset("spriteIndex", REFTYPE_SPRITE, Sprite_Count())
                          : r.Asset("sequenceIndex", REFTYPE_SEQUENCE, SequenceManager::Count());
        if (e->asset < 0) return nullptr;
        e->xOffset = r.Real(key("OffsetX").c_str(), 0);
        e->yOffset = r.Real(key("OffsetY").c_str(), 0);
        e->xScale = r.Real(key("ScaleX").c_str(), 1);
        e->yScale = r.Real(key("ScaleY").c_str(), 1);
        e->colour = uint32_t(r.Int(key("Colour").c_str(), 0));
        e->speed = r.Real(key("ImageSpeed").c_str(), 1);
        e->speedType = r.Int(key("SpeedType").c_str(), 0);
        e->head = r.Real(sprite ? "spriteImageIndex" : "sequenceHeadPosition", 0);
        e->angle = r.Real(key("Angle").c_str(), 0);
        r.Know("elementId");
        r.ReadFlex(&e->flex);
        made = std::move(e);
    } else if (std::strcmp(type, "Text") == 0) {
        auto e = std::make_unique<UILayerTextItem>();
        e->elementOrder = r.Int("elementOrder", 0);
        const RValue* f = r.Required("textFontIndex");
        if (!f) return nullptr;
        e->font = ZZGRefChecked(f, 0, REFTYPE_FONT, Font_Exists, false, false);
        if (e->font < 0) return nullptr;
        e->xOffset = r.Real("textOffsetX", 0);
        e->yOffset = r.Real("textOffsetY", 0);
        e->xScale = r.Real("textScaleX", 1);
        e->yScale = r.Real("textScaleY", 1);
        e->angle = r.Real("textAngle", 0);
        e->colour = uint32_t(r.Int("textColour", 0));
        e->originX = r.Real("textOriginX", 0);
        e->originY = r.Real("textOriginY", 0);
        e->textOrigin = r.Int("textOrigin", 0);
        const RValue* t = r.Required("textText");
        if (!t) return nullptr;
        e->text = ZZGS(t, 0);
        e->alignment = r.Int("textAlignment", 0);
        e->charSpacing = r.Real("textCharacterSpacing", 0);
        e->lineSpacing = r.Real("textLineSpacing", 0);
        e->paragraphSpacing = r.Real("textParagraphSpacing", 0);
        e->frameWidth = r.Real("textFrameWidth", 0);
        e->frameHeight = r.Real("textFrameHeight", 0);
        e->wrap = r.Bool("textWrap", false);
        e->wrapMode = r.Int("textWrapMode", 0) != 0;
        r.Know("elementId");
        r.ReadFlex(&e->flex);
        made = std::move(e);
    } else {
        Error_Raise("Unknown layer element type '%s' in flexpanel element data", type);
        return nullptr;
    }
    r.CheckUnknown();
    return made;
}

}  // namespace

void UILayer_ReadElements(UILayerContainer* container, const RValue* array) {
    KV_ASSERT(Thread_IsMain());
    const int32_t n = RValue_ArrayLength(array);
    for (int32_t i = 0; i < n; ++i) {
        std::unique_ptr<UILayerElement> e = ReadEntry(RValue_ArrayElementPtr(array, i));
        if (!e) {
            // Errors did not throw (suppressed): the panel is still refused.
            Error_Raise("flexpanel element %d could not be read", i);
            return;
        }
        container->elements.push_back(std::move(e));
    }
}

// ---- elements as structs ----

namespace {

ZZObjectBase* NewEntry(RValue* out, const char* type) {
    ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(s);
    RValue_InitObject(out, s);
    s->AddStringByName("type", type);
    return s;
}

void AddFlex(ZZObjectBase* s, const FlexElementProperties& f) {
    s->AddBoolByName("flexVisible", f.visible);
    const char* anchor = Origin_Name(f.anchor);
    if (!anchor) {
        Error_Raise("Unrecognised constant value");
        return;
    }
    s->AddStringByName("flexAnchor", anchor);
    s->AddBoolByName("flexStretchWidth", f.stretchWidth);
    s->AddBoolByName("flexStretchHeight", f.stretchHeight);
    s->AddBoolByName("flexTileHorizontal", f.tileHorizontal);
    s->AddBoolByName("flexTileVertical", f.tileVertical);
    s->AddBoolByName("flexStretchKeepAspect", f.keepAspect);
}

// Keeps the struct rooted while its members are made.
struct Rooted {
    explicit Rooted(ZZObjectBase* s) { GC_PushRoot(s); }
    ~Rooted() { GC_PopRoots(1); }
};

}  // namespace

void UILayerInstance::ToStruct(RValue* out) const {
    ZZObjectBase* s = NewEntry(out, "Instance");
    Rooted root(s);
    AddFlex(s, flex);
    s->AddRealByName("elementOrder", elementOrder);
    s->AddReferenceByName("instanceObjectIndex", RefValue_Make(REFTYPE_OBJECT, objectIndex));
    ZZObjectBase* vars = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(vars);
    s->AddObjectByName("instanceVariables", vars);
    if (variables) {
        CopyMembers(vars, variables);
    } else if (CCode* code = preCreationCode >= 0 ? CCode_GetByIndex(preCreationCode) : nullptr) {
        RValue result;
        RValue_InitUnset(&result);
        Code_ExecuteChecked(vars, vars, code, &result, 0);
        RValue_Release(&result);
    }
    s->AddRealByName("instanceOffsetX", xOffset);
    s->AddRealByName("instanceOffsetY", yOffset);
    s->AddRealByName("instanceScaleX", xScale);
    s->AddRealByName("instanceScaleY", yScale);
    s->AddRealByName("instanceImageSpeed", imageSpeed);
    s->AddRealByName("instanceImageIndex", imageIndex);
    s->AddRealByName("instanceColour", double(int32_t(colour)));
    s->AddRealByName("instanceAngle", angle);
    s->AddReferenceByName("instanceId", RefValue_Make(REFTYPE_INSTANCE, createdId));
    s->AddRealByName("elementId", roomElementId);
}

namespace {

void AddGraphicKeys(ZZObjectBase* s, const UILayerGraphic& g, bool sprite) {
    const char* p = sprite ? "sprite" : "sequence";
    auto key = [&](const char* suffix) { return std::string(p) + suffix; };
    s->AddRealByName("elementOrder", g.elementOrder);
    s->AddReferenceByName(key("Index").c_str(), RefValue_Make(sprite ? REFTYPE_SPRITE : REFTYPE_SEQUENCE, g.asset));
    s->AddRealByName(key("OffsetX").c_str(), g.xOffset);
    s->AddRealByName(key("OffsetY").c_str(), g.yOffset);
    s->AddRealByName(key("ScaleX").c_str(), g.xScale);
    s->AddRealByName(key("ScaleY").c_str(), g.yScale);
    s->AddRealByName(key("Colour").c_str(), double(int32_t(g.colour)));
    s->AddRealByName(key("ImageSpeed").c_str(), g.speed);
    s->AddRealByName(key("SpeedType").c_str(), g.speedType);
    s->AddRealByName(sprite ? "spriteImageIndex" : "sequenceHeadPosition", g.head);
    s->AddRealByName(key("Angle").c_str(), g.angle);
}

}  // namespace

void UILayerSequenceGraphic::ToStruct(RValue* out) const {
    ZZObjectBase* s = NewEntry(out, "Sequence");
    Rooted root(s);
    s->AddRealByName("elementId", roomElementId);
    AddFlex(s, flex);
    AddGraphicKeys(s, *this, false);
}

void UILayerSpriteGraphic::ToStruct(RValue* out) const {
    ZZObjectBase* s = NewEntry(out, "Sprite");
    Rooted root(s);
    AddFlex(s, flex);
    AddGraphicKeys(s, *this, true);
    s->AddRealByName("elementId", roomElementId);
}

void UILayerTextItem::ToStruct(RValue* out) const {
    ZZObjectBase* s = NewEntry(out, "Text");
    Rooted root(s);
    s->AddRealByName("elementId", roomElementId);
    s->AddRealByName("elementOrder", elementOrder);
    AddFlex(s, flex);
    s->AddReferenceByName("textFontIndex", RefValue_Make(REFTYPE_FONT, font));
    s->AddRealByName("textOffsetX", xOffset);
    s->AddRealByName("textOffsetY", yOffset);
    s->AddRealByName("textScaleX", xScale);
    s->AddRealByName("textScaleY", yScale);
    s->AddRealByName("textAngle", angle);
    s->AddRealByName("textColour", double(int32_t(colour)));
    s->AddRealByName("textOriginX", originX);
    s->AddRealByName("textOriginY", originY);
    s->AddRealByName("textOrigin", textOrigin);
    s->AddStringByName("textText", text.c_str());
    s->AddRealByName("textAlignment", alignment);
    s->AddRealByName("textCharacterSpacing", charSpacing);
    s->AddRealByName("textLineSpacing", lineSpacing);
    s->AddRealByName("textParagraphSpacing", paragraphSpacing);
    s->AddRealByName("textFrameWidth", frameWidth);
    s->AddRealByName("textFrameHeight", frameHeight);
    s->AddBoolByName("textWrap", wrap);
    s->AddBoolByName("textWrapMode", wrapMode);
}

// ---- the UILR chunk ----

namespace {

// Offsets are from the start of the file image; every read is checked
// against the chunk.
class ChunkReader {
public:
    ChunkReader(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize)
        : image_(image), imageSize_(imageSize) {
        start_ = uint32_t(payload - image);
        end_ = start_ + length;
    }
    std::string error;

    bool Fits(uint32_t offset, uint32_t size) {
        if (offset >= start_ && offset <= end_ && size <= end_ - offset) return true;
        Fail("UILR: a record at offset %u (%u bytes) lies outside the chunk", offset, size);
        return false;
    }
    uint32_t U32(uint32_t offset) const { return Wad_Get32(image_ + offset); }
    int32_t I32(uint32_t offset) const { return int32_t(U32(offset)); }
    float F32(uint32_t offset) const { return std::bit_cast<float>(U32(offset)); }
    // A NUL-terminated string of the data file (names and texts live in its
    // string area), or null (failed) when none ends inside the file.
    const char* String(uint32_t offset) {
        const void* nul = offset < imageSize_ ? std::memchr(image_ + offset, 0, imageSize_ - offset) : nullptr;
        if (!nul) {
            Fail("UILR: the string at offset %u has no end inside the data file", offset);
            return nullptr;
        }
        return reinterpret_cast<const char*>(image_ + offset);
    }
    uint32_t Start() const { return start_; }

    template <class... A>
    void Fail(const char* format, A... a) {
        if (!error.empty()) return;
        char text[160];
        std::snprintf(text, sizeof text, format, a...);
        error = text;
    }

private:
    const uint8_t* image_;
    uint32_t imageSize_;
    uint32_t start_ = 0, end_ = 0;
};

constexpr int kMaxDepth = 64;

// The code-table positions of the instance nodes' code, by node offset: a
// rebuild after a restart reads the same chunk and registers nothing again.
std::unordered_map<uint32_t, std::pair<int32_t, int32_t>> g_codePositions;

struct Builder {
    ChunkReader& in;
    int32_t order = 10;
    std::vector<uint32_t> path;  // the container offsets from the root down

    // A style number outside what its field takes is damage: refused here,
    // where the load can say so, not raised by the engine later.
    bool InRange(int32_t value, int32_t last, const char* what, uint32_t offset) {
        if (value >= 0 && value <= last) return true;
        in.Fail("UILR: the %s %d at offset %u is out of range (0 to %d)", what, value, offset, last);
        return false;
    }
    bool LengthsInRange(const LengthValue* l, int n, uint32_t offset) {
        for (int k = 0; k < n; ++k)
            if (!InRange(l[k].unit, 3, "length unit", offset)) return false;
        return true;
    }

    bool Properties(uint32_t offset, ContainerFlexProperties* p) {
        if (!in.Fits(offset, 64)) return false;
        p->alignItems = in.I32(offset);
        p->flexDirection = in.I32(offset + 4);
        p->flexWrap = in.I32(offset + 8);
        p->alignContent = in.I32(offset + 12);
        p->rowGap = in.F32(offset + 16);
        p->columnGap = in.F32(offset + 20);
        for (int e = 0; e < 4; ++e) p->padding[e] = {in.F32(offset + 24 + 8 * e), in.I32(offset + 28 + 8 * e)};
        p->justifyContent = in.I32(offset + 56);
        p->direction = in.I32(offset + 60);
        return InRange(p->alignItems, 8, "align items", offset) && InRange(p->flexDirection, 3, "flex direction", offset) &&
               InRange(p->flexWrap, 2, "flex wrap", offset) && InRange(p->alignContent, 8, "align content", offset) &&
               LengthsInRange(p->padding, 4, offset) && InRange(p->justifyContent, 5, "justify content", offset) &&
               InRange(p->direction, 2, "direction", offset);
    }

    void Flex(uint32_t offset, FlexElementProperties* f) {
        f->visible = in.U32(offset) != 0;
        f->anchor = in.I32(offset + 4);
        f->stretchWidth = in.U32(offset + 8) != 0;
        f->stretchHeight = in.U32(offset + 12) != 0;
        f->tileHorizontal = in.U32(offset + 16) != 0;
        f->tileVertical = in.U32(offset + 20) != 0;
        f->keepAspect = in.U32(offset + 24) != 0;
    }

    const char* OptionalString(uint32_t offset) { return offset ? in.String(offset) : nullptr; }

    // The children of a container node at offset (its header already checked).
    bool Children(UILayerContainer* c, uint32_t offset) {
        const uint32_t n = in.U32(offset + 8);
        if (n > (0xFFFFFFFFu - 12) / 4) {
            in.Fail("UILR: the node at offset %u has %u children, more than lie inside the chunk", offset, n);
            return false;
        }
        if (!in.Fits(offset + 12, n * 4)) return false;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t child = in.U32(offset + 12 + 4 * k);
            if (child == 0) continue;
            if (!Child(c, child)) return false;
        }
        return true;
    }

    bool Child(UILayerContainer* c, uint32_t offset) {
        if (!in.Fits(offset, 4)) return false;
        const uint32_t type = in.U32(offset);
        switch (type) {
            case 1: return Panel(c, offset);
            case 3: return Instance(c, offset);
            case 4:
            case 5: return Graphic(c, offset, type == 5);
            case 6: return Text(c, offset);
            default:
                // A UI layer below the root, or a kind no element has: the
                // tree is damaged and is refused whole.
                SystemConsole.Output("Unexpected node type %d in UILR chunk\n", int32_t(type));
                in.Fail("UILR: the node at offset %u has the unexpected type %u", offset, type);
                return false;
        }
    }

    bool Panel(UILayerContainer* parent, uint32_t offset) {
        if (int(path.size()) >= kMaxDepth) {
            in.Fail("UILR: panels nest deeper than %d levels", kMaxDepth);
            return false;
        }
        if (std::find(path.begin(), path.end(), offset) != path.end()) {
            in.Fail("UILR: the panel at offset %u contains itself", offset);
            return false;
        }
        if (!in.Fits(offset, 12)) return false;
        const uint32_t props = in.U32(offset + 4);
        if (!in.Fits(props, 200)) return false;
        const char* name = OptionalString(in.U32(props));
        if (in.U32(props) && !name) return false;
        auto* panel = new UILayerFlexPanel(parent);  // owned by its node from here
        ContainerFlexProperties cp;
        if (!Properties(props + 136, &cp)) return false;
        cp.Apply(panel->node);
        if (name) FlexNode_SetName(panel->node, name);
        for (int k = 0; k < 10; ++k) panel->lengths[k] = {in.F32(props + 4 + 8 * k), in.I32(props + 8 + 8 * k)};
        panel->clipContent = in.U32(props + 84) != 0;
        panel->positionType = in.I32(props + 88);
        panel->alignSelf = in.I32(props + 92);
        for (int k = 0; k < 4; ++k) panel->lengths[10 + k] = {in.F32(props + 96 + 8 * k), in.I32(props + 100 + 8 * k)};
        panel->flexGrow = in.F32(props + 128);
        panel->flexShrink = in.F32(props + 132);
        if (!LengthsInRange(panel->lengths, 14, props) || !InRange(panel->positionType, 2, "position type", props) ||
            !InRange(panel->alignSelf, 8, "align self", props))
            return false;
        panel->ApplyStyle();
        path.push_back(offset);
        const bool ok = Children(panel, offset);
        path.pop_back();
        return ok;
    }

    void Add(UILayerContainer* c, std::unique_ptr<UILayerElement> e) {
        e->elementOrder = order;
        order += 10;
        c->elements.push_back(std::move(e));
    }

    bool Instance(UILayerContainer* c, uint32_t offset) {
        if (!in.Fits(offset, 88)) return false;
        auto e = std::make_unique<UILayerInstance>();
        e->xOffset = float(in.I32(offset + 12));
        e->yOffset = float(in.I32(offset + 16));
        e->objectIndex = in.I32(offset + 20);
        e->instanceId = in.I32(offset + 24);
        auto [known, added] = g_codePositions.try_emplace(offset);
        if (added) known->second = {CCode_Register(in.I32(offset + 28), 0), CCode_Register(in.I32(offset + 56), 0)};
        e->creationCode = known->second.first;
        e->xScale = in.F32(offset + 32);
        e->yScale = in.F32(offset + 36);
        e->imageSpeed = in.F32(offset + 40);
        e->imageIndex = float(in.I32(offset + 44));
        e->colour = in.U32(offset + 48);
        e->angle = in.F32(offset + 52);
        e->preCreationCode = known->second.second;
        Flex(offset + 60, &e->flex);
        e->chunkOffset = offset;
        Add(c, std::move(e));
        return true;
    }

    bool Graphic(UILayerContainer* c, uint32_t offset, bool sprite) {
        if (!in.Fits(offset, 84)) return false;
        std::unique_ptr<UILayerGraphic> e;
        if (sprite) e = std::make_unique<UILayerSpriteGraphic>();
        else e = std::make_unique<UILayerSequenceGraphic>();
        const uint32_t nameOffset = in.U32(offset + 12);
        e->name = OptionalString(nameOffset);
        if (nameOffset && !e->name) return false;
        e->asset = in.I32(offset + 16);
        e->xOffset = float(in.I32(offset + 20));
        e->yOffset = float(in.I32(offset + 24));
        e->xScale = in.F32(offset + 28);
        e->yScale = in.F32(offset + 32);
        e->colour = in.U32(offset + 36);
        e->speed = in.F32(offset + 40);
        e->speedType = in.I32(offset + 44);
        e->head = in.F32(offset + 48);
        e->angle = in.F32(offset + 52);
        Flex(offset + 56, &e->flex);
        Add(c, std::move(e));
        return true;
    }

    bool Text(UILayerContainer* c, uint32_t offset) {
        if (!in.Fits(offset, 120)) return false;
        auto e = std::make_unique<UILayerTextItem>();
        const uint32_t nameOffset = in.U32(offset + 12);
        e->name = OptionalString(nameOffset);
        if (nameOffset && !e->name) return false;
        e->xOffset = float(in.I32(offset + 16));
        e->yOffset = float(in.I32(offset + 20));
        e->font = in.I32(offset + 24);
        e->xScale = in.F32(offset + 28);
        e->yScale = in.F32(offset + 32);
        e->angle = in.F32(offset + 36);
        e->colour = in.U32(offset + 40);
        e->originX = in.F32(offset + 44);
        e->originY = in.F32(offset + 48);
        const uint32_t textOffset = in.U32(offset + 52);
        if (textOffset) {
            const char* text = in.String(textOffset);
            if (!text) return false;
            e->text = text;
        }
        e->alignment = in.I32(offset + 56);
        e->charSpacing = in.F32(offset + 60);
        e->lineSpacing = in.F32(offset + 64);
        e->paragraphSpacing = in.F32(offset + 68);
        e->frameWidth = in.F32(offset + 72);
        e->frameHeight = in.F32(offset + 76);
        e->wrap = in.U32(offset + 80) != 0;
        e->wrapMode = in.U32(offset + 84) != 0;
        e->textOrigin = in.I32(offset + 88);
        Flex(offset + 92, &e->flex);
        Add(c, std::move(e));
        return true;
    }

    // A root entry of type 0; null (with in.error) when it cannot be read.
    std::unique_ptr<UILayer> Layer(uint32_t offset) {
        if (!in.Fits(offset, 12)) return nullptr;
        const uint32_t props = in.U32(offset + 4);
        if (!in.Fits(props, 76)) return nullptr;
        const uint32_t nameOffset = in.U32(props);
        if (nameOffset == 0) {
            in.Fail("UILR: the UI layer at offset %u has no name", offset);
            return nullptr;
        }
        const char* name = in.String(nameOffset);
        if (!name) return nullptr;
        auto layer = std::make_unique<UILayer>();
        layer->name = name;
        layer->space = in.I32(props + 4);
        layer->visible = in.U32(props + 8) != 0;
        if (!Properties(props + 12, &layer->props)) {
            UILayer_FreeTree(layer.get());
            return nullptr;
        }
        layer->props.Apply(layer->node);
        FlexNode_SetName(layer->node, name);
        order = 10;
        path.assign(1, offset);
        if (!Children(layer.get(), offset)) {
            UILayer_FreeTree(layer.get());
            return nullptr;
        }
        return layer;
    }
};

}  // namespace

// Builds the layers of a chunk into `out`; false with the reason when the
// chunk is damaged (nothing then kept).
bool UILayer_BuildFromChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                            std::vector<std::unique_ptr<UILayer>>* out, std::string* error) {
    ChunkReader in(payload, length, image, imageSize);
    Builder b{in, 10, {}};
    std::vector<std::unique_ptr<UILayer>> layers;
    bool ok = in.Fits(in.Start(), 4);
    const uint32_t count = ok ? in.U32(in.Start()) : 0;
    ok = ok && count <= (length - 4) / 4 && in.Fits(in.Start() + 4, count * 4);
    for (uint32_t k = 0; ok && k < count; ++k) {
        const uint32_t offset = in.U32(in.Start() + 4 + 4 * k);
        if (offset == 0) continue;
        if (!in.Fits(offset, 4)) {
            ok = false;
            break;
        }
        const uint32_t type = in.U32(offset);
        if (type != 0) {
            // Only a UI layer stands at the root; any other node there is damage.
            in.Fail("UILR: root entry %u is a node of type %u, not a UI layer", k, type);
            ok = false;
            break;
        }
        std::unique_ptr<UILayer> layer = b.Layer(offset);
        if (!layer) {
            ok = false;
            break;
        }
        layers.push_back(std::move(layer));
    }
    if (!ok) {
        if (in.error.empty()) in.error = "UILR: the chunk is too short for its count of UI layers";
        if (error) *error = in.error;
        for (auto& l : layers) UILayer_FreeTree(l.get());
        return false;
    }
    for (auto& l : layers) out->push_back(std::move(l));
    return true;
}

void UILayer_ForgetCode() { g_codePositions.clear(); }

CCode* UILayer_CreationCodeAt(uint32_t nodeOffset) {
    const auto found = g_codePositions.find(nodeOffset);
    return found == g_codePositions.end() || found->second.first < 0 ? nullptr : CCode_GetByIndex(found->second.first);
}

void UILayer_FreeTree(UILayer* layer) {
    // Every panel below the layer goes with its node; the layer's node last.
    FlexNode* root = layer->node;
    while (root->ChildCount() > 0) FlexNode_Delete(root->Child(0), true);
    layer->node = nullptr;
    FlexNode_Delete(root, false);
}

}  // namespace kv::uilayer
