#include "runner/debug/debug_code_info.h"

#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/scripts.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/debug/debug_wire.h"
#include "runner/room/room.h"
#include "runner/world/event.h"
#include "runner/world/event_key.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/timeline.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

namespace {

constexpr uint32_t kProtocolVersion = 22;

// A code entry's key: where its bytecode lies. A compiled entry has none, and
// is sent with key 0 (and left out of the code entries' own list).
uint64_t CodeKey(const CCode* code) {
    return code && code->bytecode && code->bytecode->code ? reinterpret_cast<uint64_t>(code->bytecode->code) : 0;
}

void WriteCodeEntries(IBuffer* b) {
    DebugWireCount n(b);
    for (const CCode* c = CodeList_Head(); c; c = c->next) {
        if (!CodeKey(c)) continue;
        DebugWire_PutU32(b, static_cast<uint32_t>(c->index));
        DebugWire_String(b, c->name);
        ++n.count;
    }
    n.Patch();
}

void WriteObjects(IBuffer* b) {
    DebugWireCount n(b);
    if (g_ObjectTable) {
        for (int32_t bucket = 0; bucket <= g_ObjectTable->mask; ++bucket) {
            for (const ObjectTableNode* node = g_ObjectTable->buckets[bucket].head; node; node = node->next) {
                const CObject* o = node->value;
                if (!o) continue;
                DebugWire_PutU32(b, static_cast<uint32_t>(node->key));
                DebugWire_PutU32(b, o->flags & (COBJECT_FLAG_SOLID | COBJECT_FLAG_VISIBLE | COBJECT_FLAG_PERSISTENT |
                                                COBJECT_FLAG_MANAGED));
                DebugWire_PutU32(b, static_cast<uint32_t>(o->spriteIndex));
                DebugWire_PutU32(b, static_cast<uint32_t>(o->maskIndex));
                DebugWire_PutU32(b, static_cast<uint32_t>(o->depth));
                DebugWire_PutU32(b, static_cast<uint32_t>(o->parentIndex));
                DebugWire_String(b, o->name);
                // The object's own handlers by event type, each with code.
                for (int32_t type = 0; type <= 14; ++type) {
                    DebugWireCount m(b);
                    for (int32_t i = 0; i < o->ownedEventCount; ++i) {
                        const CEvent* e = o->ownedEvents[i];
                        const CCode* code = e ? e->Code() : nullptr;
                        if (!code) continue;
                        // The handler's key in the map tells its type and subtype.
                        for (int32_t s = 0; s < o->events.capacity; ++s) {
                            const auto& entry = o->events.entries[s];
                            if (!entry.hash || entry.value != e || Event_KeyType(entry.key) != type) continue;
                            DebugWire_PutU32(b, static_cast<uint32_t>(Event_KeySubtype(entry.key)));
                            DebugWire_PutU32(b, static_cast<uint32_t>(code->index));
                            DebugWire_Put(b, CodeKey(code));
                            DebugWire_String(b, code->name);
                            ++m.count;
                        }
                    }
                    m.Patch();
                }
                ++n.count;
            }
        }
    }
    n.Patch();
}

void WriteScripts(IBuffer* b) {
    const int32_t slots = Script_GetCount();
    DebugWire_PutU32(b, static_cast<uint32_t>(slots > 0 ? slots : 0));
    for (int32_t i = 0; i < slots; ++i) {
        const CScript* s = Script_GetByIndex(i);
        if (!s) {
            DebugWire_PutU32(b, 0xFFFFFFFFu);
            DebugWire_String(b, "<unused>");
            continue;
        }
        if (s->codeIndex == -1) {
            DebugWire_PutU32(b, 0xFFFFFFFFu);
            DebugWire_String(b, s->name);
            continue;
        }
        const CCode* code = Script_GetCode(s);
        const uint64_t key = CodeKey(code);
        DebugWire_PutU32(b, static_cast<uint32_t>(s->codeIndex) & 0x7FFFFFFFu);
        DebugWire_Put(b, key);
        DebugWire_Put(b, key ? key + code->start : uint64_t(0));
        DebugWire_String(b, s->name);
    }
}

// The builtins by callable id, then the variable names by id; answers the
// name limit these make.
int32_t WriteNames(IBuffer* b) {
    DebugWire_PutU32(b, static_cast<uint32_t>(g_BuiltinFunctionCount));
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) DebugWire_String(b, g_BuiltinFunctions[i].name);
    DebugWireCount m(b);
    const int32_t users = Variable_UserCount();
    for (int32_t i = 0; i < users; ++i) {
        const int32_t id = VARIABLE_USER_BASE + i;
        const char* name = Variable_GetName(id);
        if (!name || !*name || !std::strcmp(name, "<unknown variable>")) continue;
        DebugWire_PutS32(b, id);
        DebugWire_String(b, name);
        ++m.count;
    }
    m.Patch();
    return VARIABLE_USER_BASE + users;
}

