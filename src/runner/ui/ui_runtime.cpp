// The UI layers in the running game: the list, their room layers and
// elements, the layout passes, measuring and placement.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/data/wad.h"
#include "runner/draw/text.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/surface.h"
#include "runner/core/buffer.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sequence/sequence.h"
#include "runner/sprite/sprite.h"
#include "runner/ui/flex_nodes.h"
#include "runner/ui/ui_elements.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"

namespace kv::uilayer {

namespace {

std::vector<std::unique_ptr<UILayer>> g_layers;
const uint8_t* g_chunk = nullptr;
uint32_t g_chunkLength = 0;
const uint8_t* g_image = nullptr;
uint32_t g_imageSize = 0;
bool g_roomStarted = false;
UILayerRects g_rects;

constexpr float kLargest = std::numeric_limits<float>::max();

void SetColour(CLayerSpriteElement* e, uint32_t colour) {
    e->blend = int32_t(colour & 0xFFFFFF);
    e->alpha = float(colour >> 24) / 255.0f;
}

CLayerElement* RoomElement(int32_t id) {
    CRoom* room = Room_Current();
    return room && id != -1 ? LayerManager_GetElementById(room, id) : nullptr;
}

void SetClip(CLayerElement* e, const float clip[4]) {
    if (!e->clipRect) e->clipRect = static_cast<float*>(KV_ALLOC(4 * sizeof(float), false));
    std::memcpy(e->clipRect, clip, 4 * sizeof(float));
}

// The rectangle's width and height with inclusive edges.
float W(const float r[4]) { return r[2] - r[0] + 1; }
float H(const float r[4]) { return r[3] - r[1] + 1; }

// The bounds of a w x h box rotated by the element's angle about a pivot.
FlexSize RotatedSize(float w, float h, float pivotX, float pivotY, float angle) {
    const float rect[4] = {0, 0, w - 1, h - 1};
    float out[4];
    Rect_RotateBounds(out, rect, pivotX, pivotY, -angle);
    return {out[2] - out[0] + 1, out[3] - out[1] + 1};
}

// The keep-aspect rule for a leaf's natural size when it stretches.
FlexSize KeepAspect(FlexNode* node, const FlexElementProperties& f, FlexSize natural, float widthLimit,
                    float heightLimit) {
    if (!f.keepAspect || !(f.stretchWidth || f.stretchHeight) || natural.height == 0) return natural;
    const float r = natural.width / natural.height;
    const bool widthAuto = node->GetWidth().unit == FlexUnit::Auto || node->GetWidth().unit == FlexUnit::Undefined;
    const bool heightAuto = node->GetHeight().unit == FlexUnit::Auto || node->GetHeight().unit == FlexUnit::Undefined;
    if (!widthAuto) return {natural.width, widthLimit / r};
    if (!heightAuto) return {std::fabs(r * heightLimit), natural.height};
    return natural;
}

}  // namespace

void UILayer_AnchorPoint(const float rect[4], int32_t anchor, float dx, float dy, float* x, float* y) {
    float px = 0, py = 0;
    if (anchor >= 0 && anchor <= 8) {
        const int32_t col = anchor % 3, row = anchor / 3;
        px = col == 0 ? rect[0] : col == 1 ? rect[0] + W(rect) * 0.5f : rect[2];
        py = row == 0 ? rect[1] : row == 1 ? rect[1] + H(rect) * 0.5f : rect[3];
    }
    *x = px + dx;
    *y = py + dy;
}

// ---- instance elements ----

UILayerInstance::~UILayerInstance() {
    if (variables) ObjectContainer_Remove(variables);
}

void UILayerInstance::CreateRoomElement(CLayer* layer, bool runEvents) {
    CRoom* room = Room_Current();
    if (roomElementId != -1 || !room || !layer || !Object_FindByIndex(objectIndex)) return;
    const int32_t id = instanceId < 0 ? ++g_InstanceIdCounter : instanceId;
    auto* i = new CInstance(xOffset, yOffset, id, objectIndex, true);
    i->creation_code = creationCode >= 0 ? CCode_GetByIndex(creationCode) : nullptr;
    i->precreation_code = preCreationCode >= 0 ? CCode_GetByIndex(preCreationCode) : nullptr;
    i->SetImageXScale(xScale);
    i->SetImageYScale(yScale);
    i->image_speed = imageSpeed;
    i->image_index = imageIndex;
    i->image_blend = colour & 0xFFFFFF;
    i->UpdateDefaultDrawFlag();
    i->image_alpha = float(colour >> 24) / 255.0f;
    i->UpdateDefaultDrawFlag();
    i->SetImageAngle(flex.stretchWidth || flex.stretchHeight ? 0.0f : angle);
    i->depth = float(layer->depth);
    // As for a room's own instances: its object is the current one, and the
    // room gives it its physics body when it has a world.
    g_ErrorContext.objectIndex = objectIndex;
    room->AddInstance(i);
    LayerManager_AddInstance(room, layer, i, elementOrder);
    if (CLayerElement** e = room->instanceElementById.Find(id)) {
        roomElementId = (*e)->id;
        (*e)->uiNode = this;
    }
    createdId = id;
    if (runEvents) {
        PerformEvent(i, i, i->object_index, EVENT_PRECREATE, 0);
        Instance_ApplyCreateVariables(i, variables);
        i->flags |= INSTANCE_FLAG_CREATED;
        PerformEvent(i, i, i->object_index, EVENT_CREATE, 0);
    } else {
        Instance_ApplyCreateVariables(i, variables);
    }
    if (!layer->visible) i->Deactivate();
}

FlexSize UILayerInstance::Measure(FlexNode*, float, float) {
    CInstance* i = createdId != -1 ? Instance_FindById(createdId) : nullptr;
    CSprite* s = i ? Sprite_Get(i->sprite_index) : nullptr;
    if (!s) return {0, 0};
    return RotatedSize(float(s->width) * xScale, float(s->height) * yScale, float(s->originX) * xScale,
                       float(s->originY) * yScale, angle);
}

void UILayerInstance::ApplyLayout(const float rect[4], const float clip[4], bool clipped) {
    CRoom* room = Room_Current();
    if (roomElementId == -1 || !room) return;
    CLayerElement* re = RoomElement(roomElementId);
    if (!re) {
        CLayerElement** found = room->instanceElementById.Find(createdId);
        if (!found) return;
        re = *found;
        roomElementId = re->id;
        re->uiNode = this;
    }
    CInstance* i = Instance_FindById(createdId);
    if (!i) return;
    // Offsets are adjusted on copies: the element's own stay as given, so
    // nothing drifts from one frame's layout to the next.
    float dx = xOffset, dy = yOffset;
    const float w = W(rect), h = H(rect);
    if (CSprite* s = Sprite_Get(i->sprite_index)) {
        const FlexSize n = RotatedSize(float(s->width), float(s->height), float(s->originX), float(s->originY), angle);
        if (flex.stretchWidth && flex.stretchHeight) {
            float tw = w, th = h;
            if (flex.keepAspect) {
                const float r = n.width / n.height;
                if (h * r < w) tw = h * r;
                else th = w / r;
            }
            i->SetImageXScale(tw / n.width);
            i->SetImageYScale(th / n.height);
            if (flex.keepAspect) dx += (w - tw) * 0.5f, dy += (h - th) * 0.5f;
        } else if (flex.stretchWidth) {
            i->SetImageXScale(w / n.width);
            if (flex.keepAspect) {
                i->SetImageYScale(i->image_xscale);
                dy -= (n.height * i->image_yscale - h) * 0.5f;
            }
        } else if (flex.stretchHeight) {
            i->SetImageYScale(h / n.height);
            if (flex.keepAspect) {
                i->SetImageXScale(i->image_yscale);
                dx -= (n.width * i->image_xscale - w) * 0.5f;
            }
        }
    }
    float x, y;
    UILayer_AnchorPoint(rect, flex.anchor, dx, dy, &x, &y);
    i->SetPosition(x, y);
    if (clipped) SetClip(re, clip);
}

// ---- sequence and sprite elements ----

void UILayerSequenceGraphic::CreateRoomElement(CLayer* layer, bool) {
    CRoom* room = Room_Current();
    if (roomElementId != -1 || !room || !layer) return;
    CLayerSequenceElement* e = LayerManager_NewSequenceElement();
    e->sequence = asset;
    e->headPosition = head;
    e->speedType = speedType;
    e->xscale = xScale;
    e->yscale = yScale;
    e->angle = flex.stretchWidth || flex.stretchHeight ? 0.0f : angle;
    e->blend = int32_t(colour & 0xFFFFFF);
    e->alpha = float(colour >> 24) / 255.0f;
    e->x = xOffset;
    e->y = yOffset;
    e->speed = speed;
    e->name = name;
    e->elementOrder = elementOrder;
    e->uiNode = this;
    e->enabled = flex.visible;
    roomElementId = LayerManager_AddElement(room, layer, e, true);
}

FlexSize UILayerSequenceGraphic::Measure(FlexNode*, float, float) {
    // A sequence carries no size of its own here: it sits at its anchor.
    return {0, 0};
}

void UILayerSequenceGraphic::ApplyLayout(const float rect[4], const float clip[4], bool clipped) {
    CLayerElement* re = RoomElement(roomElementId);
    if (!re) return;
    auto* e = static_cast<CLayerSequenceElement*>(re);
    UILayer_AnchorPoint(rect, flex.anchor, xOffset, yOffset, &e->x, &e->y);
    if (clipped) SetClip(re, clip);
}

void UILayerSpriteGraphic::CreateRoomElement(CLayer* layer, bool) {
    CRoom* room = Room_Current();
    if (roomElementId != -1 || !room || !layer) return;
    CLayerSpriteElement* e = LayerManager_NewSpriteElement();
    e->sprite = asset;
    e->imageIndex = head;
    e->imageSpeed = speed;
    e->speedType = speedType;
    e->xscale = xScale;
    e->yscale = yScale;
    e->angle = flex.stretchWidth || flex.stretchHeight ? 0.0f : angle;
    SetColour(e, colour);
    e->x = xOffset;
    e->y = yOffset;
    e->name = name;
    e->tileHorizontal = flex.tileHorizontal;
    e->tileVertical = flex.tileVertical;
    e->elementOrder = elementOrder;
    e->uiNode = this;
    e->enabled = flex.visible;
    roomElementId = LayerManager_AddElement(room, layer, e, true);
    if (roomElementId == -1) SystemConsole.Output("Attempting to add a sprite element with an index of -1\n");
}

FlexSize UILayerSpriteGraphic::Measure(FlexNode* node, float widthLimit, float heightLimit) {
    CSprite* s = Sprite_Get(asset);
    if (!s) return {0, 0};
    const FlexSize n = RotatedSize(float(s->width) * xScale, float(s->height) * yScale, float(s->originX) * xScale,
                                   float(s->originY) * yScale, angle);
    return KeepAspect(node, flex, n, widthLimit, heightLimit);
}

void UILayerSpriteGraphic::ApplyLayout(const float rect[4], const float clip[4], bool clipped) {
    CLayerElement* re = RoomElement(roomElementId);
    if (!re) return;
    auto* e = static_cast<CLayerSpriteElement*>(re);
    UILayer_AnchorPoint(rect, flex.anchor, xOffset, yOffset, &e->x, &e->y);
    const float w = W(rect), h = H(rect);
    CSprite* s = Sprite_Get(asset);
    if ((flex.stretchWidth || flex.stretchHeight) && s) {
        const float nw = float(s->width) * xScale, nh = float(s->height) * yScale, r = nw / nh;
        float tw = flex.stretchWidth ? w : nw, th = flex.stretchHeight ? h : nh;
        if (flex.keepAspect) {
            if (flex.stretchWidth && !flex.stretchHeight) th = tw / r;
            else if (flex.stretchHeight && !flex.stretchWidth) tw = th * r;
            else if (w > h * r) tw = h * r;
            else tw = w, th = w / r;
        }
        e->xscale = tw / float(s->width);
        e->yscale = th / float(s->height);
    }
    e->tileArea[0] = rect[0];
    e->tileArea[1] = rect[1];
    e->tileArea[2] = w;
    e->tileArea[3] = h;
    if (clipped) {
        float c[4] = {clip[0], clip[1], clip[2], clip[3]};
        if (flex.tileHorizontal) c[0] = std::max(c[0], rect[0]), c[2] = std::min(c[2], rect[2]);
        if (flex.tileVertical) c[1] = std::max(c[1], rect[1]), c[3] = std::min(c[3], rect[3]);
        SetClip(re, c);
    } else if (flex.tileHorizontal || flex.tileVertical) {
        const float c[4] = {flex.tileHorizontal ? rect[0] : clip[0], flex.tileVertical ? rect[1] : clip[1],
                            flex.tileHorizontal ? rect[2] : clip[2], flex.tileVertical ? rect[3] : clip[3]};
        SetClip(re, c);
    }
}

// ---- text elements ----

void UILayerTextItem::CreateRoomElement(CLayer* layer, bool) {
    CRoom* room = Room_Current();
    if (roomElementId != -1 || !room || !layer) return;
    CLayerTextElement* e = LayerManager_NewTextElement();
    e->x = xOffset;
    e->y = yOffset;
    e->font = font;
    e->xscale = xScale;
    e->yscale = yScale;
    e->angle = angle;
    e->blend = int32_t(colour & 0xFFFFFF);
    e->alpha = float(colour >> 24) / 255.0f;
    e->xorigin = originX;
    e->yorigin = originY;
    e->origin = textOrigin;
    const size_t n = text.size() + 1;
    char* copy = static_cast<char*>(KV_ALLOC(n, false));
    std::memcpy(copy, text.c_str(), n);
    e->text = copy;
    e->alignment = alignment;
    e->charSpacing = charSpacing;
    e->lineSpacing = lineSpacing;
    e->paragraphSpacing = paragraphSpacing;
    e->frameWidth = frameWidth;
    e->frameHeight = frameHeight;
    e->wrap = wrap;
    e->wrapMode = wrapMode ? 1 : 0;
    e->name = name;
    e->elementOrder = elementOrder;
    e->uiNode = this;
    e->enabled = flex.visible;
    roomElementId = LayerManager_AddElement(room, layer, e, true);
}

FlexSize UILayerTextItem::MeasureText(float width) const {
    if (!RoomElement(roomElementId)) return {0, 0};
    float w = 0, h = 0;
    if (wrap) {
        const float wrapWidth = flex.stretchWidth && xScale != 0 ? width / xScale : frameWidth;
        Text_MeasureInFontExt(text.c_str(), font, int32_t(wrapWidth), true, wrapMode ? 1 : 0, charSpacing, lineSpacing,
                              paragraphSpacing, &w, &h);
    } else {
        Text_MeasureInFont(text.c_str(), font, charSpacing, lineSpacing, paragraphSpacing, &w, &h);
    }
    return {w * xScale, h * yScale};
}

FlexSize UILayerTextItem::Measure(FlexNode* node, float widthLimit, float heightLimit) {
    const FlexSize n = MeasureText(widthLimit);
    if (wrap) return n;
    return KeepAspect(node, flex, n, widthLimit, heightLimit);
}

void UILayerTextItem::ApplyLayout(const float rect[4], const float clip[4], bool clipped) {
    CLayerElement* re = RoomElement(roomElementId);
    if (!re) return;
    auto* e = static_cast<CLayerTextElement*>(re);
    const float w = W(rect), h = H(rect);
    const FlexSize m = MeasureText(w);
    if (wrap || !(flex.stretchWidth || flex.stretchHeight)) {
        e->xscale = xScale;
        e->yscale = yScale;
    } else if (m.width > 0 && m.height > 0) {
        float tw = flex.stretchWidth ? w : m.width, th = flex.stretchHeight ? h : m.height;
        if (flex.keepAspect && flex.stretchHeight) {
            const float w2 = th * m.width / m.height;
            if (!flex.stretchWidth || w2 < w) tw = w2;
            else th = w * m.height / m.width;
        } else if (flex.keepAspect && flex.stretchWidth) {
            th = tw * m.height / m.width;
        }
        if (flex.stretchWidth || flex.keepAspect) e->xscale = tw / m.width;
        if (flex.stretchHeight || flex.keepAspect) e->yscale = th * yScale / m.height;
    }
    UILayer_AnchorPoint(rect, flex.anchor, xOffset, yOffset, &e->x, &e->y);
    e->frameWidth = flex.stretchWidth && e->xscale != 0 ? w / e->xscale : frameWidth;
    e->frameHeight = flex.stretchHeight && e->yscale != 0 ? h / e->yscale : frameHeight;
    if (clipped) SetClip(re, clip);
}

// ---- measuring and placement ----

FlexSize UILayer_MeasureNode(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                             FlexMeasureMode heightMode) {
    UILayerContainer* c = FlexNode_GetContainer(node);
    if (FlexNode_HasScriptMeasure(node)) {
        const FlexSize s = FlexNode_CallScriptMeasure(node, width, widthMode, height, heightMode);
        width = s.width;
        height = s.height;
    }
    const float wl = widthMode == FlexMeasureMode::Undefined ? kLargest : width;
    const float hl = heightMode == FlexMeasureMode::Undefined ? kLargest : height;
    float mw = 0, mh = 0;
    if (c)
        for (auto& e : c->elements) {
            const FlexSize s = e->Measure(node, wl, hl);
            mw = std::max(mw, s.width);
            mh = std::max(mh, s.height);
        }
    auto pick = [](float largest, float given, FlexMeasureMode mode) {
        if (mode == FlexMeasureMode::Exactly) return given;
        if (mode == FlexMeasureMode::AtMost) return std::min(largest, given);
        return largest;
    };
    return {pick(mw, width, widthMode), pick(mh, height, heightMode)};
}

void UILayerContainer::PrepareMeasure() {
    for (size_t k = 0; k < node->ChildCount(); ++k)
        if (UILayerContainer* c = FlexNode_GetContainer(node->Child(k))) c->PrepareMeasure();
    if (node->ChildCount() > 0) {
        node->SetMeasureFunc(nullptr);
    } else {
        node->SetMeasureFunc(UILayer_MeasureNode);
        node->MarkDirty();
    }
}

void UILayerContainer::ApplyLayout(const float parent[4], const float clip[4], bool clipped) {
    float rect[4];
    rect[0] = parent[0] + node->LayoutLeft();
    rect[1] = parent[1] + node->LayoutTop();
    rect[2] = rect[0] + node->LayoutWidth() - 1;
    rect[3] = rect[1] + node->LayoutHeight() - 1;
    float c[4] = {clip[0], clip[1], clip[2], clip[3]};
    if (clipContent) {
        c[0] = std::max(c[0], rect[0]);
        c[1] = std::max(c[1], rect[1]);
        c[2] = std::min(c[2], rect[2]);
        c[3] = std::min(c[3], rect[3]);
        clipped = true;
    }
    for (size_t k = 0; k < node->ChildCount(); ++k)
        if (UILayerContainer* cc = FlexNode_GetContainer(node->Child(k))) cc->ApplyLayout(rect, c, clipped);
    for (auto& e : elements) e->ApplyLayout(rect, c, clipped);
}

void UILayer::Layout(const float rect[4], int32_t kind) {
    if (roomLayer && ((!roomLayer->visible && laidOutOnce) || roomLayer->space != kind)) return;
    std::memcpy(lastRect, rect, sizeof lastRect);
    lastKind = kind;
    PrepareMeasure();
    node->CalculateLayout(rect[2] - rect[0], rect[3] - rect[1], FlexLayoutDirection(props.direction));
    float place[4] = {rect[0], rect[1], rect[2], rect[3]};
    if (g_rects.guiOffset) {
        float ox = 0, oy = 0;
        if (g_rects.guiOffset(&ox, &oy)) place[0] += ox, place[2] += ox, place[1] += oy, place[3] += oy;
    }
    place[0] += xOffset, place[2] += xOffset;
    place[1] += yOffset, place[3] += yOffset;
    UILayerContainer::ApplyLayout(place, place, false);
    laidOutOnce = true;
}

// ---- room layers ----

void UILayer::CreateRoomLayer(int32_t depth) {
    CRoom* room = Room_Current();
    if (!room) return;
    roomLayer = LayerManager_AddLayer(room, depth, name.c_str(), UILayer_KindOfSpace(space));
    roomLayer->visible = visible;
    roomLayerId = roomLayer->id;
    // The instances made here are new to the game: they get their
    // pre-create and create events as a room's own instances do.
    CreateRoomElements(roomLayer, true);
}

void UILayer::RemoveRoomLayer() {
    if (!roomLayer) return;
    CRoom* room = Room_Current();
    if (room && LayerManager_GetLayerById(room, roomLayerId) == roomLayer) room->DestroyLayer(roomLayer);
    else LayerManager_FreePendingLayer(roomLayer, roomLayerId);
    roomLayer = nullptr;
    roomLayerId = -1;
    // Their room elements went with the layer.
    std::vector<FlexNode*> stack{node};
    while (!stack.empty()) {
        FlexNode* n = stack.back();
        stack.pop_back();
        if (UILayerContainer* c = FlexNode_GetContainer(n))
            for (auto& e : c->elements) e->roomElementId = -1;
        for (size_t k = 0; k < n->ChildCount(); ++k) stack.push_back(n->Child(k));
    }
}

// ---- the list ----

bool UILayer_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                       std::string* error) {
    KV_ASSERT(Thread_IsMain());
    UILayer_FreeAll();
    UILayer_ForgetCode();
    g_chunk = nullptr;
    if (!UILayer_BuildFromChunk(payload, length, image, imageSize, &g_layers, error)) return false;
    g_chunk = payload;
    g_chunkLength = length;
    g_image = image;
    g_imageSize = imageSize;
    return true;
}

