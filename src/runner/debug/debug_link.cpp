#include "runner/debug/debug_link.h"
#include "runner/debug/debug_code_info.h"
#include "runner/debug/debug_wire.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/thread/thread.h"
#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/breakpoints.h"
#include "runner/code/profiler.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/data/game_header.h"
#include "runner/data/wad.h"
#include "runner/io/buffer_table.h"
#include "runner/debug/instance_under_mouse.h"
#include "runner/input/input_state.h"
#include "runner/code/debug_info.h"
#include "runner/window/window.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/vm/vm.h"
#include "runner/vm/vm_ops.h"
#include "runner/draw/draw_state.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"
#include "runner/core/value_helpers.h"
#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"

namespace {

struct LinkState {
    DebugServer* server = nullptr;
    bool connected = false;
    bool paused = false;
    bool quitRequested = false;
    bool breakpointsReceived = false;
    int64_t lastService = 0;
    std::vector<float> fpsHistory;
    std::vector<DebugEvent> events;
    bool overflow = false;
    std::string console;
    bool consoleMade = false;
    int32_t picked = -1;
    int32_t stepMode = -1;
    int32_t recordedLine = -1;
    const char* recordedCode = nullptr;  // the source text of the frame the step began in
    ZZObjectBase* recordedSelf = nullptr;
    int32_t recordedMeasure = 0;
    bool mouseDown = false;  // the left button at the last look while paused
    bool serving = false;    // inside the server's processing of requests
    bool pauseRequest = false;
    bool breakpointsSuspended = false;  // from a restart until its room starts
    std::string pendingError;
    // 100000 plus the variable names the last code information listed: ids
    // below it the debugger knows by number.
    int32_t nameLimit = 0;
    int32_t fps = 0;        // frames of the last second
    float fpsReal = 0;      // the frame rate the last frame's work allows
};
LinkState g_link;
DebugLinkServices g_services;

// ---- writing a reply ------------------------------------------------------------------------

template <typename T>
void Put(IBuffer* b, T v) {
    DebugWire_Put(b, v);
}
void PutU32(IBuffer* b, uint32_t v) { DebugWire_PutU32(b, v); }
void PutS32(IBuffer* b, int32_t v) { DebugWire_PutS32(b, v); }
using Placeholder = DebugWireCount;
void WriteString(IBuffer* b, const char* text) { DebugWire_String(b, text); }

// The value's kind word and payload. Struct and array addresses become ones
// this client may name later.
void WriteValue(DebugClient* client, IBuffer* b, const RValue* v) {
    PutU32(b, v->kind);
    switch (RValue_GetKind(v)) {
        case KIND_REAL:
        case KIND_BOOL:
            Put(b, v->real);
            break;
        case KIND_STRING:
            WriteString(b, v->str ? RefString_Text(v->str) : nullptr);
            break;
        case KIND_ARRAY:
            if (v->arr) {
                auto [at, added] = client->sentArrays.try_emplace(reinterpret_cast<uint64_t>(v->arr));
                if (added) {
                    at->second.i64 = 0;
                    RValue_Copy(&at->second, v);
                }
            }
            Put(b, static_cast<uint64_t>(v->i64));
            break;
        case KIND_PTR:
        case KIND_INT64:
        case KIND_REF:
            Put(b, static_cast<uint64_t>(v->i64));
            break;
        case KIND_OBJECT:
            if (v->obj) client->sentAddresses.insert(reinterpret_cast<uint64_t>(v->obj));
            Put(b, reinterpret_cast<uint64_t>(v->obj));
            PutS32(b, v->obj ? v->obj->objectKind : 0);
            break;
        case KIND_INT32:
            PutS32(b, v->i32);
            break;
        default:
            break;
    }
}

// ---- reading a request ----------------------------------------------------------------------

// Bounded reads of a request: a read past its end gives 0 and marks it short.
struct Request {
    const uint8_t* bytes;
    uint32_t length;
    uint32_t at = 0;
    bool shortRead = false;
    template <typename T>
    T Read() {
        T v{};
        if (at > length || length - at < sizeof v) {
            shortRead = true;
            at = length;
            return v;
        }
        std::memcpy(&v, bytes + at, sizeof v);
        at += sizeof v;
        return v;
    }
    uint32_t U32() { return Read<uint32_t>(); }
    int32_t S32() { return Read<int32_t>(); }
    uint64_t U64() { return Read<uint64_t>(); }
};

// ---- the replies ----------------------------------------------------------------------------

void WriteConsoleText(IBuffer* b) {
    if (g_link.consoleMade) {
        WriteString(b, g_link.console.c_str());
        g_link.console.clear();
    } else {
        WriteString(b, "");
    }
}

// The heap figures every status and state reply carries, less what the link
// itself holds (this reply buffer, the console text's).
void PutMemoryFigures(IBuffer* b) {
    uint64_t inUse = 0, pooled = 0, peak = 0;
    Debug_MemoryFigures(&inUse, &pooled, &peak);
    const uint64_t own = uint64_t(b->size) + (g_link.consoleMade ? kDebugConsoleBytes : 0);
    inUse = inUse > own ? inUse - own : 0;
    PutU32(b, static_cast<uint32_t>(std::min<uint64_t>(inUse, 0xFFFFFFFFu)));
    Put(b, pooled);
}

void WriteStatus(Request* r, IBuffer* b) {
    const uint32_t echo = r->U32();
    const int32_t flags = r->S32();
    PutU32(b, g_link.paused ? 1 : 0);
    PutU32(b, echo);
    PutU32(b, static_cast<uint32_t>(g_link.fpsHistory.size()));
    for (float f : g_link.fpsHistory) Put(b, f);
    g_link.fpsHistory.clear();
    PutS32(b, g_link.fps);
    PutMemoryFigures(b);
    Put(b, static_cast<uint16_t>(g_link.events.size()));
    for (const DebugEvent& e : g_link.events) {
        Put(b, static_cast<uint16_t>(e.category));
        WriteString(b, e.text.c_str());
    }
    g_link.events.clear();
    g_link.overflow = false;
    WriteConsoleText(b);
    Profiler_SetEnabled((flags & 1) != 0);
    if (g_services.setFramePacing) g_services.setFramePacing((flags & 2) == 0);
    Profiler_WriteDebugBlock(b);
}

// The request's own buffer is not one the debugger may read back.
void WriteBufferWindow(Request* r, IBuffer* b, int32_t requestBuffer) {
    const int32_t index = r->S32();
    const uint32_t kib = r->U32();
    PutU32(b, static_cast<uint32_t>(index));
    IBuffer* source = index == requestBuffer ? nullptr : Buffer_Get(index);
    if (!source) {
        PutU32(b, 0xFFFFFFFFu);
        return;
    }
    const uint32_t size = source->size;
    PutU32(b, size);
    PutU32(b, static_cast<uint32_t>(source->type));
    PutU32(b, static_cast<uint32_t>(source->alignment));
    PutU32(b, source->position);
    uint64_t start = uint64_t(kib) * 1024;
    if (start >= size) start = size == 0 ? 0 : (uint64_t(size - 1) / 1024) * 1024;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size - start, 1024));
    PutU32(b, static_cast<uint32_t>(start));
    PutU32(b, count);
    b->WriteBytes(source->data + start, 1, static_cast<int32_t>(count));
}

// The range header of a container dump: how many of `total` elements from
// *start on are sent (a peek, start < 0, sends all of at most 50).
uint32_t WriteRange(IBuffer* b, uint32_t total, int32_t* start) {
    PutU32(b, total);
    uint32_t count;
    if (*start < 0) {
        *start = 0;
        count = total <= 50 ? total : 0;
    } else {
        count = static_cast<uint32_t>(std::clamp<int64_t>(int64_t(total) - *start, 0, 50));
    }
    PutU32(b, count);
    return count;
}

