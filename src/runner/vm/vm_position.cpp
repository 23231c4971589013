// Where the running bytecode is, as an error report names it.
//
// A line table (from the debug side file) maps bytecode offsets to positions
// in the source text (code/debug_info.h): the running instruction belongs to
// the last pair at or below its offset, and its line is that of the source
// text, as its "#line" directives number it. Without a table, or without
// source, only the name is known.
#include <cstring>

#include "runner/base/utf8.h"
#include "runner/code/debug_info.h"
#include "runner/vm/vm.h"

const char* VM_CurrentPosition(int32_t* line, const char** lineText, const ScriptStackFrame** outer) {
    *line = 0;
    *lineText = nullptr;
    *outer = nullptr;
    const VMFrame* f = g_VMCurrentFrame;
    if (!f) return nullptr;
    *outer = f->traceHead;
    const char* name = VM_FrameName(f) ? VM_FrameName(f) : "";
    const char* text = VM_FrameSource(f);
    DebugLineEntry entry;
    if (!text || f->current < 0 || !DebugInfo_FindLineEntry(VM_FrameLineTable(f), uint32_t(f->current), &entry))
        return name;
    int32_t number = DebugInfo_MapSourceLine(&entry, text, nullptr);
    if (number < 0) {
        // A position past the end of the text stands for its last line.
        uint32_t count = 0;
        for (const char* p = text; *p; p += Utf8_CharLength(p)) ++count;
        DebugLineEntry last{entry.offset, count > 0 ? count - 1 : 0};
        number = DebugInfo_MapSourceLine(&last, text, nullptr);
        if (number < 0) number = 1;
    }
    // The report copies the text at once.
    static char lineCopy[256];
    std::strncpy(lineCopy, DebugInfo_SourceLineText(&entry, text), sizeof lineCopy - 1);
    // A line's text ends before its carriage return.
    lineCopy[std::strcspn(lineCopy, "\r")] = '\0';
    *line = number;
    *lineText = lineCopy;
    return name;
}