void UILayer_Rebuild() {
    KV_ASSERT(Thread_IsMain());
    if (!g_chunk || !g_layers.empty()) return;
    // The chunk was read whole at load: it builds again.
    UILayer_BuildFromChunk(g_chunk, g_chunkLength, g_image, g_imageSize, &g_layers, nullptr);
}

void UILayer_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    for (auto& l : g_layers) l->RemoveRoomLayer();
    for (auto& l : g_layers) UILayer_FreeTree(l.get());
    g_layers.clear();
    g_roomStarted = false;
}

void UILayer_Forget() {
    KV_ASSERT(Thread_IsMain());
    UILayer_FreeAll();
    UILayer_ForgetCode();
    g_chunk = nullptr;
    g_chunkLength = 0;
}

int32_t UILayer_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_layers.size());
}
UILayer* UILayer_At(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return index >= 0 && size_t(index) < g_layers.size() ? g_layers[size_t(index)].get() : nullptr;
}
UILayer* UILayer_FindByName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    for (auto& l : g_layers)
        if (name && l->name == name) return l.get();
    return nullptr;
}
UILayer* UILayer_FindForLayer(const CLayer* layer) {
    KV_ASSERT(Thread_IsMain());
    for (auto& l : g_layers)
        if (layer && l->roomLayer == layer) return l.get();
    return nullptr;
}

