// Where the running bytecode is, as an error report names it.
//
// A line table (from the debug side file) is a list of pairs of 32-bit words,
// {bytecode offset, offset in the source text}, in rising bytecode order: the
// running instruction belongs to the last pair at or below its offset, and
// its line is counted in the source text. Without a table, or without
// source, only the name is known.
#include <cstring>

#include "runner/vm/vm.h"

namespace {

// The source position of the instruction at `offset`, or -1.
int64_t SourceOffset(const VMBuffer* table, int32_t offset) {
    if (!table || !table->code || table->size < 8) return -1;
    const int32_t pairs = table->size / 8;
    int64_t found = -1;
    for (int32_t i = 0; i < pairs; ++i) {
        uint32_t at, position;
        std::memcpy(&at, table->code + 8 * i, 4);
        std::memcpy(&position, table->code + 8 * i + 4, 4);
        if (at > static_cast<uint32_t>(offset)) break;
        found = position;
    }
    return found;
}

}  // namespace

const char* VM_CurrentPosition(int32_t* line, const char** lineText, const ScriptStackFrame** outer) {
    *line = 0;
    *lineText = nullptr;
    *outer = nullptr;
    const VMFrame* f = g_VMCurrentFrame;
    if (!f) return nullptr;
    *outer = f->traceHead;
    const char* name = VM_FrameName(f) ? VM_FrameName(f) : "";
    const char* text = VM_FrameSource(f);
    const int64_t position = text ? SourceOffset(VM_FrameLineTable(f), f->current) : -1;
    if (position < 0) return name;

    // The line number (from 1) and the bounds of that line; a position past
    // the end of the text stands for its last line.
    const size_t length = std::strlen(text);
    const size_t at = static_cast<size_t>(position) < length ? static_cast<size_t>(position) : length;
    int32_t number = 1;
    const char* start = text;
    for (const char* p = text; p < text + at; ++p) {
        if (*p == '\n') {
            ++number;
            start = p + 1;
        }
    }
    size_t n = std::strcspn(start, "\r\n");
    // The report copies the text at once; one line of a script is enough.
    static char lineCopy[1024];
    if (n >= sizeof lineCopy) n = sizeof lineCopy - 1;
    std::memcpy(lineCopy, start, n);
    lineCopy[n] = '\0';
    *line = number;
    *lineText = lineCopy;
    return name;
}