CDS_List* FindList(int32_t index) {
    const DsIdTable* t = Ds_Table(DS_KIND_LIST);
    return t && index >= 0 && index < t->length ? static_cast<CDS_List*>(t->slots[index]) : nullptr;
}

CDS_Grid* FindGrid(int32_t index) {
    int32_t length = 0;
    CDS_Grid** table = DsGrid_GetTable(&length);
    return table && index >= 0 && index < length ? table[index] : nullptr;
}

// Kinds as the debugger numbers them.
enum { kDebugList = 0, kDebugMap, kDebugStack, kDebugQueue, kDebugPriority, kDebugGrid };

void WriteDsContents(DebugClient* client, Request* r, IBuffer* b) {
    const uint32_t kind = r->U32();
    const uint32_t index = r->U32();
    int32_t start = r->S32();
    PutU32(b, kind);
    PutU32(b, index);
    PutU32(b, start < 0 ? 0 : static_cast<uint32_t>(start));
    if (kind == kDebugList) {
        DsMutex_Lock();
        CDS_List* list = FindList(static_cast<int32_t>(index));
        if (!list) {
            DsMutex_Unlock();
            PutU32(b, 0xFFFFFFFFu);
            return;
        }
        const uint32_t count = WriteRange(b, static_cast<uint32_t>(list->Size()), &start);
        for (uint32_t i = 0; i < count; ++i) WriteValue(client, b, list->At(start + static_cast<int32_t>(i)));
        DsMutex_Unlock();
    } else if (kind == kDebugGrid) {
        CDS_Grid* grid = FindGrid(static_cast<int32_t>(index));
        if (!grid) {
            PutU32(b, 0xFFFFFFFFu);
            return;
        }
        const int32_t w = grid->width > 0 ? grid->width : 0, h = grid->height > 0 ? grid->height : 0;
        PutU32(b, static_cast<uint32_t>(w));
        PutU32(b, static_cast<uint32_t>(h));
        uint32_t columns;
        if (start < 0) {
            start = 0;
            columns = int64_t(w) * h <= 400 ? static_cast<uint32_t>(w) : 0;
        } else {
            // A column at or past the width is not the grid's.
            columns = start < w ? 1 : 0;
        }
        PutU32(b, columns);
        for (uint32_t c = 0; c < columns; ++c)
            for (int32_t y = 0; y < h; ++y) WriteValue(client, b, grid->Cell(start + static_cast<int32_t>(c), y));
    } else if (kind == kDebugMap) {
        const DsMutexScope lock;
        CDS_Map* map = DsMap_Get(static_cast<int32_t>(index));
        if (!map) {
            PutU32(b, 0xFFFFFFFFu);
            return;
        }
        const uint32_t count = WriteRange(b, static_cast<uint32_t>(map->Size()), &start);
        uint32_t seen = 0, written = 0;
        map->ForEach([&](const DsMapEntry& e) {
            if (seen++ < static_cast<uint32_t>(start) || written >= count) return;
            WriteValue(client, b, &e.key);
            WriteValue(client, b, &e.value);
            ++written;
        });
        if (written < count)
            GameConsole.Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", map->Size(), start,
                               static_cast<int>(count));
    } else if (kind == kDebugPriority) {
        CDS_Priority* priority = DsPriority_Find(static_cast<int32_t>(index));
        if (!priority) {
            PutU32(b, 0xFFFFFFFFu);
            return;
        }
        const uint32_t count = WriteRange(b, static_cast<uint32_t>(priority->Size()), &start);
        for (uint32_t i = 0; i < count; ++i) {
            WriteValue(client, b, &priority->values[start + static_cast<int32_t>(i)]);
            Put(b, RValue_AsReal(&priority->priorities[start + static_cast<int32_t>(i)]));
        }
    } else if (kind == kDebugQueue) {
        CDS_Queue* queue = DsQueue_Find(static_cast<int32_t>(index));
        if (!queue) {
            PutU32(b, 0xFFFFFFFFu);
            return;
        }
        const uint32_t count = WriteRange(b, static_cast<uint32_t>(queue->Size()), &start);
        for (uint32_t i = 0; i < count; ++i)
            WriteValue(client, b, &queue->items[queue->head + start + static_cast<int32_t>(i)]);
    } else if (kind == kDebugStack) {
        CDS_Stack* stack = DsStack_Find(static_cast<int32_t>(index));
        if (!stack) {
            PutU32(b, 0xFFFFFFFFu);
            return;
        }
        // From the top, newest first.
        const uint32_t count = WriteRange(b, static_cast<uint32_t>(stack->Size()), &start);
        for (uint32_t i = 0; i < count; ++i)
            WriteValue(client, b, &stack->items[stack->count - 1 - start - static_cast<int32_t>(i)]);
    }
}

// The value of a variable as a read gives it: an accessor through its getter
// (an error it raises leaves the variable undefined: a dump stops nothing).
void WriteReadValue(DebugClient* client, IBuffer* b, ZZObjectBase* holder, const VarMapEntry& e) {
    if (RValue_GetKind(e.cell) != KIND_ACCESSOR) {
        WriteValue(client, b, e.cell);
        return;
    }
    const RValue* read = nullptr;
    try {
        read = holder->GetVarRef(e.id);
    } catch (...) {
        read = nullptr;
    }
    RValue undefined{};
    undefined.kind = KIND_UNDEFINED;
    WriteValue(client, b, read ? read : &undefined);
}

// The prototypes every instance, function object or plain struct shares:
// their members (the text method) are no struct's own state.
bool IsSharedRootPrototype(const ZZObjectBase* o) {
    if (!o->className) return false;
    if (!std::strcmp(o->className, "[[Instance]]") || !std::strcmp(o->className, "[[Method]]")) return true;
    return o->objectKind == OBJECT_KIND_SHARED_PROTOTYPE &&
           (!std::strcmp(o->className, "struct") || !std::strcmp(o->className, "___struct___"));
}

// A struct's variables by name: its own, then each prototype's up the chain
// (not the instances' shared prototype, nor function objects).
void WriteStruct(DebugClient* client, IBuffer* b, ZZObjectBase* object) {
    Placeholder n(b);
    int32_t depth = 0;
    for (ZZObjectBase* o = object; o && depth < 256; o = o->prototype, ++depth) {
        if (!o->varMap) continue;
        if (o != object && IsSharedRootPrototype(o)) continue;
        const VarMap* map = o->varMap;
        for (int32_t i = 0; i < map->capacity; ++i) {
            const VarMapEntry& e = map->entries[i];
            if (!e.hash || !e.cell || e.cell->kind == KIND_UNSET) continue;
            WriteString(b, Variable_GetName(e.id));
            WriteReadValue(client, b, o, e);
            ++n.count;
        }
    }
    n.Patch();
}

// Variables of a map, each as its id or, at or past the name limit (what the
// last code information named), -1 and its name; unset ones left out.
void WriteVariables(DebugClient* client, IBuffer* b, const ZZObjectBase* object, bool (*skip)(int32_t, const RValue*)) {
    Placeholder n(b);
    if (object && object->varMap) {
        const VarMap* map = object->varMap;
        for (int32_t i = 0; i < map->capacity; ++i) {
            const VarMapEntry& e = map->entries[i];
            if (!e.hash || !e.cell || RValue_GetKind(e.cell) == KIND_UNSET || (skip && skip(e.id, e.cell))) continue;
            if (e.id < g_link.nameLimit) {
                PutS32(b, e.id);
            } else {
                PutS32(b, -1);
                WriteString(b, Variable_GetName(e.id));
            }
            WriteValue(client, b, e.cell);
            ++n.count;
        }
    }
    n.Patch();
}

