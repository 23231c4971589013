// Fuzz target for the remote debugger's requests (see debug_packet_fuzz.h).
// Built as a libFuzzer program where the compiler has libFuzzer;
// debug_packet_fuzz_driver_test.cpp feeds it mutated requests everywhere.
#include "fuzz/debug_packet_fuzz.h"

#include <cstring>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "runner/code/breakpoints.h"
#include "runner/core/buffer.h"
#include "runner/debug/debug_link.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"
#include "runner/room/room_change_code.h"

namespace {

class Connection : public DebugClient {
public:
    void Send(const uint8_t* bytes, uint32_t size) override {
        // The length word is the bytes sent.
        uint32_t length = 0;
        if (size >= 8) std::memcpy(&length, bytes + 4, 4);
        if (size < 8 || length != size) __builtin_trap();
        ++sent;
    }
    int32_t sent = 0;
};

// Containers of every kind at index 0 and a buffer, made once.
void MakeTargets() {
    static bool made = false;
    if (made) return;
    made = true;
    const RValue one{}, two{};
    const int32_t list = DsList_CreateIndex();
    DsList_Get(list)->Add(&one);
    auto* map = new CDS_Map();
    map->Add(&one, &two);
    DsMap_ReserveId(map);
    auto* stack = new CDS_Stack();
    stack->Push(&one);
    DsStack_ReserveId(stack);
    auto* queue = new CDS_Queue();
    queue->Enqueue(&one);
    DsQueue_ReserveId(queue);
    auto* priority = new CDS_Priority();
    priority->Add(&one, &two);
    DsPriority_ReserveId(priority);
    DsGrid_CreateIndex(3, 2);
    Buffer_Create(1500, BUFFER_FIXED, 1);
}

}  // namespace

void DebugPacketFuzz_OneInput(const uint8_t* data, size_t size, DebugPacketFuzz_Counts* counts) {
    if (size > (1u << 20)) return;
    MakeTargets();
    std::vector<uint8_t> request(data, data + size);
    Connection connection;
    ProcessDebugPacket(&connection, request.data(), static_cast<int32_t>(request.size()));
    if (counts && connection.sent) ++counts->answered;
    // What a request may leave behind: breakpoints, a pause, a restart asked.
    Breakpoints_ClearAll();
    Debug_ResetBreakState(false);
    RoomChangeCode = kRoomChange_None;
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (FuzzEntry_Start(), true);
    (void)started;
    DebugPacketFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