void UILayer_SetRects(const UILayerRects& rects) {
    KV_ASSERT(Thread_IsMain());
    g_rects = rects;
}

void UILayer_GuiRect(float rect[4]) {
    KV_ASSERT(Thread_IsMain());
    if (g_rects.guiRect) {
        g_rects.guiRect(rect);
        return;
    }
    UILayer_ViewRect(rect);
}

void UILayer_ViewRect(float rect[4]) {
    KV_ASSERT(Thread_IsMain());
    rect[0] = rect[1] = 0;
    const CRoom* room = Room_Current();
    rect[2] = room ? float(room->width) : 0;
    rect[3] = room ? float(room->height) : 0;
    if (!room || !room->viewsEnabled) return;
    for (const RoomView& v : room->views) {
        if (!v.visible) continue;
        if (CCamera* c = v.cameraId >= 0 ? g_CameraManager.GetCamera(v.cameraId) : nullptr) {
            rect[2] = c->GetViewWidth();
            rect[3] = c->GetViewHeight();
        } else if (v.surfaceId >= 0 && Surface_Exists(v.surfaceId)) {
            rect[2] = float(Surface_GetWidth(v.surfaceId));
            rect[3] = float(Surface_GetHeight(v.surfaceId));
        } else {
            rect[2] = float(v.portWidth);
            rect[3] = float(v.portHeight);
        }
        return;
    }
}

