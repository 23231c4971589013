#include "runner/code/debug_info.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/utf8.h"
#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"

namespace {

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Where each line of a source text starts, in code points, with the line
// number and file the "#line" directives give it; then a closing entry at
// the end of the text.
struct LineMapEntry {
    int32_t position;
    int32_t line;
    int32_t file;  // index into files, -1: none
};
struct LineMap {
    int32_t lineCount = 0;
    std::vector<LineMapEntry> entries;
    std::vector<std::string> files;
};

// Texts stay while the program runs (the side file's image, the data
// file's), so their address names them.
std::unordered_map<const char*, LineMap> g_lineMaps;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

LineMap BuildLineMap(const char* text) {
    LineMap map;
    map.entries.push_back({0, 1, -1});
    int32_t line = 1, file = -1, position = 0;
    for (const char* p = text; *p;) {
        int n;
        const uint32_t c = Utf8_DecodeAt(p, &n);
        p += n;
        if (c == '\n') {
            // A directive on the line that starts here renumbers it and names its file.
            if (std::strncmp(p, "#line ", 6) == 0) {
                const char* name = p + 6;
                const char* end = name;
                while (*end && !IsSpace(*end)) ++end;
                map.files.emplace_back(name, static_cast<size_t>(end - name));
                file = static_cast<int32_t>(map.files.size()) - 1;
                while (*end == ' ' || *end == '\t') ++end;
                int64_t number = 0;
                while (*end >= '0' && *end <= '9' && number < 100000000) number = number * 10 + (*end++ - '0');
                line = static_cast<int32_t>(number) - 1;
            }
            ++line;
            map.entries.push_back({position, line, file});
        }
        ++position;
    }
    map.lineCount = static_cast<int32_t>(map.entries.size());
    map.entries.push_back({position, line, -1});
    return map;
}

const LineMap& LineMapOf(const char* text) {
    // The side file's texts went with its image: their addresses may be
    // another's now.
    static uint32_t generation = 0;
    if (generation != Wad_SideFileGeneration()) {
        g_lineMaps.clear();
        generation = Wad_SideFileGeneration();
    }
    auto found = g_lineMaps.find(text);
    if (found == g_lineMaps.end()) found = g_lineMaps.emplace(text, BuildLineMap(text)).first;
    return found->second;
}

char g_lineText[256];

struct OpcodeName {
    uint8_t opcode;
    const char* name;
};
constexpr OpcodeName kNames[] = {
    {0x05, "popv"},    {0x07, "conv"},    {0x08, "mul"},    {0x09, "div"},    {0x0A, "rem"},  {0x0B, "mod"},
    {0x0C, "add"},     {0x0D, "sub"},     {0x0E, "and"},    {0x0F, "or"},     {0x10, "xor"},  {0x11, "neg"},
    {0x12, "not"},     {0x13, "shl"},     {0x14, "shr"},    {0x15, "set"},    {0x45, "pop"},  {0x80, "pushv"},
    {0x84, "push.i"},  {0x86, "dup"},     {0x99, "call"},   {0x9C, "ret"},    {0x9D, "exit"}, {0x9E, "popz"},
    {0xB6, "b"},       {0xB7, "bt"},      {0xB8, "bf"},     {0xBA, "pushenv"}, {0xBB, "popenv"}, {0xC0, "push"},
    {0xC1, "push.l"},  {0xC2, "push.g"},  {0xC3, "push.b"}, {0xD9, "call"},
};
const char* const kBreakNames[] = {"chkindex",   "pushaf",     "popaf",       "pushac",    "setowner", "isstaticok",
                                   "setstatic", "savearef",   "restorearef", "isnullish", "pushref"};

// A growable line of the listing.
struct Line {
    std::string text;
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
void Line::Add(const char* format, ...) {
    char piece[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n > 0) text.append(piece, static_cast<size_t>(n < int(sizeof piece) ? n : int(sizeof piece) - 1));
}

}  // namespace

bool DebugInfo_FindLineEntry(const VMBuffer* lineTable, uint32_t offset, DebugLineEntry* entry) {
    KV_ASSERT(Thread_IsMain());
    if (!lineTable || !lineTable->code || lineTable->size < 8) return false;
    const uint32_t entries = static_cast<uint32_t>(lineTable->size) / 8;
    const uint8_t* p = lineTable->code;
    if (Word(p) > offset) return false;
    uint32_t i = 0;
    while (i + 1 < entries && Word(p + 8 * (i + 1)) <= offset) ++i;
    entry->offset = Word(p + 8 * i);
    entry->position = Word(p + 8 * i + 4);
    return true;
}

int32_t DebugInfo_MapSourceLine(const DebugLineEntry* entry, const char* source, std::string* file) {
    KV_ASSERT(Thread_IsMain());
    if (file) file->clear();
    if (!entry || !source) return -1;
    const LineMap& map = LineMapOf(source);
    const int64_t p = entry->position;
    int32_t lo = 0, hi = map.lineCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const LineMapEntry& e = map.entries[static_cast<size_t>(mid)];
        const LineMapEntry& next = map.entries[static_cast<size_t>(mid) + 1];
        if (e.position > p) {
            hi = mid - 1;
        } else if (next.position <= p) {
            lo = mid + 1;
        } else {
            if (file && e.file >= 0) *file = map.files[static_cast<size_t>(e.file)];
            return e.line;
        }
    }
    return -1;
}

