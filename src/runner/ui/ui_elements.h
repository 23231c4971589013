// The four kinds of UI layer element, and what the tree's builders share
// inside this floor.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/ui/ui_layer.h"

class CCode;

namespace kv::uilayer {

class UILayerInstance : public UILayerElement {
public:
    ~UILayerInstance() override;
    void CreateRoomElement(CLayer* layer, bool runEvents) override;
    FlexSize Measure(FlexNode* node, float widthLimit, float heightLimit) override;
    void ApplyLayout(const float rect[4], const float clip[4], bool clipped) override;
    void ToStruct(RValue* out) const override;

    int32_t objectIndex = -1;
    int32_t instanceId = -1;  // negative: the next free id when made
    ZZObjectBase* variables = nullptr;  // kept by the object container
    int32_t preCreationCode = -1;       // code-table positions
    int32_t creationCode = -1;
    float xOffset = 0, yOffset = 0, xScale = 1, yScale = 1;
    float imageSpeed = 1, imageIndex = 1;
    uint32_t colour = 0;
    float angle = 0;
    int32_t createdId = -1;
    uint32_t chunkOffset = 0;  // the node in the chunk, 0 for a struct-built one
};

// The sequence and sprite elements share their record.
class UILayerGraphic : public UILayerElement {
public:
    const char* name = nullptr;  // in the data image, or null
    int32_t asset = -1;
    float xOffset = 0, yOffset = 0, xScale = 1, yScale = 1;
    uint32_t colour = 0;
    float speed = 1;
    int32_t speedType = 0;
    float head = 0;  // head position, or the sprite's image index
    float angle = 0;
};

class UILayerSequenceGraphic : public UILayerGraphic {
public:
    void CreateRoomElement(CLayer* layer, bool runEvents) override;
    FlexSize Measure(FlexNode* node, float widthLimit, float heightLimit) override;
    void ApplyLayout(const float rect[4], const float clip[4], bool clipped) override;
    void ToStruct(RValue* out) const override;
};

class UILayerSpriteGraphic : public UILayerGraphic {
public:
    void CreateRoomElement(CLayer* layer, bool runEvents) override;
    FlexSize Measure(FlexNode* node, float widthLimit, float heightLimit) override;
    void ApplyLayout(const float rect[4], const float clip[4], bool clipped) override;
    void ToStruct(RValue* out) const override;
};

class UILayerTextItem : public UILayerElement {
public:
    void CreateRoomElement(CLayer* layer, bool runEvents) override;
    FlexSize Measure(FlexNode* node, float widthLimit, float heightLimit) override;
    void ApplyLayout(const float rect[4], const float clip[4], bool clipped) override;
    void ToStruct(RValue* out) const override;
    // The text's size in its font and scales, wrapped to the width when it wraps.
    FlexSize MeasureText(float width) const;

    const char* name = nullptr;
    float xOffset = 0, yOffset = 0;
    int32_t font = -1;
    float xScale = 1, yScale = 1, angle = 0;
    uint32_t colour = 0;
    float originX = 0, originY = 0;
    int32_t textOrigin = 0;
    std::string text;
    int32_t alignment = 0;
    float charSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    float frameWidth = 0, frameHeight = 0;
    bool wrap = false;
    bool wrapMode = false;
};

bool UILayer_BuildFromChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                            std::vector<std::unique_ptr<UILayer>>* out, std::string* error);
// Forgets the code-table positions registered for the chunk's instances
// (the code table goes with the game).
void UILayer_ForgetCode();
// The code entry registered for the creation code of the instance node at
// that offset of the file, or null.
CCode* UILayer_CreationCodeAt(uint32_t nodeOffset);
// Frees the layer's panels with their nodes, then the layer's node.
void UILayer_FreeTree(UILayer* layer);
// The measure callback of leaf containers.
FlexSize UILayer_MeasureNode(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                             FlexMeasureMode heightMode);
// The anchor point of an inclusive rectangle with offsets.
void UILayer_AnchorPoint(const float rect[4], int32_t anchor, float dx, float dy, float* x, float* y);

}  // namespace kv::uilayer