void UILayer_LayoutInSpace(UILayer* layer) {
    KV_ASSERT(Thread_IsMain());
    if (!layer) return;
    float rect[4];
    if (layer->space == 1) {
        UILayer_GuiRect(rect);
        layer->Layout(rect, LAYER_SPACE_UI);
    } else if (layer->space == 2) {
        UILayer_ViewRect(rect);
        layer->Layout(rect, LAYER_SPACE_UI_FIXED);
    }
}

void UILayer_StartRoom() {
    KV_ASSERT(Thread_IsMain());
    if (g_roomStarted || !Room_Current()) return;
    int32_t depth = 1;
    for (auto& l : g_layers) {
        l->CreateRoomLayer(depth++);
        UILayer_LayoutInSpace(l.get());
    }
    g_roomStarted = true;
}

void UILayer_LayoutAll(const float rect[4], int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    for (auto& l : g_layers) l->Layout(rect, kind);
}

namespace {

void WriteU32(IBuffer* b, uint32_t v) { b->WriteValueBytes(&v, 4); }

// The instance nodes below a container node, depth first; offsets were
// checked when the chunk was read.
void SerialiseNode(IBuffer* b, uint32_t offset, int32_t depth, int32_t firstIndex,
                   const char* (*nameAt)(int32_t), uint32_t* count) {
    if (depth > 64 || offset == 0 || offset + 4 > g_imageSize) return;
    auto u32 = [](uint32_t at) { return Wad_Get32(g_image + at); };
    const uint32_t type = u32(offset);
    if (type == 0 || type == 1) {
        const uint32_t n = u32(offset + 8);
        for (uint32_t k = 0; k < n; ++k) SerialiseNode(b, u32(offset + 12 + 4 * k), depth + 1, firstIndex, nameAt, count);
        return;
    }
    if (type != 3 || int32_t(u32(offset + 20)) < 0) return;
    const CCode* code = UILayer_CreationCodeAt(offset);
    if (!code || code->index == -1) return;
    WriteU32(b, uint32_t(code->index));
    // The debugger only compares it: where the code's bytecode lives.
    const uint64_t key = uint64_t(uintptr_t(code->bytecode));
    b->WriteValueBytes(&key, 8);
    const char* name = nameAt ? nameAt(firstIndex + int32_t(*count)) : nullptr;
    if (!name) name = "<null>";
    const uint32_t length = uint32_t(std::strlen(name)) + 1;
    WriteU32(b, length);
    b->WriteBytes(name, 1, int32_t(length));
    WriteU32(b, u32(offset + 20));
    ++*count;
}

}  // namespace

