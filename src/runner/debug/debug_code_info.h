// The one-time description of the game's code a debugger asks for: its
// sections, each opened by a u32 tag, are the code entries with bytecode,
// the objects and their handlers, the scripts, the builtin and variable
// names, the rooms' creation codes, the UI layers' instance codes and the
// timelines. Code keys are the addresses of the entries' bytecode; an entry
// without bytecode (compiled code) has key 0 and is not among the code
// entries.
//
// Main thread only.
#pragma once
#include <cstdint>

class IBuffer;

enum : uint32_t {
    kDebugSection_Version = 0x5645525F,
    kDebugSection_Code = 0x434F4445,
    kDebugSection_Objects = 0x4F424A5F,
    kDebugSection_Scripts = 0x53435254,
    kDebugSection_Names = 0x46554E43,
    kDebugSection_RoomCodes = 0x43434F44,
    kDebugSection_UILayers = 0x55494343,
    kDebugSection_Timelines = 0x544D4C4E,
};

// Writes the UI layers' section: given how many instance codes the rooms'
// section wrote and the INST chunk's name at a place.
using DebugUILayerWriter = void (*)(IBuffer* buffer, int32_t firstIndex, const char* (*nameAt)(int32_t place));

// Appends every section at the buffer's position (null writer: an empty UI
// layers section); answers the name limit the names section makes.
int32_t DebugCodeInfo_Write(IBuffer* buffer, int32_t osType, DebugUILayerWriter writeUILayers);