const char* DebugInfo_SourceLineText(const DebugLineEntry* entry, const char* source) {
    KV_ASSERT(Thread_IsMain());
    if (!entry || !source) return "<unknown source line>";
    int64_t count = 0;
    for (const char* p = source; *p; p += Utf8_CharLength(p)) ++count;
    const int64_t walk = std::min<int64_t>(entry->position, count - 1);
    const char* start = source;
    const char* p = source;
    for (int64_t i = 0; i < walk; ++i) {
        int n;
        const uint32_t c = Utf8_DecodeAt(p, &n);
        p += n;
        if (c == '\n') start = p;
    }
    char* out = g_lineText;
    for (const char* q = start; *q;) {
        int n;
        const uint32_t c = Utf8_DecodeAt(q, &n);
        if (c == '\n') break;
        char bytes[4];
        const int size = Utf8_EncodeChar(bytes, c);
        // Whole characters only, 255 bytes at most.
        if (out - g_lineText + size > 255) break;
        std::memcpy(out, bytes, static_cast<size_t>(size));
        out += size;
        q += n;
    }
    *out = 0;
    return g_lineText;
}

void DebugInfo_FreeLineMaps() {
    KV_ASSERT(Thread_IsMain());
    g_lineMaps.clear();
}

int32_t DebugInfo_TypeSize(uint32_t type) {
    switch (type & 0xF) {
        case 0:
        case 3:
            return 8;
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
            return 4;
        default:
            return 0;
    }
}

const char* DebugInfo_TypeSuffix(uint32_t type) {
    static const char* const kSuffixes[] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u"};
    if (type < 10) return kSuffixes[type];
    return type == 15 ? ".e" : "";
}

const char* DebugInfo_OpcodeName(uint32_t opcode, uint32_t word) {
    if (opcode == 0xFF) {
        const int32_t sub = static_cast<int16_t>(word & 0xFFFF);
        return sub <= -1 && sub >= -11 ? kBreakNames[-sub - 1] : "break";
    }
    for (const OpcodeName& n : kNames)
        if (n.opcode == opcode) return n.name;
    return "unknown";
}

