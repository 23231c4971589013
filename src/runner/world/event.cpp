#include "runner/world/event.h"

#include "runner/code/code_runner.h"
#include "runner/code/link_table.h"
#include "runner/core/value.h"
#include "runner/data/wad.h"
#include "runner/world/instance.h"

bool CEvent::LoadFromData(uint32_t actionPartOffset) {
    code = nullptr;
    const uint64_t at = actionPartOffset;
    if (at + 8 > g_Wad.size)
        return Wad_Fail("the action list of an event handler at offset %u lies outside the data file",
                        actionPartOffset);
    const uint32_t action = Wad_Get32(g_Wad.image + at + 4);
    if (action == 0) return true;
    if (uint64_t(action) + 36 > g_Wad.size)
        return Wad_Fail("the action record of an event handler at offset %u lies outside the data file", action);
    const int32_t index = static_cast<int32_t>(Wad_Get32(g_Wad.image + action + 32));
    if (index == -1 || !(g_Wad.hasCode || g_CodeLinkTable)) return true;
    if (index < 0 || index >= Code_EntryCount())
        return Wad_Fail("an event handler names code %d, not one of the %d code entries", index, Code_EntryCount());
    code = CCode_GetByIndex(CCode_Register(index, 0));
    return true;
}

void CEvent::Execute(CInstance* self, CInstance* other) {
    if (!code) return;
    RValue result;
    RValue_InitUnset(&result);
    Code_ExecuteChecked(self, other, code, &result, 0);
    RValue_Release(&result);
}
