#include "runner/draw/texture_group_sprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/core/value_convert.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/gfx/texture_group.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"

namespace {

// The keys, compared as variable ids.
enum Key : int32_t {
    kSprites, kFrames, kWidth, kHeight, kXOffset, kYOffset, kTp, kX, kY, kW, kH, kXOffsetFrame, kYOffsetFrame,
    kCropWidth, kCropHeight, kOriginalWidth, kOriginalHeight, kTexture, kBBoxLeft, kBBoxTop, kBBoxRight,
    kBBoxBottom, kFrameSpeed, kFrameType, kRotatedBounds, kNineSlice, kLeft, kRight, kTop, kBottom, kTileLeft,
    kTileRight, kTileTop, kTileBottom, kTileCentre, kMessages, kFrame, kMessage, kDuration, kImageIndex,
    kFrameInfo, kCollisionMask, kCollisionMasks, kBBoxKind, kKeyCount
};

constexpr const char* kKeyNames[kKeyCount] = {
    "sprites", "frames", "width", "height", "xoffset", "yoffset", "tp", "x", "y", "w", "h", "x_offset",
    "y_offset", "crop_width", "crop_height", "original_width", "original_height", "texture", "bbox_left",
    "bbox_top", "bbox_right", "bbox_bottom", "frame_speed", "frame_type", "rotated_bounds", "nineslice", "left",
    "right", "top", "bottom", "tilemode_left", "tilemode_right", "tilemode_top", "tilemode_bottom",
    "tilemode_centre", "messages", "frame", "message", "duration", "image_index", "frame_info",
    "collision_mask", "collision_masks", "bbox_kind"};

int32_t g_ids[kKeyCount];
bool g_idsMade = false;

// Looked up once; again when the variable tables were made anew since.
void InitKeyIds() {
    if (g_idsMade && g_ids[kSprites] >= 0 && std::strcmp(Variable_GetName(g_ids[kSprites]), "sprites") == 0) return;
    for (int32_t k = 0; k < kKeyCount; ++k) g_ids[k] = Variable_FindOrAddId(kKeyNames[k]);
    g_idsMade = true;
}

int32_t KeyOf(int32_t id) {
    for (int32_t k = 0; k < kKeyCount; ++k)
        if (g_ids[k] == id) return k;
    return -1;
}

void Say(const std::string& line) { GameConsole.Output("%s\n", line.c_str()); }
std::string Quoted(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

const ZZObjectBase* StructOf(const RValue* v) {
    return v && RValue_GetKind(v) == KIND_OBJECT ? v->obj : nullptr;
}

// Calls visit(id, value) for each member, in the slot order of its map.
template <class Visit>
void Members(const ZZObjectBase* object, Visit visit) {
    const VarMap* map = object ? object->varMap : nullptr;
    if (!map) return;
    for (int32_t i = 0; i < map->capacity; ++i) {
        const VarMapEntry& e = map->entries[i];
        if (e.hash == 0 || !e.cell || RValue_GetKind(e.cell) == KIND_UNSET) continue;
        visit(e.id, e.cell);
    }
}

int16_t I16(const RValue* v) { return int16_t(RValue_ToInt32(v)); }

// An int member read whole: a number no int holds (1e9994 reads as an
// infinity) is refused instead of becoming INT_MIN. Other kinds convert as
// ints always do.
bool WholeInt(const RValue* v, int32_t* out) {
    const uint32_t kind = RValue_GetKind(v);
    if (kind != KIND_REAL && kind != KIND_INT64) {
        *out = RValue_ToInt32(v);
        return true;
    }
    int64_t n = 0;
    if (!ZZGSize(v, 0, INT32_MIN, INT32_MAX, &n)) return false;
    *out = int32_t(n);
    return true;
}

// The definition of one sprite as read.
struct Definition {
    std::vector<TexturePageEntry> frames;
    std::vector<const RValue*> frameStructs;
    int32_t width = -1, height = -1;
    int32_t xoffset = 0, yoffset = 0;
    float box[4] = {0, 0, 0, 0};
    bool boxSet[4] = {false, false, false, false};
    float speed = 30;
    int32_t speedType = 0;
    bool rotated = false;
    int32_t bboxKind = -1;
    std::vector<const RValue*> masks;
    const RValue* nineSlice = nullptr;
    std::vector<SpriteDefinitionMessage> messages;
    std::vector<SpriteDefinitionFrameInfo> frameInfo;
};

// One frame's entry: defaults from the sprite's size, the group's first page.
TexturePageEntry ReadFrame(const RValue* frame, const TextureGroup* group, int32_t width, int32_t height,
                           const char* sprite) {
    const auto w = int16_t(width), h = int16_t(height);
    const int32_t first = group->textures.empty() ? -1 : group->textures[0];
    TexturePageEntry e{0, 0, w, h, 0, 0, w, h, w, h, int16_t(first)};
    Members(StructOf(frame), [&](int32_t id, const RValue* v) {
        switch (KeyOf(id)) {
            case kX: e.sourceX = I16(v); break;
            case kY: e.sourceY = I16(v); break;
            case kW: e.sourceWidth = I16(v); break;
            case kH: e.sourceHeight = I16(v); break;
            case kXOffsetFrame: e.targetX = I16(v); break;
            case kYOffsetFrame: e.targetY = I16(v); break;
            case kCropWidth: e.targetWidth = I16(v); break;
            case kCropHeight: e.targetHeight = I16(v); break;
            case kOriginalWidth: e.untrimmedWidth = I16(v); break;
            case kOriginalHeight: e.untrimmedHeight = I16(v); break;
            case kTexture: e.page = I16(v); break;
            case kTp: {
                // An index outside the group's pages keeps the page already chosen.
                const int32_t tp = RValue_ToInt32(v);
                if (tp >= 0 && size_t(tp) < group->textures.size()) e.page = int16_t(group->textures[size_t(tp)]);
                break;
            }
            default:
                Say("unknown frame definition key " + Quoted(Variable_GetName(id)) + " for sprite " + Quoted(sprite));
        }
    });
    return e;
}

void ReadNineSlice(const RValue* value, CNineSliceData* n, const char* sprite) {
    Members(StructOf(value), [&](int32_t id, const RValue* v) {
        switch (KeyOf(id)) {
            case kLeft: n->left = RValue_ToInt32(v); break;
            case kTop: n->top = RValue_ToInt32(v); break;
            case kRight: n->right = RValue_ToInt32(v); break;
            case kBottom: n->bottom = RValue_ToInt32(v); break;
            case kTileLeft: n->tileModes[NINESLICE_LEFT] = RValue_ToInt32(v); break;
            case kTileTop: n->tileModes[NINESLICE_TOP] = RValue_ToInt32(v); break;
            case kTileRight: n->tileModes[NINESLICE_RIGHT] = RValue_ToInt32(v); break;
            case kTileBottom: n->tileModes[NINESLICE_BOTTOM] = RValue_ToInt32(v); break;
            case kTileCentre: n->tileModes[NINESLICE_CENTRE] = RValue_ToInt32(v); break;
            default:
                Say("unknown nineslice definition key " + Quoted(Variable_GetName(id)) + " for sprite " +
                    Quoted(sprite));
        }
    });
}

SpriteSequenceBuilder g_sequenceBuilder = nullptr;

SpriteDefinitionMessage ReadMessage(const RValue* value, const char* sprite) {
    SpriteDefinitionMessage m;
    Members(StructOf(value), [&](int32_t id, const RValue* v) {
        switch (KeyOf(id)) {
            case kFrame: m.frame = float(RValue_ToReal(v)); break;
            case kMessage: {
                m.hasText = RValue_GetKind(v) == KIND_STRING;
                m.text = m.hasText ? RValue_StringText(v) : "";
                break;
            }
            default:
                Say("unknown broadcast message definition key " + Quoted(Variable_GetName(id)) + " for sprite " +
                    Quoted(sprite));
        }
    });
    return m;
}

// A key the entry leaves out takes its place in the list: frame and image
// index the entry's position, one frame long.
SpriteDefinitionFrameInfo ReadFrameInfo(const RValue* value, const char* sprite, int32_t position) {
    SpriteDefinitionFrameInfo f{float(position), 1, position};
    Members(StructOf(value), [&](int32_t id, const RValue* v) {
        switch (KeyOf(id)) {
            case kFrame: f.frame = float(RValue_ToReal(v)); break;
            case kDuration: f.duration = float(RValue_ToReal(v)); break;
            case kImageIndex: f.imageIndex = RValue_ToInt32(v); break;
            default:
                Say("unknown frame info definition key " + Quoted(Variable_GetName(id)) + " for sprite " +
                    Quoted(sprite));
        }
    });
    return f;
}

// The elements of an array value that are structs.
template <class Visit>
void StructElements(const RValue* array, Visit visit) {
    for (int32_t i = 0; i < RValue_ArrayLength(array); ++i) {
        const RValue* e = RValue_ArrayElementPtr(array, i);
        if (StructOf(e)) visit(e);
    }
}

bool IsArray(const RValue* v) { return RValue_GetKind(v) == KIND_ARRAY; }

// Bits of the shape inscribed in the box: kind 2 an ellipse, 3 a diamond.
void FillShape(const CSprite* s, int32_t kind, uint8_t* mask) {
    const float left = s->bboxLeft, right = s->bboxRight, top = s->bboxTop, bottom = s->bboxBottom;
    const float cx = (left + right) / 2, rx = cx - left + 0.5f;
    const float cy = (top + bottom) / 2, ry = cy - top + 0.5f;
    if (!(rx > 0) || !(ry > 0)) return;
    const int32_t rowBytes = s->MaskRowBytes();
    const auto x0 = int32_t(left), x1 = int32_t(right), y0 = int32_t(top), y1 = int32_t(bottom);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
            const bool inside = kind == 2 ? dx * dx + dy * dy < 1 : std::fabs(dx) + std::fabs(dy) < 1;
            if (!inside) continue;
            const int32_t col = x - x0, row = y - y0;
            mask[size_t(row) * size_t(rowBytes) + size_t(col >> 3)] |= uint8_t(0x80 >> (col & 7));
        }
}

void SetSpriteMasks(CSprite* s, const char* name, const std::vector<const RValue*>& arrays, int32_t kind) {
    if (kind < 0 && arrays.empty()) return;
    const int64_t rowBytes = s->MaskRowBytes(), rows = s->MaskRows();
    const int64_t size = rowBytes * rows;
    if (size <= 0 || size > INT32_MAX) return;
    const bool fromArrays = kind == -1 || kind == 0;
    const int32_t count = fromArrays && arrays.size() > 1 ? std::max(s->numFrames, 1) : 1;
    s->FreeMasks();
    s->maskCount = count;
    s->masks = static_cast<SpriteMask*>(KV_ALLOC(sizeof(SpriteMask) * size_t(count), true));
    for (int32_t i = 0; i < count; ++i) {
        s->masks[i].size = int32_t(size);
        s->masks[i].bytes = static_cast<uint8_t*>(KV_ALLOC(size_t(size), true));
    }
    s->perFrameMasks = count > 1;
    s->masksBuilt = true;
    if (fromArrays) {
        if (size_t(count) != arrays.size())
            Say("error unexpected number of masks for sprite " + Quoted(name) + " expected " + std::to_string(count) +
                " got " + std::to_string(arrays.size()));
        for (size_t m = 0; m < std::min(size_t(count), arrays.size()); ++m) {
            const int32_t length = RValue_ArrayLength(arrays[m]);
            if (length != size)
                Say("error unexpected size of mask " + std::to_string(m) + " for sprite " + Quoted(name) +
                    " expected " + std::to_string(size) + " got " + std::to_string(length));
            for (int32_t i = 0; i < std::min(int32_t(size), length); ++i)
                s->masks[m].bytes[i] = uint8_t(RValue_ToInt32(RValue_ArrayElementPtr(arrays[m], i)));
        }
    } else if (kind == 2 || kind == 3) {
        FillShape(s, kind, s->masks[0].bytes);
    } else if (kind == 4) {
        Say("error unable to set a spine collision for sprite " + Quoted(name));
    }
}

// The sprite's index; -1, with the reason in *refused, for a size, origin or
// box no int holds (the sprite is then not made).
int32_t AddSprite(const TextureGroup* group, const char* name, const RValue* definition, std::string* refused) {
    Definition d;
    Members(StructOf(definition), [&](int32_t id, const RValue* v) {
        const int32_t k = KeyOf(id);
        auto wrongKind = [&](const char* what) { Say("sprite " + Quoted(name) + what); };
        auto refuse = [&] {
            if (refused->empty())
                *refused = "sprite " + Quoted(name) + " " + Quoted(Variable_GetName(id)) + " " + ZZGNumberText(v, 0) +
                           " is beyond what an int holds";
        };
        auto whole = [&](int32_t* out) {
            if (!WholeInt(v, out)) refuse();
        };
        switch (k) {
            case kFrames:
                if (!IsArray(v)) {
                    wrongKind(" frames entry should be an array");
                    break;
                }
                StructElements(v, [&](const RValue* f) { d.frameStructs.push_back(f); });
                break;
            case kWidth: whole(&d.width); break;
            case kHeight: whole(&d.height); break;
            case kXOffset: whole(&d.xoffset); break;
            case kYOffset: whole(&d.yoffset); break;
            case kBBoxLeft:
            case kBBoxTop:
            case kBBoxRight:
            case kBBoxBottom: {
                const int32_t side = k == kBBoxLeft ? 0 : k == kBBoxTop ? 1 : k == kBBoxRight ? 2 : 3;
                // Masks are drawn over the box's whole pixels.
                const double edge = RValue_ToReal(v);
                if (!(edge > -2147483648.0 && edge < 2147483648.0)) refuse();
                else d.box[side] = float(edge);
                d.boxSet[side] = true;
                break;
            }
            case kFrameSpeed: d.speed = float(RValue_ToReal(v)); break;
            case kFrameType: d.speedType = RValue_ToInt32(v); break;
            case kRotatedBounds: d.rotated = RValue_ToBool(v); break;
            case kBBoxKind: d.bboxKind = RValue_ToInt32(v); break;
            case kCollisionMask:
                if (!IsArray(v)) wrongKind(" collision_mask entry should be an array");
                else d.masks.push_back(v);
                break;
            case kCollisionMasks:
                if (!IsArray(v)) {
                    wrongKind(" collision_masks entry should be an array");
                    break;
                }
                for (int32_t i = 0; i < RValue_ArrayLength(v); ++i)
                    if (IsArray(RValue_ArrayElementPtr(v, i))) d.masks.push_back(RValue_ArrayElementPtr(v, i));
                break;
            case kNineSlice:
                if (!StructOf(v)) wrongKind(" nineslice entry should be a struct");
                else d.nineSlice = v;
                break;
            case kMessages:
                if (!IsArray(v)) wrongKind(" messages entry should be an array");
                else StructElements(v, [&](const RValue* m) { d.messages.push_back(ReadMessage(m, name)); });
                break;
            case kFrameInfo:
                if (!IsArray(v)) wrongKind(" frame_info entry should be an array");
                else
                    StructElements(v, [&](const RValue* f) {
                        d.frameInfo.push_back(ReadFrameInfo(f, name, int32_t(d.frameInfo.size())));
                    });
                break;
            default:
                Say("unknown sprite definition key " + Quoted(Variable_GetName(id)) + " for sprite " + Quoted(name));
        }
    });
    if (!refused->empty()) return -1;
    // Frames take the sprite's final size, whatever order the keys came in.
    for (const RValue* f : d.frameStructs) d.frames.push_back(ReadFrame(f, group, d.width, d.height, name));

    if (!d.boxSet[0]) d.box[0] = 0;
    if (!d.boxSet[1]) d.box[1] = 0;
    if (!d.boxSet[2]) d.box[2] = float(int64_t(d.width) - 1);
    if (!d.boxSet[3]) d.box[3] = float(int64_t(d.height) - 1);
    if (d.box[1] > d.box[3]) std::swap(d.box[1], d.box[3]);
    if (d.box[0] > d.box[2]) std::swap(d.box[0], d.box[2]);

    const int32_t index = Sprite_CreateNew(name);
    CSprite* s = Sprite_Get(index);
    s->width = d.width, s->height = d.height;
    s->originX = d.xoffset, s->originY = d.yoffset;
    s->numFrames = int32_t(d.frames.size());
    s->bboxLeft = d.box[0], s->bboxTop = d.box[1], s->bboxRight = d.box[2], s->bboxBottom = d.box[3];
    s->playbackSpeed = d.speed, s->playbackSpeedType = d.speedType;
    s->collisionKind = d.rotated ? SPRITE_COLLISION_ROTATED : SPRITE_COLLISION_BOX;
    s->ComputeCullRadius();
    const int32_t n = s->numFrames;
    if (n > 0) {
        s->ownedEntries = static_cast<TexturePageEntry*>(KV_ALLOC(sizeof(TexturePageEntry) * size_t(n), false));
        std::memcpy(s->ownedEntries, d.frames.data(), sizeof(TexturePageEntry) * size_t(n));
        s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(TexturePageEntry*) * size_t(n), false));
        for (int32_t i = 0; i < n; ++i) s->pageEntries[i] = &s->ownedEntries[i];
        s->pageEntryCount = s->ownedEntryCount = n;
        s->ownsPageEntries = true;
    }
    SetSpriteMasks(s, name, d.masks, d.bboxKind);
    if (d.nineSlice) {
        auto* nine = new CNineSliceData();
        nine->left = nine->top = nine->right = nine->bottom = -1;
        ReadNineSlice(d.nineSlice, nine, name);
        nine->enabled = true;
        nine->dirty = true;
        s->SetNineSlice(nine);
    }
    if ((!d.messages.empty() || !d.frameInfo.empty()) && g_sequenceBuilder)
        g_sequenceBuilder(s, d.messages, d.frameInfo);
    return index;
}

