// The ROOM chunk: room records read into the definition table.
//
// A room record (u32 words at file offsets of the image; texts and lists are
// file offsets, 0 meaning none):
//   0 name, 4 caption, 8 width, 12 height, 16 speed, 20 persistent,
//   24 two words not read, 32 creation code id (-1 none), 36 u16 flags
//   (bit 0 views enabled, bit 1 clear with the window colour, bit 2 set: no
//   display-buffer clear), 38 i16 record version, 40 legacy backgrounds list,
//   44 views list, 48 instances list, 52 legacy tiles list, 56 creation order
//   (version 4 and later: u32 count, i32 ids), 60 physics world flag, 64 four
//   words not read, 80 gravity x, 84 gravity y, 88 pixels to metres (floats;
//   60 to 92 only from header format 6 on; a room with physics needs a
//   positive scale), 92 layers list (version 2 and later), 96 sequences list
//   (version 3 and later).
// A view record is 14 i32: visible, view x, y, width, height, port x, y,
// width, height, h border, v border, h speed, v speed, follow object.
//
// Nothing here is trusted: a record, list or text that does not lie inside
// the image fails the load. Instance records have their two code words
// rewritten in place, so they must lie inside the ROOM chunk itself and no
// byte of a code word may be rewritten twice (two list entries, or two
// overlapping records, naming the same bytes). The ids they held are kept
// for the image, so that loading the same image again starts from them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "runner/code/code.h"
#include "runner/data/game_header.h"
#include "runner/world/physics_hooks.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/code_runner.h"
#include "runner/data/wad.h"
#include "runner/base/asset.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"

namespace {

constexpr uint32_t kViewRecordSize = 56;

bool ImageHas(uint64_t offset, uint64_t n) { return offset <= g_Wad.size && n <= g_Wad.size - offset; }

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(Wad_Get32(p)); }