// The globals: by their user number (id - 100000), or past the name limit
// -1 and the name.
void WriteGlobals(DebugClient* client, IBuffer* b, bool enabled) {
    Placeholder n(b);
    const ZZObjectBase* globals = GC_GetGlobalObject();
    if (enabled && globals && globals->varMap) {
        const VarMap* map = globals->varMap;
        for (int32_t i = 0; i < map->capacity; ++i) {
            const VarMapEntry& e = map->entries[i];
            if (!e.hash || !e.cell || RValue_GetKind(e.cell) == KIND_UNSET || e.id < VARIABLE_USER_BASE) continue;
            if (RValue_GetKind(e.cell) == KIND_OBJECT &&
                (!e.cell->obj || e.cell->obj->objectKind == 3 || e.cell->obj->objectKind == 7))
                continue;
            const char* name = e.id >= g_link.nameLimit ? Variable_GetName(e.id) : nullptr;
            if (name) {
                PutS32(b, -1);
                WriteString(b, name);
            } else {
                PutS32(b, e.id - VARIABLE_USER_BASE);
            }
            WriteValue(client, b, e.cell);
            ++n.count;
        }
    }
    n.Patch();
}

void PutF32(IBuffer* b, float v) { Put(b, v); }
void PutFlag(IBuffer* b, bool v) { PutU32(b, v ? 1 : 0); }

// The 84 fields of an instance, in the debugger's order.
void WriteInstance(DebugClient* client, IBuffer* b, CInstance* i) {
    if (i->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(i);
    const CSprite* sprite = Sprite_Get(i->sprite_index);
    const PathTimelineState* state = i->path_state;
    PutU32(b, static_cast<uint32_t>(i->id));
    PutU32(b, static_cast<uint32_t>(i->object_index));
    for (float f : {i->x, i->y, i->direction, i->friction, i->gravity, i->gravity_direction, i->hspeed, i->vspeed,
                    i->speed, i->xprevious, i->yprevious})
        PutF32(b, f);
    PutU32(b, static_cast<uint32_t>(i->sprite_index));
    PutF32(b, i->image_alpha);
    PutF32(b, i->image_angle);
    PutU32(b, i->image_blend);
    PutF32(b, i->image_index);
    PutU32(b, sprite ? static_cast<uint32_t>(sprite->numFrames) : 0);
    PutF32(b, i->image_speed);
    PutF32(b, i->image_xscale);
    PutF32(b, i->image_yscale);
    for (int32_t a : i->alarm) PutU32(b, static_cast<uint32_t>(a));
    PutU32(b, state ? static_cast<uint32_t>(state->path_index) : 0xFFFFFFFFu);
    PutF32(b, state ? state->path_position : 0);
    PutF32(b, state ? state->path_positionprevious : 0);
    PutU32(b, state ? static_cast<uint32_t>(state->path_endaction) : 0);
    PutF32(b, state ? state->path_scale : 1);
    PutF32(b, state ? state->path_speed : 0);
    PutF32(b, state ? state->path_orientation : 0);
    PutF32(b, i->xstart);
    PutF32(b, i->ystart);
    PutFlag(b, i->flags & INSTANCE_FLAG_PERSISTENT);
    PutF32(b, i->depth);
    PutFlag(b, i->flags & INSTANCE_FLAG_VISIBLE);
    PutS32(b, i->mask_index);
    PutFlag(b, i->flags & INSTANCE_FLAG_SOLID);
    for (float f : {i->bbox_top, i->bbox_bottom, i->bbox_left, i->bbox_right}) PutF32(b, f);
    PutF32(b, sprite ? sprite->width * i->image_xscale : 0);
    PutF32(b, sprite ? sprite->height * i->image_yscale : 0);
    PutF32(b, sprite ? sprite->originX * i->image_xscale : 0);
    PutF32(b, sprite ? sprite->originY * i->image_yscale : 0);
    // Fields 57 to 74, the physics body's: zeros of their widths (flags and floats alike).
    for (int f = 57; f <= 74; ++f) PutU32(b, 0);
    PutU32(b, state ? static_cast<uint32_t>(state->timeline_index) : 0xFFFFFFFFu);
    PutFlag(b, i->flags & INSTANCE_FLAG_TIMELINE_RUNNING);
    PutF32(b, state ? state->timeline_speed : -1.0f);
    PutF32(b, state ? state->timeline_position : -1.0f);
    PutFlag(b, i->flags & INSTANCE_FLAG_TIMELINE_LOOP);
    RValue layer{};
    layer.real = i->layer;
    layer.kind = KIND_REAL;
    WriteValue(client, b, &layer);
    RValue sequence{};
    sequence.kind = KIND_UNDEFINED;
    WriteValue(client, b, &sequence);
    const uint32_t space = (i->flags & INSTANCE_FLAG_COLLISION_SPACE) >> 25;
    PutFlag(b, space != 0);
    PutU32(b, space);
    WriteVariables(client, b, i, nullptr);
}

void WriteDsCounts(IBuffer* b) {
    for (int32_t kind : {DS_KIND_LIST, DS_KIND_STACK, DS_KIND_MAP, DS_KIND_QUEUE, DS_KIND_PRIORITY, DS_KIND_GRID}) {
        int32_t last = -1, length = 0;
        Ds_CountLive(kind, &last, &length);
        PutU32(b, static_cast<uint32_t>(length));
    }
}

void WriteRoomInstances(IBuffer* b, bool enabled) {
    Placeholder n(b);
    if (enabled) {
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active) {
            PutU32(b, static_cast<uint32_t>(i->id));
            PutU32(b, static_cast<uint32_t>(i->object_index));
            ++n.count;
        }
    }
    n.Patch();
}

// The render states as drawing left them, the draw colour and alpha.
void WriteRenderBlock(IBuffer* b, bool enabled) {
    if (!enabled) {
        PutU32(b, 0);
        return;
    }
    PutU32(b, 40);
    const int32_t words = g_RenderStateManager.WriteRenderStates(b);
    for (int32_t w = words; w < 37; ++w) PutU32(b, 0);
    PutU32(b, Draw_GetColour());
    PutU32(b, static_cast<uint32_t>(Draw_GetAlphaByte()));
    PutU32(b, 0);
}

// The texture pages in use, then the surfaces with their colour pages.
void WriteTexturesAndSurfaces(IBuffer* b, bool enabled) {
    Placeholder textures(b), surfaces(b);
    if (enabled) {
        for (int32_t id = 0; id < Texture_Count(); ++id) {
            if (!Texture_GetRecord(id)) continue;
            PutS32(b, id);
            ++textures.count;
        }
        std::vector<int32_t> ids;
        Surface_ListIds(&ids);
        for (int32_t id : ids) {
            PutS32(b, id);
            PutS32(b, Surface_GetTexture(id));
            ++surfaces.count;
        }
    }
    textures.Patch();
    surfaces.Patch();
}

// Command 18: a texture page's or a surface's RGBA8 pixels as the device
// holds them, or s32 -1.
void WritePixels(Request* r, IBuffer* b) {
    const int32_t id = r->S32();
    const uint32_t isTexture = r->U32();
    GR_Texture* texture = nullptr;
    int32_t page = -1, surface = -1;
    if (GR_D3D_Device && !r->shortRead) {
        Graphics_Flush();
        if (isTexture) {
            page = id;
            texture = Texture_GetRecord(id) ? Texture_GetGPUTexture(id) : nullptr;
        } else if (Surface_Exists(id)) {
            surface = id;
            page = Surface_GetTexture(id);
            texture = page >= 0 ? Texture_GetGPUTexture(page) : nullptr;
        }
    }
    constexpr uint32_t kRGBA8 = 6;
    uint8_t* pixels = texture && texture->format == kRGBA8 && texture->width > 0 && texture->height > 0
                          ? GR_Texture_ReadPixels(texture, 0, 0, texture->width, texture->height)
                          : nullptr;
    if (!pixels) {
        PutS32(b, -1);
        return;
    }
    const uint64_t bytes = uint64_t(texture->width) * uint64_t(texture->height) * 4;
    PutS32(b, page);
    PutS32(b, surface);
    PutU32(b, static_cast<uint32_t>(texture->width));
    PutU32(b, static_cast<uint32_t>(texture->height));
    PutU32(b, static_cast<uint32_t>(bytes));
    b->WriteBytes(pixels, 1, static_cast<int32_t>(bytes));
    KV_FREE(pixels);
}