void UILayer_Serialise(IBuffer* buffer, int32_t firstIndex, const char* (*nameAt)(int32_t)) {
    KV_ASSERT(Thread_IsMain());
    if (!buffer) return;
    const uint32_t countAt = buffer->position;
    WriteU32(buffer, 0);
    if (!g_chunk) return;
    uint32_t count = 0;
    const uint32_t roots = Wad_Get32(g_chunk);
    for (uint32_t k = 0; k < roots; ++k) {
        const uint32_t root = Wad_Get32(g_chunk + 4 + 4 * k);
        if (root == 0) continue;
        SerialiseNode(buffer, root, 0, firstIndex, nameAt, &count);
    }
    const uint32_t end = buffer->position;
    buffer->Seek(0, countAt);
    WriteU32(buffer, count);
    buffer->Seek(0, end);
}

void UILayer_Relayout(UILayer* layer) {
    KV_ASSERT(Thread_IsMain());
    if (layer) layer->Layout(layer->lastRect, layer->lastKind);
}

bool UILayer_MoveElement(CLayerElement* e, UIMove what, float value) {
    KV_ASSERT(Thread_IsMain());
    if (!e || !e->layer || e->layer->space == LAYER_SPACE_ROOM || !e->uiNode) return false;
    const int32_t kind = e->kind & LAYER_ELEMENT_KIND_MASK;
    float *xOffset = nullptr, *yOffset = nullptr;
    const float *placedX = nullptr, *placedY = nullptr;
    if (kind == LAYER_ELEMENT_SPRITE) {
        if (what == UIMove::XScale || what == UIMove::YScale) return false;
        auto* g = static_cast<UILayerSpriteGraphic*>(e->uiNode);
        xOffset = &g->xOffset, yOffset = &g->yOffset;
        placedX = &static_cast<CLayerSpriteElement*>(e)->x, placedY = &static_cast<CLayerSpriteElement*>(e)->y;
    } else if (kind == LAYER_ELEMENT_TEXT) {
        auto* t = static_cast<UILayerTextItem*>(e->uiNode);
        if (what == UIMove::XScale || what == UIMove::YScale) {
            (what == UIMove::XScale ? t->xScale : t->yScale) = value;
            return true;
        }
        xOffset = &t->xOffset, yOffset = &t->yOffset;
        placedX = &static_cast<CLayerTextElement*>(e)->x, placedY = &static_cast<CLayerTextElement*>(e)->y;
    } else {
        return false;
    }
    UILayer_Relayout(UILayer_FindForLayer(e->layer));
    if (what == UIMove::X) *xOffset += value - *placedX;
    else *yOffset += value - *placedY;
    return true;
}

}  // namespace kv::uilayer
