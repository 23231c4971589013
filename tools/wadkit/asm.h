// The bytecode assembler: readable text -> interpreter bytecode, with the
// variable and function references the data-file writer threads into its
// VARI and FUNC occurrence chains. Text syntax in README.md ("Bytecode
// assembler"). Misuse and bad text throw std::runtime_error naming the line.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "wadkit.h"

struct AsmOptions {
    // Older data files number their opcodes differently (the loader renumbers
    // them); emit that numbering.
    bool oldOpcodes = false;
    // Gives the string-list index of a quoted string operand (push.s "text").
    // Unset: only numeric string indexes are accepted.
    std::function<uint32_t(std::string_view)> stringIndex;
    // How an error names line n of the text (1-based); unset: "asm line n".
    std::function<std::string(size_t)> where;
};

// A named variable referenced by instructions; offsets are the instructions'
// byte offsets within the bytecode, in order.
struct AsmVariableRef {
    std::string name;
    int32_t kind = -1;  // VARI instance kind (the scope the name was used with)
    std::vector<uint32_t> offsets;
};

struct AsmFunctionRef {
    std::string name;
    std::vector<uint32_t> offsets;
};

struct AsmProgram {
    std::vector<uint8_t> code;
    std::vector<AsmVariableRef> variables;
    std::vector<AsmFunctionRef> functions;
    std::map<std::string, uint32_t> labels;  // label -> byte offset
};

AsmProgram Asm_Assemble(std::string_view text, const AsmOptions& options = {});

// Options whose quoted strings are interned in the writer's string list.
AsmOptions Asm_WriterOptions(CWadWriter& writer, bool oldOpcodes = false);

// Adds the program as a blob of the writer and appends its references to the
// variable and function lists (merged by name and kind) that the caller hands
// to AddVariables/AddFunctions once every blob is in. Returns the blob id.
uint32_t Asm_AddBlob(CWadWriter& writer, const AsmProgram& program, std::vector<WadVariable>& variables,
                     std::vector<WadFunction>& functions);

// Opcode bytes of the current numbering, for readers of assembled code.
namespace AsmOp {
constexpr uint8_t kConv = 0x07, kMul = 0x08, kDiv = 0x09, kRem = 0x0A, kMod = 0x0B, kAdd = 0x0C, kSub = 0x0D,
                  kAnd = 0x0E, kOr = 0x0F, kXor = 0x10, kNeg = 0x11, kNot = 0x12, kShl = 0x13, kShr = 0x14,
                  kSet = 0x15, kPopv = 0x05, kPop = 0x45, kPushv = 0x80, kPushI = 0x84, kDup = 0x86,
                  kCall = 0xD9, kCallv = 0x99, kRet = 0x9C, kExit = 0x9D, kPopz = 0x9E, kB = 0xB6, kBt = 0xB7,
                  kBf = 0xB8, kPushenv = 0xBA, kPopenv = 0xBB, kPush = 0xC0, kPushL = 0xC1, kPushG = 0xC2,
                  kPushB = 0xC3, kBreak = 0xFF;
}