// Self or other: an instance by id, else u32 0xFFFFFFFF and the object as
// a struct value (unset when there is none).
void WriteInstanceRef(DebugClient* client, IBuffer* b, ZZObjectBase* object) {
    if (object && object->objectKind == OBJECT_KIND_INSTANCE) {
        PutU32(b, static_cast<uint32_t>(Instance_IdOf(object)));
        return;
    }
    PutU32(b, 0xFFFFFFFFu);
    RValue v{};
    if (object) {
        v.obj = object;
        v.kind = KIND_OBJECT;
    } else {
        v.kind = KIND_UNSET;
    }
    WriteValue(client, b, &v);
}

// A level's locals: slot number and value of each, unset ones too.
void WriteLocals(DebugClient* client, IBuffer* b, const ZZObjectBase* locals, bool enabled) {
    Placeholder n(b);
    if (enabled && locals && locals->varMap) {
        const VarMap* map = locals->varMap;
        for (int32_t i = 0; i < map->capacity; ++i) {
            const VarMapEntry& e = map->entries[i];
            if (!e.hash || !e.cell) continue;
            PutS32(b, e.id);
            WriteValue(client, b, e.cell);
            ++n.count;
        }
    }
    n.Patch();
}

void WriteLevel(DebugClient* client, IBuffer* b, const VMDebugLevel& l) {
    Put(b, reinterpret_cast<uint64_t>(l.code));
    PutU32(b, static_cast<uint32_t>(l.offset));
    WriteInstanceRef(client, b, l.self);
    WriteInstanceRef(client, b, l.other);
    const int32_t argc = l.arguments && l.argumentCount > 0 ? l.argumentCount : 0;
    PutU32(b, static_cast<uint32_t>(argc));
    for (int32_t a = 0; a < argc; ++a) WriteValue(client, b, &l.arguments[a]);
    WriteLocals(client, b, l.locals, true);
}

// The interpreter's value stack (its cells are typed by the code, not
// values: sent empty), then the levels from the current frame outward, 100
// call records of each frame at most.
void WriteCallStack(DebugClient* client, IBuffer* b, const VMFrame* current, bool enabled) {
    if (!enabled) {
        PutU32(b, 0xFFFFFFFFu);
        return;
    }
    PutU32(b, 0);
    Placeholder n(b);
    VMDebugLevel levels[101];
    for (const VMFrame* f = current; f; f = f->caller) {
        const int32_t count = VM_FrameLevels(f, levels, 101);
        for (int32_t i = f == current ? 1 : 0; i < count; ++i) {
            WriteLevel(client, b, levels[i]);
            ++n.count;
        }
    }
    n.Patch();
}

// Command 11: the running game's globals, container counts and instances;
// paused, the same with the memory figures, no bytecode frame (none is ever
// current here: the game's code is compiled), its console text, the render
// block, the textures and surfaces, and the pending error.
void WriteState(DebugClient* client, Request* r, IBuffer* b) {
    const int32_t flags = r->S32();
    PutU32(b, g_link.paused ? 1 : 0);
    auto globals = [&] {
        WriteGlobals(client, b, flags & 8);
    };
    if (!g_link.paused) {
        globals();
        WriteDsCounts(b);
        WriteRoomInstances(b, flags & 1);
        return;
    }
    PutMemoryFigures(b);
    const bool suppressed = Error_IsSuppressed();
    Error_SetSuppressed(true);
    if (const VMFrame* f = g_VMCurrentFrame) {
        Put(b, reinterpret_cast<uint64_t>(f->codePointer));
        PutU32(b, static_cast<uint32_t>(f->current));
        WriteInstanceRef(client, b, f->self);
        WriteInstanceRef(client, b, f->other);
        WriteLocals(client, b, f->locals, flags & 16);
        if ((flags & 32) && f->self && f->self->objectKind == OBJECT_KIND_INSTANCE) {
            PutU32(b, 1);
            WriteInstance(client, b, Object_AsInstance(f->self));
        } else {
            PutU32(b, 0);
        }
        WriteCallStack(client, b, f, flags & 64);
    } else {
        Put(b, ~uint64_t(0));
    }
    globals();
    WriteConsoleText(b);
    WriteDsCounts(b);
    WriteRoomInstances(b, flags & 1);
    WriteRenderBlock(b, flags & 2);
    WriteTexturesAndSurfaces(b, flags & 4);
    WriteString(b, g_link.pendingError.c_str());
    g_link.pendingError.clear();
    Error_SetSuppressed(suppressed);
}

// Command 17 on lists and grids: the element becomes the string or the number.
bool SetDsValue(Request* r) {
    const uint32_t kind = r->U32();
    const int32_t index = r->S32();
    const int32_t position = r->S32();
    const int32_t row = r->S32();
    const uint32_t valueKind = r->U32();
    RValue value{};
    if (valueKind == 1) {
        const uint32_t n = r->U32();
        if (r->shortRead || n == 0 || n > r->length - r->at) return false;
        std::string text(reinterpret_cast<const char*>(r->bytes + r->at), n - 1);
        r->at += n;
        RValue_SetStringCopy(&value, text.c_str());
    } else {
        value.real = r->Read<double>();
        value.kind = KIND_REAL;
    }
    const RValueReleaser release{&value};
    if (r->shortRead) return false;
    RValue* cell = nullptr;
    CDS_Container* owner = nullptr;
    int32_t dsKind = 0;
    const DsMutexScope lock;
    switch (kind) {
        case kDebugList:
            if (CDS_List* list = FindList(index)) cell = list->At(position), owner = list, dsKind = DS_KIND_LIST;
            break;
        case kDebugMap:
            if (CDS_Map* map = DsMap_Get(index); map && position >= 0 && position < map->Size()) {
                int32_t at = 0;
                map->ForEach([&](const DsMapEntry& e) {
                    if (at++ == position) cell = const_cast<RValue*>(&e.value);
                });
                owner = map, dsKind = DS_KIND_MAP;
            }
            break;
        case kDebugStack:
            if (CDS_Stack* stack = DsStack_Find(index); stack && position >= 0 && position < stack->count)
                cell = &stack->items[stack->count - 1 - position], owner = stack, dsKind = DS_KIND_STACK;
            break;
        case kDebugQueue:
            if (CDS_Queue* queue = DsQueue_Find(index); queue && position >= 0 && position < queue->Size())
                cell = &queue->items[queue->head + position], owner = queue, dsKind = DS_KIND_QUEUE;
            break;
        case kDebugPriority:
            if (CDS_Priority* priority = DsPriority_Find(index); priority && position >= 0 && position < priority->count)
                cell = &priority->values[position], owner = priority, dsKind = DS_KIND_PRIORITY;
            break;
        case kDebugGrid:
            if (CDS_Grid* grid = FindGrid(index)) {
                cell = grid->Cell(position, row);
                if (cell) {
                    Ds_Store(grid, DS_KIND_GRID, cell, &value);
                    grid->NoteCell(cell);
                    return true;
                }
            }
            return false;
        default:
            break;
    }
    if (!cell) return false;
    Ds_Store(owner, dsKind, cell, &value);
    return true;
}