// The INST chunk's name of the instance code at this place across all rooms;
// null when the side file has none there (every offset is checked).
const char* InstanceCodeName(uint32_t place) {
    if (!g_Wad.sideImage || !g_Wad.sideInstances || place >= g_Wad.sideInstanceCount) return nullptr;
    auto word = [](uint64_t at, uint32_t* out) {
        if (at + 4 > g_Wad.sideSize) return false;
        std::memcpy(out, g_Wad.sideImage + at, 4);
        return true;
    };
    uint32_t entry = 0, name = 0;
    const uint64_t slot = static_cast<uint64_t>(g_Wad.sideInstances - g_Wad.sideImage) + 4ull * place;
    if (!word(slot, &entry) || !word(entry, &name) || name >= g_Wad.sideSize) return nullptr;
    const void* end = std::memchr(g_Wad.sideImage + name, 0, g_Wad.sideSize - name);
    return end ? reinterpret_cast<const char*>(g_Wad.sideImage + name) : nullptr;
}

const char* InstanceCodeNameAt(int32_t place) { return place < 0 ? nullptr : InstanceCodeName(static_cast<uint32_t>(place)); }

// Answers how many instance codes it wrote.
int32_t WriteRoomCodes(IBuffer* b) {
    const int32_t slots = Room_Number();
    DebugWire_PutU32(b, static_cast<uint32_t>(slots > 0 ? slots : 0));
    int32_t written = 0;
    for (int32_t r = 0; r < slots; ++r) {
        const CRoom* room = Room_Find(r);
        if (!room) {
            DebugWire_String(b, "");
            DebugWire_PutU32(b, 0xFFFFFFFFu);
            DebugWire_PutU32(b, 0);
            continue;
        }
        DebugWire_String(b, Room_GetName(r));
        if (room->creationCode) {
            DebugWire_PutU32(b, static_cast<uint32_t>(room->creationCode->index));
            DebugWire_Put(b, CodeKey(room->creationCode));
        } else {
            DebugWire_PutU32(b, 0xFFFFFFFFu);
        }
        DebugWireCount k(b);
        for (const uint8_t* at : room->instanceRecords) {
            const RoomInstanceRecord record = RoomInstanceRecord_Read(at);
            const CCode* code = record.id >= 0 && record.creationCode >= 0 ? CCode_GetByIndex(record.creationCode) : nullptr;
            if (!code) continue;
            DebugWire_PutU32(b, static_cast<uint32_t>(code->index));
            DebugWire_Put(b, CodeKey(code));
            DebugWire_String(b, InstanceCodeName(static_cast<uint32_t>(written)));
            DebugWire_PutU32(b, static_cast<uint32_t>(record.id));
            ++written;
            ++k.count;
        }
        k.Patch();
    }
    return written;
}

void WriteTimelines(IBuffer* b) {
    const int32_t slots = TimeLine_Number();
    DebugWire_PutU32(b, static_cast<uint32_t>(slots > 0 ? slots : 0));
    for (int32_t t = 0; t < slots; ++t) {
        const CTimeLine* line = TimeLine_Find(t);
        if (!line) {
            DebugWire_String(b, "Unused");
            DebugWire_PutU32(b, 0);
            continue;
        }
        DebugWire_String(b, TimeLine_GetName(t));
        DebugWire_PutU32(b, static_cast<uint32_t>(line->GetMomentCount()));
        for (int32_t i = 0; i < line->GetMomentCount(); ++i) {
            const TimeLineEntry e = line->GetMomentEvent(i);
            const CCode* code = nullptr;
            if (TimeLine_IsScriptEntry(e)) {
                if (const CScript* s = Script_GetByIndex(TimeLine_EntryScript(e))) code = Script_GetCode(s);
            } else if (e) {
                code = reinterpret_cast<const CEvent*>(e)->Code();
            }
            DebugWire_PutU32(b, static_cast<uint32_t>(line->GetMomentTime(i)));
            DebugWire_PutU32(b, code ? static_cast<uint32_t>(code->index) : 0xFFFFFFFFu);
            DebugWire_Put(b, CodeKey(code));
        }
    }
}

}  // namespace

int32_t DebugCodeInfo_Write(IBuffer* b, int32_t osType, const DebugUILayerWriter writeUILayers) {
    KV_ASSERT(Thread_IsMain());
    DebugWire_PutU32(b, kDebugSection_Version);
    DebugWire_PutU32(b, kProtocolVersion);
    DebugWire_PutU32(b, static_cast<uint32_t>(osType));
    DebugWire_PutU32(b, kDebugSection_Code);
    const uint32_t before = b->position;
    WriteCodeEntries(b);
    uint32_t entries = 0;
    std::memcpy(&entries, b->data + before, 4);
    GameConsole.Output("%d code buffers added (%d)\n", static_cast<int>(entries), static_cast<int>(b->position));
    DebugWire_PutU32(b, kDebugSection_Objects);
    WriteObjects(b);
    DebugWire_PutU32(b, kDebugSection_Scripts);
    WriteScripts(b);
    DebugWire_PutU32(b, kDebugSection_Names);
    const int32_t nameLimit = WriteNames(b);
    DebugWire_PutU32(b, kDebugSection_RoomCodes);
    const int32_t instanceCodes = WriteRoomCodes(b);
    DebugWire_PutU32(b, kDebugSection_UILayers);
    if (writeUILayers) writeUILayers(b, instanceCodes, InstanceCodeNameAt);
    else DebugWire_PutU32(b, 0);
    DebugWire_PutU32(b, kDebugSection_Timelines);
    WriteTimelines(b);
    return nameLimit;
}