float F32(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Truncation toward zero that stays defined for any float the file holds.
int32_t Truncate(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// A list {u32 count, count u32 values} at a file offset; offset 0 is no list.
bool ReadList(uint32_t at, int32_t room, const char* what, uint32_t* count, const uint8_t** values) {
    *count = 0;
    *values = nullptr;
    if (at == 0) return true;
    if (!ImageHas(at, 4)) return Wad_Fail("ROOM chunk: the %s list of room %d lies outside the data file", what, room);
    const uint32_t n = Wad_Get32(g_Wad.image + at);
    if (!ImageHas(uint64_t(at) + 4, 4ull * n))
        return Wad_Fail("ROOM chunk: the %s list of room %d (%u entries) runs past the end of the data file", what,
                        room, n);
    *count = n;
    *values = g_Wad.image + at + 4;
    return true;
}

// A code id of the file: -1 (none) or one of the code entries.
bool CheckCodeId(int32_t id, int32_t room, const char* what) {
    if (id == -1 || (id >= 0 && id < Code_EntryCount())) return true;
    return Wad_Fail("ROOM chunk: room %d names %s code %d, not one of the %d code entries", room, what, id,
                    Code_EntryCount());
}

// Marks the bytes [at, at + 4) of the chunk as rewritten; false when one was before.
bool MarkPatched(std::vector<bool>* patched, uint32_t at) {
    for (uint32_t b = at; b < at + 4; ++b) {
        if ((*patched)[b]) return false;
        (*patched)[b] = true;
    }
    return true;
}

// The code ids the instance records held before their words were rewritten,
// by file offset, for the image they were read from: a second load of the
// same image (the tables are emptied and the chunks read again) translates
// the ids again, never the table positions written over them.
// A word that no longer holds what was written over it belongs to another
// image mapped at the same address, and is read as it is.
struct PatchedWord {
    int32_t original;
    uint32_t written;
};
struct OriginalCodes {
    const uint8_t* image = nullptr;
    std::unordered_map<uint32_t, PatchedWord> byOffset;
} g_originalCodes;

int32_t OriginalCode(uint32_t at) {
    if (g_originalCodes.image == g_Wad.image) {
        const auto it = g_originalCodes.byOffset.find(at);
        if (it != g_originalCodes.byOffset.end() && it->second.written == Wad_Get32(g_Wad.image + at))
            return it->second.original;
    }
    return I32(g_Wad.image + at);
}

void RememberCode(uint32_t at, int32_t id, uint32_t written) {
    if (g_originalCodes.image != g_Wad.image) {
        g_originalCodes.byOffset.clear();
        g_originalCodes.image = g_Wad.image;
    }
    g_originalCodes.byOffset[at] = PatchedWord{id, written};
}

}  // namespace

void Room_ForgetImage() {
    KV_ASSERT(Thread_IsMain());
    g_originalCodes.byOffset.clear();
    g_originalCodes.image = nullptr;
}

RoomInstanceRecord RoomInstanceRecord_Read(const uint8_t* at) {
    KV_ASSERT(Thread_IsMain());
    RoomInstanceRecord r;
    std::memcpy(&r, at, sizeof r);
    return r;
}

bool CRoom::LoadDefinition(uint32_t offset, const uint8_t* chunk, uint32_t chunkLength, std::vector<bool>* patched) {
    const int32_t n = index;
    if (!ImageHas(offset, 40))
        return Wad_Fail("ROOM chunk: the record of room %d at offset %d lies outside the data file", n, int32_t(offset));
    const uint8_t* r = g_Wad.image + offset;
    recordVersion = static_cast<int16_t>(Wad_Get16(r + 38));
    const bool physicsFields = g_Wad.bytecodeVersion >= 6;
    uint32_t size = 56;
    if (recordVersion >= 4) size = 60;
    if (physicsFields) size = 92;
    if (recordVersion >= 2) size = 96;
    if (recordVersion >= 3) size = 100;
    if (!ImageHas(offset, size))
        return Wad_Fail("ROOM chunk: the record of room %d (version %d) at offset %d runs past the end of the data file",
                        n, recordVersion, int32_t(offset));
    record = r;

    const char* text = nullptr;
    if (!Wad_String(Wad_Get32(r), &text))
        return Wad_Fail("ROOM chunk: the name of room %d lies outside the data file", n);
    Room_SetText(&name, text);
    if (!Wad_String(Wad_Get32(r + 4), &text))
        return Wad_Fail("ROOM chunk: the caption of room %d lies outside the data file", n);
    Room_SetText(&caption, text);
    width = I32(r + 8);
    height = I32(r + 12);
    speed = I32(r + 16);
    persistent = Wad_Get32(r + 20) != 0;

    if (g_Wad.hasCode || g_CodeLinkTable) {
        const int32_t code = I32(r + 32);
        if (!CheckCodeId(code, n, "creation")) return false;
        creationCode = code == -1 ? nullptr : CCode_GetByIndex(CCode_Register(code, 0));
    }

    const uint16_t flags = Wad_Get16(r + 36);
    viewsEnabled = flags & 1;
    clearWithWindowColour = flags & 2;
    clearDisplayBuffer = !(flags & 4);

    if (physicsFields) {
        physicsEnabled = Wad_Get32(r + 60) != 0;
        gravityX = Truncate(F32(r + 80));
        gravityY = Truncate(F32(r + 84));
        pixelsToMetres = F32(r + 88);
        // Every length of the world is divided by the scale.
        if (physicsEnabled && !(pixelsToMetres > 0 && std::isfinite(pixelsToMetres)))
            return Wad_Fail("ROOM chunk: room %d uses physics with a scale of %g metres per pixel", n,
                            double(pixelsToMetres));
        // Steps per second: the game's speed (the runner's default without one).
        const auto speed = int32_t(std::min(Header_GameSpeed(), double(INT32_MAX)));
        if (physicsEnabled && !physicsWorld && g_PhysicsHooks.makeWorld)
            physicsWorld = g_PhysicsHooks.makeWorld(pixelsToMetres, speed, float(gravityX), float(gravityY));
    }

    uint32_t count = 0;
    const uint8_t* values = nullptr;
    if (!ReadList(Wad_Get32(r + 40), n, "background", &count, &values)) return false;
    if (count) return Wad_Fail("Background found");

    if (!ReadList(Wad_Get32(r + 44), n, "view", &count, &values)) return false;
    // A room has eight view slots: entries past them are not read.
    for (uint32_t i = 0; i < count && i < uint32_t(ROOM_VIEW_COUNT); ++i) {
        const uint32_t at = Wad_Get32(values + 4 * i);
        if (at == 0) continue;  // the slot keeps its defaults
        if (!ImageHas(at, kViewRecordSize))
            return Wad_Fail("ROOM chunk: view %u of room %d at offset %d lies outside the data file", i, n, int32_t(at));
        const uint8_t* v = g_Wad.image + at;
        RoomView& view = views[i];
        view.visible = Wad_Get32(v) != 0;
        view.viewX = float(I32(v + 4));
        view.viewY = float(I32(v + 8));
        view.viewWidth = float(I32(v + 12));
        view.viewHeight = float(I32(v + 16));
        view.portX = I32(v + 20);
        view.portY = I32(v + 24);
        view.portWidth = I32(v + 28);
        view.portHeight = I32(v + 32);
        view.hBorder = I32(v + 36);
        view.vBorder = I32(v + 40);
        view.hSpeed = I32(v + 44);
        view.vSpeed = I32(v + 48);
        view.followObject = I32(v + 52);
        view.angle = 0;
        view.cameraId = -1;  // cameras are made from the views once they exist
    }

    if (!ReadList(Wad_Get32(r + 48), n, "instance", &count, &values)) return false;
    const uint32_t chunkStart = static_cast<uint32_t>(chunk - g_Wad.image);
    instanceRecords.clear();
    instanceRecords.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Wad_Get32(values + 4 * i);
        if (at < chunkStart || uint64_t(at) + ROOM_INSTANCE_RECORD_SIZE > uint64_t(chunkStart) + chunkLength)
            return Wad_Fail("ROOM chunk: instance record %u of room %d at offset %d lies outside the ROOM chunk", i, n,
                            int32_t(at));
        uint8_t* rec = g_Wad.image + at;
        const int32_t creation = OriginalCode(at + 16);
        const int32_t preCreate = OriginalCode(at + 44);
        if (!CheckCodeId(creation, n, "instance creation") || !CheckCodeId(preCreate, n, "instance pre-create"))
            return false;
        if (!MarkPatched(patched, at - chunkStart + 16) || !MarkPatched(patched, at - chunkStart + 44))
            return Wad_Fail("ROOM chunk: instance record %u of room %d at offset %d shares its code words with another",
                            i, n, int32_t(at));
        const auto creationIndex = static_cast<uint32_t>(CCode_Register(creation, 0));
        const auto preCreateIndex = static_cast<uint32_t>(CCode_Register(preCreate, 0));
        RememberCode(at + 16, creation, creationIndex);
        RememberCode(at + 44, preCreate, preCreateIndex);
        Wad_Put32(rec + 16, creationIndex);
        Wad_Put32(rec + 44, preCreateIndex);
        instanceRecords.push_back(rec);
    }

    if (!ReadList(Wad_Get32(r + 52), n, "tile", &count, &values)) return false;
    if (count) return Wad_Fail("Room tiles found\n");

    if (recordVersion >= 4) {
        if (!ReadList(Wad_Get32(r + 56), n, "creation order", &count, &values)) return false;
        creationOrder.reserve(count ? count : 256);
        for (uint32_t i = 0; i < count; ++i) creationOrder.push_back(I32(values + 4 * i));
    }
    if (recordVersion >= 2) {
        const uint32_t layers = Wad_Get32(r + 92);
        if (!LayerManager_LoadRoomLayers(this, layers)) return false;
        layerList = layers ? g_Wad.image + layers : nullptr;
    }
    if (recordVersion >= 3) {
        // {count, sequence indices}; a count of 0 or below lists nothing. The
        // sequences load after the rooms: the layer is built once they exist.
        const uint32_t at = Wad_Get32(r + 96);
        if (at != 0) {
            if (!ImageHas(at, 4))
                return Wad_Fail("ROOM chunk: the sequence list of room %d lies outside the data file", n);
            const int32_t listed = I32(g_Wad.image + at);
            if (listed > 0 && !ImageHas(uint64_t(at) + 4, 4ull * uint32_t(listed)))
                return Wad_Fail("ROOM chunk: the sequence list of room %d (%d entries) runs past the end of the data file",
                                n, listed);
            sequenceList = g_Wad.image + at;
        }
    }
    return true;
}