void SetStepMode(int32_t mode) {
    g_link.stepMode = mode;
    g_VMStepping = mode >= 0;
}

// A request string: u32 n with the NUL, n bytes; false past the request's end.
bool ReadRequestString(Request* r, std::string* out) {
    const uint32_t n = r->U32();
    if (r->shortRead || n == 0 || n > r->length - r->at) {
        r->shortRead = true;
        r->at = r->length;
        return false;
    }
    out->assign(reinterpret_cast<const char*>(r->bytes + r->at), n - 1);
    r->at += n;
    return true;
}

// The instance watches run as when no bytecode frame is current: of no
// object, kept by the object container (a collector root) until the
// collector is torn down.
ZZObjectBase* g_evaluationInstance = nullptr;

std::vector<std::string>* g_requestStrings = nullptr;
const char* RequestString(uint32_t n) {
    return g_requestStrings && n < g_requestStrings->size() ? (*g_requestStrings)[n].c_str() : nullptr;
}

// The debugger's code may loop forever: after about a million branches
// (the interpreter's message pump runs every 4096) it is stopped.
constexpr int32_t kEvaluationPumps = 256;
int32_t g_evaluationPumpsLeft = 0;
void (*g_gamePump)() = nullptr;
void EvaluationPump() {
    if (--g_evaluationPumpsLeft <= 0) {
        if (g_VMCurrentFrame) VM_Error(g_VMCurrentFrame, "The debugger's code ran too long");
    } else if (g_gamePump) {
        g_gamePump();
    }
}

void SetString(RValue* out, const char* text) {
    RValue_Release(out);
    RValue_SetStringCopy(out, text);
}

// Runs the debugger's fixed-up bytecode as a "watch" in the context of the
// current bytecode frame (else the evaluation instance), errors suppressed;
// "Unable to evaluate" when it is malformed or raised an error.
bool EvaluateCode(const std::vector<uint8_t>& bytes, std::vector<std::string>* strings, RValue* out) {
    RValue_Release(out);
    out->kind = KIND_UNSET;
    if (!g_evaluationInstance) {
        g_evaluationInstance = new CInstance(-1);
        if (!ObjectContainer_Add(g_evaluationInstance)) GC_PushRoot(g_evaluationInstance);
        GC_ClearOnTearDown(&g_evaluationInstance);
    }
    // Whole words, aligned, for the interpreter (the request's bytes are neither).
    std::vector<uint32_t> words((bytes.size() + 3) / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    CCode watch(0x7FFFFFFFu, 0);
    watch.name = "watch";
    watch.bytecode = new VMBuffer;
    watch.bytecode->code = reinterpret_cast<const uint8_t*>(words.data());
    watch.bytecode->size = static_cast<int32_t>(bytes.size());
    const char* why = nullptr;
    if (bytes.empty() || (bytes.size() & 3) || !VM_PrepareBuffer(watch.bytecode, &why)) {
        SetString(out, "Unable to evaluate");
        return false;
    }
    VMFrame* frame = g_VMCurrentFrame;
    ZZObjectBase* self = frame ? frame->self : g_evaluationInstance;
    ZZObjectBase* other = frame ? frame->other : g_evaluationInstance;
    ZZObjectBase* locals = frame ? frame->locals : nullptr;
    const bool suppressed = Error_IsSuppressed();
    const bool pending = Error_Pending();
    const int32_t stepMode = g_link.stepMode;
    SetStepMode(-1);
    Error_SetSuppressed(true);
    Error_ClearPendingFlag();
    g_requestStrings = strings;
    VM_SetRequestStringLookup(RequestString);
    g_gamePump = g_VMProcessMessages;
    g_evaluationPumpsLeft = kEvaluationPumps;
    g_VMProcessMessages = EvaluationPump;
    bool failed = false;
    try {
        VM_Execute(&watch, self, other, out, locals, frame ? frame->argumentCount : 0, frame ? frame->arguments : nullptr);
    } catch (...) {
        failed = true;
    }
    g_VMProcessMessages = g_gamePump;
    VM_SetRequestStringLookup(nullptr);
    g_requestStrings = nullptr;
    failed |= Error_Pending();
    Error_SetSuppressed(suppressed);
    if (pending) g_ErrorPendingFlag.store(true);
    else Error_ClearPendingFlag();
    SetStepMode(stepMode);
    if (failed) SetString(out, "Unable to evaluate");
    return !failed;
}

// The fix-up lists of a watch or condition, applied to its L bytes of code:
// variable ids into the low 27 bits of the word at offset + 4, callable ids
// at offset (a watch) or offset + 4 (a condition), the request's strings and
// the pushes of them. Every offset must lie inside the code: one that does not
// makes the whole program unusable. False for a name a watch cannot resolve
// or a malformed list.
bool ApplyFixUps(Request* r, std::vector<uint8_t>* code, bool watch, std::vector<std::string>* strings) {
    bool usable = true;
    const uint64_t size = code->size();
    auto patch = [&](uint64_t at, uint32_t value, uint32_t keep) {
        if (at + 4 > size) {
            usable = false;
            return;
        }
        uint32_t w;
        std::memcpy(&w, code->data() + at, 4);
        w = (w & keep) | (value & ~keep);
        std::memcpy(code->data() + at, &w, 4);
    };
    std::string name;
    const uint32_t variables = r->U32();
    for (uint32_t g = 0; g < variables && !r->shortRead; ++g) {
        if (!ReadRequestString(r, &name)) return false;
        const uint32_t k = r->U32();
        for (uint32_t i = 0; i < k && !r->shortRead; ++i) {
            const uint32_t kind = r->U32();
            const uint32_t offset = r->U32();
            const int32_t id = Variable_FindForDebugger(name.c_str(), static_cast<int32_t>(kind));
            if (id < 0 && watch) usable = false;
            patch(uint64_t(offset) + 4, static_cast<uint32_t>(id), 0xF8000000u);
        }
    }
    const uint32_t functions = r->U32();
    for (uint32_t g = 0; g < functions && !r->shortRead; ++g) {
        if (!ReadRequestString(r, &name)) return false;
        int32_t id = -1;
        if (!Function_Find(name.c_str(), &id)) id = -1;
        const uint32_t k = r->U32();
        for (uint32_t i = 0; i < k && !r->shortRead; ++i) patch(uint64_t(r->U32()) + (watch ? 0 : 4), static_cast<uint32_t>(id), 0);
    }
    const uint32_t count = r->U32();
    for (uint32_t i = 0; i < count && !r->shortRead; ++i) {
        if (!ReadRequestString(r, &name)) return false;
        strings->push_back(name);
    }
    const uint32_t pushes = r->U32();
    for (uint32_t i = 0; i < pushes && !r->shortRead; ++i) {
        const uint32_t offset = r->U32();
        if (offset < 4) {
            usable = false;
            continue;
        }
        patch(uint64_t(offset) - 4, 0xC0070000u, 0);
    }
    return !r->shortRead && usable;
}

// Command 10: each watch {u32 id, name, u32 L, L bytes, fix-ups}, answered
// with its id and value.
void EvaluateWatches(DebugClient* client, Request* r, IBuffer* b) {
    const uint32_t n = r->U32();
    PutU32(b, n);
    for (uint32_t i = 0; i < n && !r->shortRead; ++i) {
        const uint32_t id = r->U32();
        std::string name;
        if (!ReadRequestString(r, &name)) break;
        const uint32_t length = r->U32();
        if (r->shortRead || length > r->length - r->at) break;
        std::vector<uint8_t> code(r->bytes + r->at, r->bytes + r->at + length);
        r->at += length;
        std::vector<std::string> strings;
        RValue result{};
        result.kind = KIND_UNSET;
        if (ApplyFixUps(r, &code, true, &strings)) EvaluateCode(code, &strings, &result);
        else SetString(&result, "Unable to evaluate");
        const RValueReleaser release{&result};
        PutU32(b, id);
        WriteValue(client, b, &result);
    }
}

// ---- stopping running bytecode --------------------------------------------------------------

// The step's measure of how deep the code runs: each frame and each of its
// call records.
int32_t StackMeasure(const VMFrame* f) {
    int32_t n = 0;
    for (; f; f = f->caller) n += f->nesting + 1;
    return n;
}

int32_t FrameLine(const VMFrame* f) {
    DebugLineEntry entry;
    if (!DebugInfo_FindLineEntry(VM_FrameLineTable(f), static_cast<uint32_t>(f->current), &entry)) return -1;
    return DebugInfo_MapSourceLine(&entry, VM_FrameSource(f), nullptr);
}

// Breakpoints stand in the code between services, unless a restart keeps
// them out; the requests see the code as it is.
void ServeWithCodeAsItIs() {
    Breakpoints_Restore();
    // A request's own code (a watch) that runs long is not served from inside.
    const bool serving = g_link.serving;
    g_link.serving = true;
    if (g_link.server) g_link.server->Process();
    g_link.serving = serving;
    if (g_link.server && !g_link.breakpointsSuspended) Breakpoints_Apply();
}

// While paused: a press of the left button picks the instance under it. No
// frame runs, so the window's latest mouse state is read.
void PickInstance() {
    const bool down = g_IOPending.buttonHeld[0] != 0;
    if (down == g_link.mouseDown) return;
    g_link.mouseDown = down;
    if (down) g_link.picked = Debug_FindInstanceAt(g_IOPending.mouseX, g_IOPending.mouseY);
}

// Runs while the debugger holds the game: true when it asked for a step,
// false when it resumed (or went, or the window is closing).
bool BreakLoop() {
    g_link.pauseRequest = false;
    g_link.paused = true;
    while (g_link.server) {
        PickInstance();
        g_link.lastService = Timing_GetMicros();
        if (g_VMProcessMessages) g_VMProcessMessages();
        ServeWithCodeAsItIs();
        if (g_link.stepMode >= 0) return true;
        if (!g_link.paused || Window_QuitReceived()) break;
        Timing_Sleep(1000, false);
    }
    return false;
}

// A condition: {name, u32 L, L bytes, the fix-up lists}, run in the frame
// that met the breakpoint; it holds when it raised or its number is above 0.5.
bool ConditionHolds(const std::vector<uint8_t>& bytes) {
    Request r{bytes.data(), static_cast<uint32_t>(bytes.size())};
    std::string name;
    if (!ReadRequestString(&r, &name)) return true;
    const uint32_t length = r.U32();
    if (r.shortRead || length > r.length - r.at) return true;
    std::vector<uint8_t> code(r.bytes + r.at, r.bytes + r.at + length);
    r.at += length;
    std::vector<std::string> strings;
    if (!ApplyFixUps(&r, &code, false, &strings)) return true;
    RValue result{};
    result.kind = KIND_UNSET;
    const bool ok = EvaluateCode(code, &strings, &result);
    const RValueReleaser release{&result};
    if (!ok) return true;
    const uint32_t kind = RValue_GetKind(&result);
    if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_BOOL) return false;
    return RValue_AsReal(&result) > 0.5;
}

