// The layers' once-a-frame step: scrolling layers move, and the backgrounds,
// sprites and tilemaps on them animate.
#include <cmath>

#include "runner/room/background.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"

namespace {

// Sprite speed type 1 counts frames per game frame; any other, frames per second.
constexpr int32_t kFramesPerGameFrame = 1;

// Brings an index one lap back into 0 .. frames.
float WrapOnce(float index, int32_t frames) {
    const float n = float(frames);
    if (index >= n) return index - n;
    if (index < 0) return index + n;
    return index;
}

void StepBackground(CLayerBackgroundElement* element, double gameSpeed) {
    LayerBackgroundData* data = element->data;
    if (!data) return;
    if (data->speedType == kFramesPerGameFrame)
        data->imageIndex += data->imageSpeed;
    else if (gameSpeed != 0)
        data->imageIndex += float(data->imageSpeed / gameSpeed);
    data->imageIndex = WrapOnce(data->imageIndex, Sprite_GetFrameCount(data->sprite));
}

// Sprites with sequences of their own are played by the sequence owner
// (through its hook); the others' frames advance at the sprite's own speed.
void StepSprite(CLayerSpriteElement* element, double gameSpeed) {
    if (g_LayerElementHooks.stepSpriteSequence && g_LayerElementHooks.stepSpriteSequence(element, gameSpeed)) return;
    const CSprite* sprite = Sprite_Get(element->sprite);
    if (sprite && gameSpeed != 0) {
        const double per = sprite->playbackSpeedType == kFramesPerGameFrame ? 1.0 : gameSpeed;
        element->imageIndex += float(sprite->playbackSpeed / per * element->imageSpeed);
    }
    element->imageIndex = WrapOnce(element->imageIndex, Sprite_GetFrameCount(element->sprite));
}

void StepTilemap(CLayerTilemapElement* element, double gameSpeed) {
    const CBackground* tileset = Background_Get(element->tileset);
    if (!tileset || tileset->frameCount <= 0 || tileset->frameLength == 0 || gameSpeed == 0) return;
    const double step = 1000000.0 / double(tileset->frameLength) / gameSpeed;
    element->frame = float(std::fmod(double(element->frame) + step, double(tileset->frameCount)));
}

}  // namespace

void CRoom::UpdateLayers(double gameSpeed) {
    for (CLayer* layer = layers.first; layer; layer = layer->next) {
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        for (CLayerElement* e = layer->elements.first; e; e = e->next) {
            switch (e->Kind()) {
            case LAYER_ELEMENT_BACKGROUND:
                StepBackground(static_cast<CLayerBackgroundElement*>(e), gameSpeed);
                break;
            case LAYER_ELEMENT_SPRITE:
                StepSprite(static_cast<CLayerSpriteElement*>(e), gameSpeed);
                break;
            case LAYER_ELEMENT_TILEMAP:
                StepTilemap(static_cast<CLayerTilemapElement*>(e), gameSpeed);
                break;
            case LAYER_ELEMENT_INSTANCE: {
                // Deactivated instances stand last on a room layer: nothing animates after them.
                const CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
                if (layer->space == LAYER_SPACE_ROOM && instance && (instance->flags & INSTANCE_FLAG_DEACTIVATED))
                    goto nextLayer;
                break;
            }
            default:
                break;
            }
        }
    nextLayer:;
    }
}
