#include "runner/code/breakpoints.h"

#include <cstring>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/code.h"

namespace {

Breakpoint g_slots[kBreakpointSlots];

// Operand bytes after an instruction word whose bit 30 is set, by its first
// type, as the interpreter steps over them.
constexpr uint32_t kOperandBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

uint8_t* WordAt(uint64_t address) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)); }

}  // namespace

bool g_BreakpointsInCode = false;

bool Breakpoint_IsInstructionStart(uint64_t address) {
    KV_ASSERT(Thread_IsMain());
    for (const CCode* c = CodeList_Head(); c; c = c->next) {
        const VMBuffer* b = c->bytecode;
        if (!b || !b->code || b->size <= 0) continue;
        const auto start = reinterpret_cast<uintptr_t>(b->code);
        if (address < start || address >= start + static_cast<uint32_t>(b->size)) continue;
        const uint32_t target = static_cast<uint32_t>(address - start);
        const uint32_t size = static_cast<uint32_t>(b->size);
        for (uint32_t at = 0; at + 4 <= size;) {
            if (at == target) return true;
            if (at > target) return false;
            uint32_t word;
            std::memcpy(&word, b->code + at, 4);
            // Applied breaks stand for the words they replaced.
            if (word == kBreakInstruction)
                if (const Breakpoint* bp = Breakpoint_Find(start + at)) word = bp->saved;
            at += 4 + ((word & 0x40000000u) ? kOperandBytes[(word >> 16) & 0xF] : 0);
        }
        return false;
    }
    return false;
}

bool Breakpoint_Add(uint64_t address, const uint8_t* condition, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    if (Breakpoint_Find(address)) return true;
    if (!Breakpoint_IsInstructionStart(address)) return false;
    for (int32_t i = 0; i < kBreakpointSlots - 1; ++i) {
        Breakpoint& bp = g_slots[i];
        if (bp.address != ~uint64_t(0)) continue;
        bp.address = address;
        std::memcpy(&bp.saved, WordAt(address), 4);
        bp.condition.assign(condition, condition + (condition ? length : 0));
        if (g_BreakpointsInCode) std::memcpy(WordAt(address), &kBreakInstruction, 4);
        return true;
    }
    return false;
}

bool Breakpoint_Remove(uint64_t address) {
    KV_ASSERT(Thread_IsMain());
    for (Breakpoint& bp : g_slots) {
        if (bp.address != address) continue;
        if (g_BreakpointsInCode) std::memcpy(WordAt(address), &bp.saved, 4);
        bp = Breakpoint{};
        return true;
    }
    return false;
}

const Breakpoint* Breakpoint_Find(uint64_t address) {
    KV_ASSERT(Thread_IsMain());
    if (address == ~uint64_t(0)) return nullptr;
    for (const Breakpoint& bp : g_slots)
        if (bp.address == address) return &bp;
    return nullptr;
}

int32_t Breakpoint_Count() {
    KV_ASSERT(Thread_IsMain());
    int32_t n = 0;
    for (const Breakpoint& bp : g_slots) n += bp.address != ~uint64_t(0);
    return n;
}

void Breakpoints_Apply() {
    KV_ASSERT(Thread_IsMain());
    if (g_BreakpointsInCode) return;
    for (const Breakpoint& bp : g_slots)
        if (bp.address != ~uint64_t(0)) std::memcpy(WordAt(bp.address), &kBreakInstruction, 4);
    g_BreakpointsInCode = true;
}

void Breakpoints_Restore() {
    KV_ASSERT(Thread_IsMain());
    if (!g_BreakpointsInCode) return;
    for (const Breakpoint& bp : g_slots)
        if (bp.address != ~uint64_t(0)) std::memcpy(WordAt(bp.address), &bp.saved, 4);
    g_BreakpointsInCode = false;
}

void Breakpoints_ClearAll() {
    KV_ASSERT(Thread_IsMain());
    Breakpoints_Restore();
    for (Breakpoint& bp : g_slots) bp = Breakpoint{};
}