uint32_t DebugInfo_ListInstruction(tagIConsole* console, const uint8_t* code, uint32_t size, uint32_t offset,
                                   const DebugRequestStrings* requests) {
    KV_ASSERT(Thread_IsMain());
    if (offset >= size) return size;
    Line line;
    line.Add("[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code + offset)), offset);
    if (size - offset < 4) {
        // Not a whole word: its bytes, and the listing ends.
        for (uint32_t i = offset; i < size; ++i) line.Add("%02x", code[i]);
        line.Add(" <truncated>\n");
        if (console) console->Output("%s", line.text.c_str());
        return size;
    }
    const uint32_t word = Word(code + offset);
    const uint32_t opcode = word >> 24;
    const uint32_t first = (word >> 16) & 0xF, second = (word >> 20) & 0xF;
    const bool hasOperand = (opcode & 0x40) != 0;
    const uint32_t operandSize = hasOperand ? static_cast<uint32_t>(DebugInfo_TypeSize(first)) : 0;
    const bool truncated = operandSize > size - offset - 4;
    const uint32_t length = truncated ? size - offset : 4 + operandSize;
    int counter = 11;
    for (uint32_t i = 0; i < length; ++i, counter += 2) line.Add("%02x", code[offset + i]);
    line.Add("%*s", counter < 36 ? 36 - counter : 0, "");
    counter = counter < 36 ? 36 : counter;
    const char* name = DebugInfo_OpcodeName(opcode, word);
    line.Add("%s", name);
    counter += static_cast<int>(std::strlen(name));
    if ((opcode & 0xA0) == 0x80) {
        line.Add("%s", DebugInfo_TypeSuffix(first));
        counter += 2;
    } else if ((opcode & 0xA0) == 0) {
        line.Add("%s%s", DebugInfo_TypeSuffix(first), DebugInfo_TypeSuffix(second));
        counter += 4;
    }
    line.Add("%*s", counter < 46 ? 46 - counter : 0, "");
    const int32_t immediate = static_cast<int16_t>(word & 0xFFFF);
    const uint8_t* operand = code + offset + 4;
    if (truncated) {
        line.Add("<truncated>");
    } else if (opcode == 0x84) {
        line.Add("%d", immediate);
    } else if (hasOperand) {
        switch (first) {
            case 0: {
                double d;
                std::memcpy(&d, operand, 8);
                line.Add("%f", d);
                break;
            }
            case 1: {
                float f;
                std::memcpy(&f, operand, 4);
                line.Add("%f", static_cast<double>(f));
                break;
            }
            case 2: {
                const int32_t v = static_cast<int32_t>(Word(operand));
                const char* builtin = opcode == 0xD9 && v >= 0 && v < 100000 && v < g_BuiltinFunctionCount
                                          ? g_BuiltinFunctions[v].name
                                          : nullptr;
                if (builtin) line.Add("%s", builtin);
                else line.Add("%d", v);
                break;
            }
            case 3: {
                int64_t v;
                std::memcpy(&v, operand, 8);
                line.Add("%lld", static_cast<long long>(v));
                break;
            }
            case 4:
                line.Add("%s", Word(operand) == 1 ? "true" : "false");
                break;
            case 5: {
                const uint32_t ref = Word(operand);
                if (ref & (1u << 29)) line.Add("$%s$", Variable_GetName(static_cast<int32_t>(ref & 0x07FFFFFF)));
                else line.Add("$unknown$");
                break;
            }
            case 6: {
                const char* text = nullptr;
                uint32_t n = 0;
                if (Wad_GetStringEntry(Word(operand), &text, &n)) line.Add("\"%.*s\"", static_cast<int>(n), text);
                else line.Add("\"\"");
                break;
            }
            case 7: {
                // No operand bytes of its own: the debugger's programs put the
                // string's number in the word after the instruction.
                const uint32_t at = offset + 4;
                if (size - offset >= 8 && requests && Word(code + at) < requests->count && requests->texts)
                    line.Add("\"%s\"", requests->texts[Word(code + at)]);
                else line.Add("\"\"");
                break;
            }
            case 15:
                line.Add("%d", immediate);
                break;
            default:
                break;
        }
    } else if (opcode & 0x20) {
        const int32_t words = static_cast<int32_t>(word << 9) >> 9;
        line.Add("0x%08x", static_cast<uint32_t>(static_cast<int64_t>(offset) + 4 * static_cast<int64_t>(words)));
    }
    line.Add("\n");
    if (console) console->Output("%s", line.text.c_str());
    return truncated ? size : offset + length;
}

void DebugInfo_ListCode(tagIConsole* console, const uint8_t* code, uint32_t size, const DebugRequestStrings* requests) {
    KV_ASSERT(Thread_IsMain());
    for (uint32_t offset = 0; offset < size;) offset = DebugInfo_ListInstruction(console, code, size, offset, requests);
}