bool Room_Load(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    Room_ClearDefinitions();
    const WadPayload p{payload, length};
    if (!p.Has(0, 4)) return Wad_Fail("ROOM chunk too short for its count");
    const uint32_t n = p.U32(0);
    if (!p.Has(4, 4ull * n)) return Wad_Fail("ROOM chunk: a list of %u rooms does not fit its %u bytes", n, length);
    std::vector<bool> patched(length, false);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = p.U32(4 + 4 * i);
        if (at == 0) {
            Room_Add(nullptr, nullptr);
            continue;
        }
        // Owned here until added: a failure may leave by a script exception.
        std::unique_ptr<CRoom> room(new CRoom());
        room->index = static_cast<int32_t>(i);
        if (!room->LoadDefinition(at, payload, length, &patched)) return false;
        CRoom* added = room.release();
        Room_Add(added, added->name);
    }
    return true;
}

void CRoom::AddSequenceLayerFromData() {
    if (!sequenceList) return;
    const int32_t count = I32(sequenceList);
    if (count <= 0) return;
    CLayer* layer = LayerManager_AddLayer(this, 0, "Sequence", LAYER_SPACE_ROOM);
    if (!layer) return;
    LayerManager_SetMaxLoadedLayerId(layer->id);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t sequence = I32(sequenceList + 4 + 4 * uint32_t(i));
        if (!Asset_Exists(sequence, ASSET_SEQUENCE)) continue;
        CLayerSequenceElement* e = LayerManager_NewSequenceElement();
        e->sequence = sequence;
        e->sequenceInstance = -1;
        e->x = e->y = 0;
        LayerManager_AddElement(this, layer, e, false);
    }
}
