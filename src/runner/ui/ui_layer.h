// The UI layer tree: room layers whose content a flexbox layout places. Each
// UI layer is the root container of a tree whose nested containers are flex
// panels and whose leaves are elements of four kinds (an instance, a
// sequence, a sprite, a text). Every container owns one flex node; child
// panels are not kept by their container but are the children of its node,
// each node's record pointing back at its container, so the tree of
// containers is walked through the nodes.
//
// Ownership: the list owns the UI layers; a container owns its elements; a
// flex panel is owned through its node's record. The UI layers' nodes and
// the panels below them are freed with the list (UILayer_FreeAll), so a
// restart neither leaks a tree nor leaves a node pointing at a freed layer.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/value.h"
#include "runner/flex/flex_node.h"

class IBuffer;
class ZZObjectBase;
struct CLayer;
struct CLayerElement;

namespace kv::uilayer {

// Where an element sits in its rectangle; Custom places it at its offsets.
enum class Origin : int32_t {
    TopLeft = 0,
    TopCentre = 1,
    TopRight = 2,
    MiddleLeft = 3,
    MiddleCentre = 4,
    MiddleRight = 5,
    BottomLeft = 6,
    BottomCentre = 7,
    BottomRight = 8,
    Custom = 9,
};
// The anchor's name ("TopLeft" ... "Custom"), null outside 0 to 9.
const char* Origin_Name(int32_t anchor);
// The anchor of a name, -1 for none.
int32_t Origin_FromName(const char* name);

// A length as the data file stores it: units 0 undefined, 1 points, 2
// percent, 3 auto.
struct LengthValue {
    float value = 0;
    int32_t unit = 0;
};

struct FlexElementProperties {
    bool visible = true;
    int32_t anchor = 0;
    bool stretchWidth = false;
    bool stretchHeight = false;
    bool tileHorizontal = false;
    bool tileVertical = false;
    bool keepAspect = false;
};

// The container-side style of a UI layer and of every flex panel.
struct ContainerFlexProperties {
    int32_t alignItems = 4;
    int32_t flexDirection = 0;
    int32_t flexWrap = 0;
    int32_t alignContent = 1;
    float rowGap = 0;
    float columnGap = 0;
    LengthValue padding[4];  // left, right, top, bottom
    int32_t justifyContent = 0;
    int32_t direction = 0;

    // Writes the style into the node (units a field does not take change nothing).
    void Apply(FlexNode* node) const;
};

class UILayerElement {
public:
    virtual ~UILayerElement();
    virtual void CreateRoomElement(CLayer* layer, bool runEvents) = 0;
    // The natural size within the limits.
    virtual FlexSize Measure(FlexNode* node, float widthLimit, float heightLimit) = 0;
    // Places the room element in the rectangle (inclusive edges).
    virtual void ApplyLayout(const float rect[4], const float clip[4], bool clipped) = 0;
    // The element's struct ("layerElements" entry form) into out (holding nothing).
    virtual void ToStruct(RValue* out) const = 0;

    int32_t elementOrder = 0;
    int32_t roomElementId = -1;
    FlexElementProperties flex;
};

class UILayerContainer {
public:
    // Makes the container's node; with a parent, the node becomes the last
    // child of the parent's node.
    explicit UILayerContainer(UILayerContainer* parent);
    // A container over a node its caller made (the struct reader).
    explicit UILayerContainer(FlexNode* node);
    virtual ~UILayerContainer();
    UILayerContainer(const UILayerContainer&) = delete;
    UILayerContainer& operator=(const UILayerContainer&) = delete;
    virtual bool IsLayer() const = 0;

    // The child panels' elements first, then the own ones.
    void CreateRoomElements(CLayer* layer, bool runEvents);
    // Leaves measure their elements; a node with children measures nothing.
    void PrepareMeasure();
    void ApplyLayout(const float parent[4], const float clip[4], bool clipped);
    void SetVisible(bool visible);
    int32_t MaxElementOrder() const;
    void ShiftElementOrders(int32_t delta);
    bool ClipsContent() const { return clipContent; }
    // A new array of the elements' structs into out (holding nothing).
    void ElementsToArray(RValue* out) const;
    FlexNode* Node() const { return node; }