void DeleteGroupSprites(const TextureGroup& group) {
    for (const int32_t s : group.sprites) Sprite_Delete(s);
}

}  // namespace

bool TextureGroup_AddDefinitions(TextureGroup* group, const RValue* definitions, std::string* error) {
    KV_ASSERT(Thread_IsMain());
    const ZZObjectBase* top = StructOf(definitions);
    if (!top) return true;
    InitKeyIds();
    bool ok = true;
    std::vector<int32_t> sprites;
    Members(top, [&](int32_t id, const RValue* v) {
        if (KeyOf(id) != kSprites) {
            const std::string text = std::string("unknown texture group style key ") + Variable_GetName(id);
            Say(text);
            if (error) *error = text;
            ok = false;
            return;
        }
        Members(StructOf(v), [&](int32_t spriteId, const RValue* definition) {
            const char* name = Variable_GetName(spriteId);
            if (!StructOf(definition)) {
                Say("sprite definition for " + Quoted(name) + " must be a struct");
                return;
            }
            std::string refused;
            const int32_t index = AddSprite(group, name, definition, &refused);
            if (index >= 0) {
                sprites.push_back(index);
                return;
            }
            Say(refused);
            if (error) *error = refused;
            ok = false;
        });
    });
    group->sprites = std::move(sprites);
    return ok;
}

void TextureGroup_SetSequenceBuilder(SpriteSequenceBuilder builder) {
    KV_ASSERT(Thread_IsMain());
    g_sequenceBuilder = builder;
}

void TextureGroupSprites_Install() {
    KV_ASSERT(Thread_IsMain());
    TextureGroup_SetAssetDeleter(DeleteGroupSprites);
}