// Whether a step stops before this instruction.
bool StepStops(const VMFrame* f) {
    const char* code = VM_FrameSource(f);
    if (code == g_link.recordedCode && f->self == g_link.recordedSelf && FrameLine(f) == g_link.recordedLine)
        return false;
    if (g_link.stepMode == 0) return true;
    if (StackMeasure(f) > g_link.recordedMeasure) return false;
    return g_link.stepMode == 1 || code != g_link.recordedCode || f->self != g_link.recordedSelf;
}

// The interpreter's check before an instruction while breakpoints stand or
// a step is asked.
uint32_t CheckInstruction(VMFrame* f, uint32_t word) {
    if (word == kBreakInstruction) {
        const Breakpoint* bp = Breakpoint_Find(reinterpret_cast<uintptr_t>(f->codePointer + f->current));
        if (bp) {
            const uint32_t saved = bp->saved;
            const std::vector<uint8_t> condition = bp->condition;  // the table may change while stopped
            if (condition.empty() || ConditionHolds(condition)) {
                SetStepMode(-1);
                BreakLoop();
            }
            return saved;
        }
    }
    if (g_link.stepMode >= 0 && StepStops(f)) {
        SetStepMode(-1);
        BreakLoop();
    }
    return word;
}

// Command 6: the step begins where the current frame stands.
void Step(int32_t mode) {
    if (const VMFrame* f = g_VMCurrentFrame) {
        g_link.recordedLine = FrameLine(f);
        g_link.recordedCode = VM_FrameSource(f);
        g_link.recordedSelf = f->self;
        g_link.recordedMeasure = StackMeasure(f);
    } else {
        g_link.recordedLine = -1;
        g_link.recordedCode = nullptr;
        g_link.recordedSelf = nullptr;
        g_link.recordedMeasure = 0;
    }
    g_link.paused = false;
    SetStepMode(mode >= 0 && mode <= 2 ? mode : -1);
}