    std::vector<std::unique_ptr<UILayerElement>> elements;
    FlexNode* node = nullptr;
    bool clipContent = false;
};

class UILayerFlexPanel : public UILayerContainer {
public:
    explicit UILayerFlexPanel(UILayerContainer* parent) : UILayerContainer(parent) {}
    // From a struct: the caller's node, the "layerElements" array (each entry
    // read; an error raised ends the panel) and the clip flag.
    UILayerFlexPanel(FlexNode* node, bool clip) : UILayerContainer(node) { clipContent = clip; }
    bool IsLayer() const override { return false; }

    // width, height, min width, min height, max width, max height, left,
    // right, top, bottom, margin left, right, top, bottom.
    LengthValue lengths[14];
    int32_t positionType = 1;
    int32_t alignSelf = 0;
    float flexGrow = 0;
    float flexShrink = 0;
    // Writes the style fields into the node.
    void ApplyStyle() const;
};

class UILayer : public UILayerContainer {
public:
    UILayer() : UILayerContainer(static_cast<UILayerContainer*>(nullptr)) {}
    ~UILayer() override;
    bool IsLayer() const override { return true; }

    void CreateRoomLayer(int32_t depth);
    void RemoveRoomLayer();
    void Layout(const float rect[4], int32_t kind);

    std::string name;
    int32_t space = 0;  // 1 GUI, 2 view
    bool visible = true;
    bool laidOutOnce = false;
    CLayer* roomLayer = nullptr;
    int32_t roomLayerId = -1;
    float lastRect[4] = {0, 0, 0, 0};
    int32_t lastKind = 0;
    float xOffset = 0;
    float yOffset = 0;
    ContainerFlexProperties props;
};

// The room-layer kind of a UI layer's space: 1 gives 4 (GUI), 2 gives 2
// (view), anything else 1.
int32_t UILayer_KindOfSpace(int32_t space);

// Reads the "layerElements" array of a struct-built panel into it; a bad
// entry raises (the caller then discards the panel).
void UILayer_ReadElements(UILayerContainer* container, const RValue* array);

// ---- the list ----
// Remembers the chunk and builds the UI layers from it; false (with the
// reason in *error) when the chunk is damaged: then no layer is kept.
bool UILayer_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                       std::string* error);
// Builds the list again from the remembered chunk (after UILayer_FreeAll).
void UILayer_Rebuild();
// Removes the room layers, frees every UI layer with its nodes and panels,
// and forgets that the room layers were made.
void UILayer_FreeAll();
// Forgets the chunk too (a new game in the same process).
void UILayer_Forget();
int32_t UILayer_Count();
UILayer* UILayer_At(int32_t index);
UILayer* UILayer_FindByName(const char* name);
UILayer* UILayer_FindForLayer(const CLayer* layer);

// The GUI rectangle and offsets, given by the runner (the display's GUI
// state lives above this floor); the view rectangle is the first visible
// view's camera size, else its surface's, else its port size, or the room's size.
struct UILayerRects {
    void (*guiRect)(float rect[4]) = nullptr;
    // The display's GUI maximise offsets; false while they are unset.
    bool (*guiOffset)(float* x, float* y) = nullptr;
};
void UILayer_SetRects(const UILayerRects& rects);
void UILayer_GuiRect(float rect[4]);
void UILayer_ViewRect(float rect[4]);

// Makes the room layers of the UI layers once after a load or a game end and
// lays them out.
void UILayer_StartRoom();
void UILayer_LayoutAll(const float rect[4], int32_t kind);
// The UI layers' instances for a debugger, written at the buffer's position:
// a u32 count (0 without a chunk), then for each instance node of the chunk
// with an object and creation code, in chunk order: u32 code index, u64 the
// code's bytecode identity, the instance's name (u32 length with the NUL,
// the bytes, the NUL; "<null>" when nameAt, given the place firstIndex +
// count, has none) and u32 object index.
void UILayer_Serialise(IBuffer* buffer, int32_t firstIndex, const char* (*nameAt)(int32_t place));
void UILayer_Relayout(UILayer* layer);
// What a script's move of a sprite or text element does when a UI layer
// placed it. Position (x, y): the layer is laid out again, which rewrites the
// element's place, and the difference between the value and that place goes
// into the element's offset, taken at the next layout. Scale (text only):
// the value becomes the element's scale at the next layout. False for any
// other element, which the caller moves itself.
enum class UIMove { X, Y, XScale, YScale };
bool UILayer_MoveElement(CLayerElement* e, UIMove what, float value);
// Lays the layer out in its space's rectangle (GUI with kind 4, view with 2).
void UILayer_LayoutInSpace(UILayer* layer);
}  // namespace kv::uilayer
