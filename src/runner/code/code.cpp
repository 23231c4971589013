// Code entry records in compiled mode and the list of live records.
#include "runner/code/code.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CodeLinkTable* g_CodeLinkTable = nullptr;

namespace {
CCode* g_codeListHead = nullptr;
int32_t g_codeListCount = 0;
}  // namespace

CCode::CCode(uint32_t codeIndex, uint8_t kindFlag) {
    index = int32_t(codeIndex & ~CCODE_CONSTRUCTOR_BIT);
    // This program's code is compiled ahead of time: every entry takes its name
    // and function from the link table.
    if (g_CodeLinkTable && index < g_CodeLinkTable->codeCount && g_CodeLinkTable->codeEntries)
        linkEntry = &g_CodeLinkTable->codeEntries[index];
    name = linkEntry ? linkEntry->name : nullptr;
    source = "";
    if (name && (std::strncmp(name, "kvl_Script", 10) == 0 || std::strncmp(name, "kvl_GlobalScript", 16) == 0))
        start = 1;
    frameSource = source;
    kind = kindFlag + 1;
    RValue_InitUnset(&value);
    value.flags = 0;
    next = g_codeListHead;
    g_codeListHead = this;
    ++g_codeListCount;
}

CCode::~CCode() {
    if (!unlisted) {
        for (CCode** at = &g_codeListHead; *at; at = &(*at)->next) {
            if (*at == this) {
                *at = next;
                --g_codeListCount;
                break;
            }
        }
    }
    delete bytecode;
    RValue_Release(&value);
}

CCode* CodeList_Head() { return g_codeListHead; }
int32_t CodeList_Count() { return g_codeListCount; }

void Code_RunBytecode(CCode*, ZZObjectBase*, ZZObjectBase*, RValue*, int32_t) {
    std::fprintf(stderr, "the bytecode interpreter is not available yet\n");
    std::abort();
}