// Only what this connection was sent: anything else is no address of ours to
// read. A struct sent then may have been collected since: only an object the
// collector knows at that address now is read.
ZZObjectBase* SentObject(const DebugClient* client, uint64_t address) {
    if (!address || !client->sentAddresses.count(address)) return nullptr;
    return GCObjectTable_Find(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
}
const ArrayRecord* SentArray(const DebugClient* client, uint64_t address) {
    const auto at = client->sentArrays.find(address);
    return at == client->sentArrays.end() ? nullptr : at->second.arr;
}

void ReadCommand(DebugClient* client, uint32_t command, IBuffer* b, Request* r, int32_t requestBuffer) {
    switch (command) {
        case 1:
            WriteStatus(r, b);
            break;
        case 8: {
            const uint32_t n = r->U32();
            PutU32(b, n);
            for (uint32_t i = 0; i < n && !r->shortRead; ++i) {
                const uint64_t address = r->U64();
                Put(b, address);
                ZZObjectBase* object = SentObject(client, address);
                if (object && object->objectKind <= 29) {
                    PutU32(b, 1);
                    WriteStruct(client, b, object);
                } else {
                    PutU32(b, 0);
                }
            }
            break;
        }
        case 12: {
            const uint32_t n = r->U32();
            PutU32(b, n);
            for (uint32_t i = 0; i < n && !r->shortRead; ++i) {
                const uint64_t address = r->U64();
                r->S32();
                Put(b, address);
                const ArrayRecord* array = SentArray(client, address);
                const uint32_t length = array && array->elements ? static_cast<uint32_t>(array->length) : 0;
                PutU32(b, length);
                PutU32(b, 0);
                PutU32(b, length);
                for (uint32_t k = 0; k < length; ++k) WriteValue(client, b, &array->elements[k]);
            }
            break;
        }
        case 7: {
            const uint32_t n = r->U32();
            PutU32(b, n);
            for (uint32_t k = 0; k < n && !r->shortRead; ++k) {
                const int32_t id = r->S32();
                PutU32(b, static_cast<uint32_t>(id));
                CInstance* i = id >= 0 ? Instance_FindById(id) : nullptr;
                PutU32(b, i ? 1 : 0);
                if (i) WriteInstance(client, b, i);
            }
            break;
        }
        case 10:
            EvaluateWatches(client, r, b);
            break;
        case 11:
            WriteState(client, r, b);
            break;
        case 17:
            PutU32(b, SetDsValue(r) ? 1 : 0);
            break;
        case 13: {
            const uint32_t n = r->U32();
            PutU32(b, n);
            for (uint32_t i = 0; i < n && !r->shortRead; ++i) WriteDsContents(client, r, b);
            break;
        }
        case 15:
            PutU32(b, static_cast<uint32_t>(g_link.picked));
            break;
        case 18: {
            const int32_t n = r->S32();
            PutU32(b, static_cast<uint32_t>(n));
            for (int32_t i = 0; i < n && !r->shortRead; ++i) WritePixels(r, b);
            break;
        }
        case 22: {
            // Flex-panel nodes by id, each as its struct form.
            const uint32_t n = r->U32();
            PutU32(b, n);
            for (uint32_t i = 0; i < n && !r->shortRead; ++i) {
                const uint64_t id = r->U64();
                Put(b, id);
                RValue form{};
                form.kind = KIND_UNDEFINED;
                if (g_services.flexNodeStruct && id <= 0x7FFFFFFFu) {
                    try {
                        g_services.flexNodeStruct(static_cast<int32_t>(id), &form);
                    } catch (...) {
                        RValue_Release(&form);
                        form.kind = KIND_UNDEFINED;
                    }
                }
                const RValueReleaser release{&form};
                if (RValue_GetKind(&form) == KIND_OBJECT && form.obj && form.obj->objectKind <= 29) {
                    PutU32(b, 1);
                    WriteStruct(client, b, form.obj);
                } else {
                    PutU32(b, 0);
                }
            }
            break;
        }
        case 16: {
            const int32_t n = r->S32();
            PutU32(b, static_cast<uint32_t>(n));
            for (int32_t i = 0; i < n && !r->shortRead; ++i) WriteBufferWindow(r, b, requestBuffer);
            break;
        }
        default:
            GameConsole.Output("Debug_ReadCommand: unknown command %d\n", static_cast<int>(command));
            break;
    }
}

void SendReply(DebugClient* client, IBuffer* b) {
    const uint32_t length = b->position;
    b->Seek(0, 4);
    PutU32(b, length);
    b->Seek(0, length);
    client->Send(b->data, length);
}

void BuildReply(DebugClient* client, uint32_t command, const uint8_t* request, int32_t length) {
    // The request as a buffer of the table, as every buffer is read; the
    // buffer-window command never shows it.
    const int32_t requestBuffer =
        Buffer_CreateFromMemory(const_cast<uint8_t*>(request), length, false, BUFFER_FIXED, 1);
    IBuffer* b = client->reply;
    PutU32(b, kDebugSignature);
    PutU32(b, 0);
    PutU32(b, command);
    Request r{request, static_cast<uint32_t>(length)};
    r.at = 16;  // the fifth header word is the payload's first
    if (command == 19) {
        const int32_t n = r.S32();
        PutU32(b, static_cast<uint32_t>(n));
        for (int32_t i = 0; i < n && !r.shortRead; ++i) {
            const int32_t inner = r.S32();
            PutU32(b, static_cast<uint32_t>(inner));
            ReadCommand(client, static_cast<uint32_t>(inner), b, &r, requestBuffer);
        }
    } else {
        ReadCommand(client, command, b, &r, requestBuffer);
    }
    SendReply(client, b);
    if (requestBuffer >= 0) Buffer_Free(requestBuffer);
}

// Command 9: each entry {u64 address, u32 set, u32 length, the condition's
// bytes}; an address that is no instruction start of loaded code is refused.
void SetBreakpoints(const uint8_t* request, int32_t length) {
    Request r{request, static_cast<uint32_t>(length)};
    r.at = 16;
    const uint32_t n = r.U32();
    g_link.breakpointsReceived = true;
    for (uint32_t i = 0; i < n && !r.shortRead; ++i) {
        const uint64_t address = r.U64();
        const uint32_t set = r.U32();
        const uint32_t m = r.U32();
        if (r.shortRead || m > r.length - r.at) break;
        const uint8_t* condition = r.bytes + r.at;
        r.at += m;
        if (!set) Breakpoint_Remove(address);
        else if (!Breakpoint_Add(address, condition, m))
            GameConsole.Output("Debugger breakpoint refused: 0x%llx is no instruction of the game's code\n",
                               static_cast<unsigned long long>(address));
    }
}

void SendSideFile(DebugClient* client) {
    IBuffer* b = client->reply;
    PutU32(b, kDebugSignature);
    PutU32(b, 0);
    if (g_Wad.sideImage) b->WriteBytes(g_Wad.sideImage, 1, static_cast<int32_t>(g_Wad.sideSize));
    else PutU32(b, 0);
    GameConsole.Output("Debug_SendZZDebug: packet size %d\n", static_cast<int>(b->position));
    SendReply(client, b);
}

void LogEventHook(int32_t category, const char* text) { Debug_QueueEvent(category, text); }

// The thread that serves the debugger while a modal dialog blocks the main
// thread, told to stop through a flag under "TermMutex".
struct ServiceThread {
    Thread thread;
    MutexHolder termMutex;
    bool stop = false;  // under termMutex
};
ServiceThread* g_serviceThread = nullptr;

int ServeWhileBlocked(void* arg) {
    auto* t = static_cast<ServiceThread*>(arg);
    for (;;) {
        // The main thread is inside its dialog: the link is this thread's.
        if (DebugServer* server = g_link.server) server->Process();
        Mutex_Lock(&t->termMutex);
        const bool stop = t->stop;
        Mutex_Unlock(&t->termMutex);
        if (stop) return 0;
        Timing_Sleep(16000, false);
    }
}

void StartServiceThread() {
    Profiler_SetPaused(true);
    if (g_serviceThread) return;
    g_link.pauseRequest = false;
    auto* t = new ServiceThread;
    Mutex_Create(&t->termMutex, "TermMutex");
    if (!t->thread.Start(ServeWhileBlocked, t, "Debugger Thread", 1)) {
        GameConsole.Output("The debugger's thread could not start\n");
        Mutex_Destroy(&t->termMutex);
        delete t;
        return;
    }
    g_serviceThread = t;
}

void StopServiceThread() {
    Profiler_SetPaused(false);
    ServiceThread* t = g_serviceThread;
    if (!t) return;
    Mutex_Lock(&t->termMutex);
    t->stop = true;
    Mutex_Unlock(&t->termMutex);
    t->thread.Join();
    t->thread.Destroy();
    Mutex_Destroy(&t->termMutex);
    delete t;
    g_serviceThread = nullptr;
}

bool g_servingPumpOn = false;
void (*g_servedGamePump)() = nullptr;
void ServingPump() {
    if (g_servedGamePump) g_servedGamePump();
    if (g_link.server && !g_link.serving && Timing_GetMicros() - g_link.lastService > 500000) Debug_Tick();
}

}  // namespace

DebugClient::DebugClient() : reply(new Buffer_Standard(131072, BUFFER_GROW, 1)) {}
DebugClient::~DebugClient() {
    for (auto& [address, held] : sentArrays) RValue_Release(&held);
    delete reply;
}

void DebugLink_SetServices(const DebugLinkServices& services) {
    KV_ASSERT(Thread_IsMain());
    g_services = services;
}

void Debug_InitRemoteInterface() { KV_ASSERT(Thread_IsMain()); }

void Debug_SetServer(DebugServer* server) {
    KV_ASSERT(Thread_IsMain());
    g_link.server = server;
    // Long-running bytecode keeps the debugger served: the interpreter's
    // message pump (every 4096 branches) serves it when half a second has
    // passed since the last service.
    if (server && !g_servingPumpOn) {
        g_servingPumpOn = true;
        g_servedGamePump = g_VMProcessMessages;
        g_VMProcessMessages = ServingPump;
    } else if (!server && g_servingPumpOn) {
        g_servingPumpOn = false;
        if (g_VMProcessMessages == ServingPump) g_VMProcessMessages = g_servedGamePump;
    }
}

