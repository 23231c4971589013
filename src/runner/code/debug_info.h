// Debug information of bytecode code entries: from a bytecode offset to its
// source line and file (the line table of the side file, the "#line"
// directives of the source text), the text of a source line, and the
// listing of bytecode one instruction a line. Everything reads its input
// with bounds: a line table, a source text or bytecode from a file never
// makes a read outside itself.
//
// Main thread only, except the pure helpers whose comments say "Unasserted".
#pragma once
#include <cstdint>
#include <string>

struct tagIConsole;
struct VMBuffer;

// One entry of a line table: a bytecode offset and the source position (in
// code points from the start of the code entry's source text) it came from.
struct DebugLineEntry {
    uint32_t offset;
    uint32_t position;
};

// The last entry, scanning from the first, whose offset is at most `offset`;
// false for a missing or empty table or when the first entry already lies
// past it. The table is the code entry's lineTable: u32 pairs.
bool DebugInfo_FindLineEntry(const VMBuffer* lineTable, uint32_t offset, DebugLineEntry* entry);
// The source line of an entry (null: none) in the source text, counted from
// 1 and moved by "#line FILE N" directives; -1 when there is no entry or the
// position lies at or past the end of the text. `file` (when given) becomes
// the file a directive named, or empty.
int32_t DebugInfo_MapSourceLine(const DebugLineEntry* entry, const char* source, std::string* file);
// The text of the entry's source line, at most 255 bytes, in a buffer the
// next call overwrites; "<unknown source line>" without an entry or text. A
// position past the end gives the last line.
const char* DebugInfo_SourceLineText(const DebugLineEntry* entry, const char* source);
// Forgets the line maps built for source texts (when the texts go).
void DebugInfo_FreeLineMaps();

// Operand bytes of a data type: 8 for 0 and 3, 4 for 1, 2, 4, 5 and 6, else 0.
// Unasserted.
int32_t DebugInfo_TypeSize(uint32_t type);
// ".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u" for types 0 to
// 9, ".e" for 15, "" otherwise. Unasserted.
const char* DebugInfo_TypeSuffix(uint32_t type);
// The mnemonic of an opcode byte; the break opcode's by the word's 16-bit
// field. Unasserted.
const char* DebugInfo_OpcodeName(uint32_t opcode, uint32_t word);

// Strings a debugger's program pushes (data type 7), for its listing.
struct DebugRequestStrings {
    const char* const* texts = nullptr;
    uint32_t count = 0;
};
// One line for the instruction at `offset` of the `size` bytes of code,
// written to the console; returns the next instruction's offset. An
// instruction whose operand would run past the end is listed with the
// bytes there are and ends the listing (returns `size`).
uint32_t DebugInfo_ListInstruction(tagIConsole* console, const uint8_t* code, uint32_t size, uint32_t offset,
                                   const DebugRequestStrings* requests = nullptr);
// Every instruction of the code, from offset 0 to its end.
void DebugInfo_ListCode(tagIConsole* console, const uint8_t* code, uint32_t size,
                        const DebugRequestStrings* requests = nullptr);