bool Debug_IsConnected() { return g_link.connected; }

void Debug_SetConnected(bool connected) {
    KV_ASSERT(Thread_IsMain());
    g_link.connected = connected;
    GameConsole.Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    if (!connected) {
        Breakpoints_ClearAll();
        if (g_services.setFramePacing) g_services.setFramePacing(true);
        Profiler_SetEnabled(false);
    }
}

bool Debug_IsPaused() { return g_link.paused; }

void Debug_ResetBreakState(bool paused) {
    KV_ASSERT(Thread_IsMain());
    Profiler_SetPaused(paused);
    g_link.paused = paused;
    g_link.recordedLine = -1;
    g_link.recordedCode = nullptr;
    g_link.recordedSelf = nullptr;
    // Resumed: the game's window comes back in front of the debugger's.
    if (!paused && !Window_GetFullscreen()) Window_BringToFront();
}

void ProcessDebugPacket(DebugClient* client, const uint8_t* request, int32_t length) {
    KV_ASSERT(Thread_IsMain());
    // The header is 20 bytes: a shorter frame would be read past its end.
    if (!client || !request || length < kDebugHeaderBytes) return;
    uint32_t command, parameter;
    std::memcpy(&command, request + 12, 4);
    std::memcpy(&parameter, request + 16, 4);
    client->reply->Seek(0, 0);
    switch (command) {
        case 1:
        case 7:
        case 8:
        case 10:
        case 11:
        case 12:
        case 13:
        case 16:
        case 17:
        case 18:
        case 19:
            BuildReply(client, command, request, length);
            break;
        case 3:
            Debug_ResetBreakState(true);
            break;
        case 4:
            Debug_ResetBreakState(false);
            break;
        case 15: {
            IBuffer* b = client->reply;
            PutU32(b, kDebugSignature);
            PutU32(b, 0);
            PutU32(b, 15);
            PutU32(b, static_cast<uint32_t>(g_link.picked));
            SendReply(client, b);
            break;
        }
        case 6:
            Step(static_cast<int32_t>(parameter));
            break;
        case 9:
            SetBreakpoints(request, length);
            break;
        case 14:
            // The restart runs after the frame: until its first room starts,
            // the code stays as it is.
            g_link.breakpointsSuspended = true;
            Breakpoints_Restore();
            RoomChangeCode = kRoomChange_Restart;
            if (!g_GameHeader.quiet) Debug_QueueEvent(DEBUG_EVENT_GAME, "Game restarted");
            if (g_link.paused) Debug_ResetBreakState(false);
            break;
        case 20:
            g_link.quitRequested = true;
            GameConsole.Output("Got Debugger quit command\n");
            break;
        case 21:
            SendSideFile(client);
            break;
        case 2: {
            IBuffer* b = client->reply;
            PutU32(b, kDebugSignature);
            PutU32(b, 0);
            PutU32(b, 2);
            g_link.nameLimit = DebugCodeInfo_Write(b, g_services.osType, g_services.writeUILayers);
            SendReply(client, b);
            break;
        }
        default:
            GameConsole.Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int>(command));
            break;
    }
}

void Debug_Tick() {
    KV_ASSERT(Thread_IsMain());
    if (!g_link.server) return;
    g_link.lastService = Timing_GetMicros();
    // Requests see the code as it is, without the break instructions.
    ServeWithCodeAsItIs();
    if (g_link.paused) PickInstance();
    // A running game's frame rates for the next status reply, 128 at most.
    if (!g_link.paused && g_link.fpsHistory.size() < kDebugFrameRateSamples) g_link.fpsHistory.push_back(g_link.fpsReal);
    if (!g_link.connected && g_link.quitRequested) {
        GameConsole.Output("Killing debug server\n");
        g_link.quitRequested = false;
        g_link.server = nullptr;
    }
}

void Debug_MemoryFigures(uint64_t* inUse, uint64_t* pooled, uint64_t* peak) {
    static std::atomic<uint64_t> highest{0};
    // What the C heap holds, less what sits free in the memory manager's pools.
    const struct mallinfo2 m = mallinfo2();
    const uint64_t heap = m.uordblks + m.hblkhd;
    const uint64_t free = MemoryManager_PoolBytesFree();
    *pooled = free;
    *inUse = heap > free ? heap - free : 0;
    uint64_t seen = highest.load(std::memory_order_relaxed);
    while (*inUse > seen && !highest.compare_exchange_weak(seen, *inUse, std::memory_order_relaxed)) {
    }
    *peak = std::max(seen, *inUse);
}

void Debug_BreakOnError(const char* text) {
    KV_ASSERT(Thread_IsMain());
    g_link.pendingError = text ? text : "";
    SetStepMode(-1);
    BreakLoop();
    g_link.pendingError.clear();
}

void Debug_EndBreakpointSuspension() {
    KV_ASSERT(Thread_IsMain());
    if (!g_link.server || !g_link.breakpointsSuspended) return;
    g_link.breakpointsSuspended = false;
    Breakpoints_Apply();
}

void Debug_SetFrameRates(int32_t fps, float fpsReal) {
    KV_ASSERT(Thread_IsMain());
    g_link.fps = fps;
    g_link.fpsReal = fpsReal;
}

int64_t Debug_LastServiceTime() {
    KV_ASSERT(Thread_IsMain());
    return g_link.lastService;
}

void Debug_QueueEvent(int32_t category, const char* text) {
    KV_ASSERT(Thread_IsMain());
    if (static_cast<int32_t>(g_link.events.size()) >= kDebugEventLogMax) {
        g_link.overflow = true;
        return;
    }
    if (g_link.events.capacity() == 0) g_link.events.reserve(64);
    const size_t n = text ? std::min<size_t>(std::strlen(text), kDebugEventTextMax) : 0;
    g_link.events.push_back({category, std::string(text ? text : "", n)});
}

const std::vector<DebugEvent>& Debug_Events() {
    KV_ASSERT(Thread_IsMain());
    return g_link.events;
}
bool Debug_EventsOverflowed() {
    KV_ASSERT(Thread_IsMain());
    return g_link.overflow;
}

void Debug_ConsoleAppend(const char* text) {
    KV_ASSERT(Thread_IsMain());
    if (!text) return;
    if (!g_link.consoleMade) {
        g_link.console.reserve(kDebugConsoleBytes);
        g_link.consoleMade = true;
    }
    const size_t n = std::strlen(text);
    if (g_link.console.size() + n > kDebugConsoleBytes - 2) return;
    g_link.console.append(text, n);
}

const std::string& Debug_ConsoleText() {
    KV_ASSERT(Thread_IsMain());
    return g_link.console;
}

int32_t Debug_PickedInstance() {
    KV_ASSERT(Thread_IsMain());
    return g_link.picked;
}
void Debug_SetPickedInstance(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    g_link.picked = id;
}
bool Debug_QuitRequested() {
    KV_ASSERT(Thread_IsMain());
    return g_link.quitRequested;
}

void DebugLink_Install() {
    KV_ASSERT(Thread_IsMain());
    DebugHooks hooks = DebugHooks_Get();
    hooks.logEvent = LogEventHook;
    hooks.isActive = Debug_IsConnected;
    hooks.startServiceThread = StartServiceThread;
    hooks.stopServiceThread = StopServiceThread;
    DebugHooks_Install(hooks);
    g_VMDebugCheck = CheckInstruction;
}

void DebugLink_Reset() {
    KV_ASSERT(Thread_IsMain());
    StopServiceThread();
    Breakpoints_ClearAll();
    Debug_SetServer(nullptr);
    g_link = LinkState{};
    g_VMStepping = false;
}
