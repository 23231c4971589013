// The bytecode assembler: instruction words and operands of every form, labels,
// the reference lists, the older numbering and refusing bad text.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "asm.h"

namespace {

std::vector<uint32_t> WordsOf(const std::vector<uint8_t>& code) {
    std::vector<uint32_t> w(code.size() / 4);
    std::memcpy(w.data(), code.data(), w.size() * 4);
    return w;
}

uint64_t Bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

struct Case {
    const char* text;
    std::vector<uint32_t> current;  // words in the current numbering
    std::vector<uint32_t> old;      // in the older one; empty: none exists
};

TEST(AsmTest, InstructionsEncodeTheirWordsAndOperands) {
    const uint64_t oneHalf = Bits(1.5);
    const std::vector<Case> cases = {
        // first suffix = bits 16-19 (the top operand), second = bits 20-23
        {"add.i.d", {0x0C020000}, {0x08020000}},
        {"sub.v.v", {0x0D550000}, {0x09550000}},
        {"conv.i.v", {0x07520000}, {0x03520000}},
        {"shr.i.i 0x8000", {0x14228000}, {0x10228000}},
        {"neg.b", {0x11040000}, {0x0D040000}},
        {"set.d.i lt", {0x15200100}, {0x11200000}},
        {"set.v.v gt", {0x15550600}, {0x16550000}},
        {"set.s.s 3", {0x15660300}, {0x13660000}},
        {"push.d 1.5", {0xC0000000, uint32_t(oneHalf), uint32_t(oneHalf >> 32)}, {0xC0000000, uint32_t(oneHalf), uint32_t(oneHalf >> 32)}},
        {"push.i -7", {0xC0020000, 0xFFFFFFF9}, {0xC0020000, 0xFFFFFFF9}},
        {"push.l 0x100000000", {0xC0030000, 0, 1}, {0xC0030000, 0, 1}},
        {"push.b true", {0xC0040000, 1}, {0xC0040000, 1}},
        {"push.s 4", {0xC0060000, 4}, {0xC0060000, 4}},
        {"push.e -3", {0xC00FFFFD}, {0xC00FFFFD}},
        {"pushi 12", {0x8400000C}, {}},
        {"pushv.v", {0x80050000}, {0x80050000}},
        {"popz.v", {0x9E050000}, {0x9F050000}},
        {"dup.v 1", {0x86050001}, {0x82050001}},
        {"ret.v", {0x9C050000}, {0x9D050000}},
        {"exit.i", {0x9D020000}, {0x9E020000}},
        {"call.i 7, 2", {0xD9020002, 7}, {0xDA020002, 7}},
        {"call.v 1", {0x99050001}, {0x9A050001}},
        {"b 2", {0xB6000002}, {0xB7000002}},
        {"bf -1", {0xB87FFFFF}, {0xB97FFFFF}},
        {"pushenv 3", {0xBA000003}, {0xBB000003}},
        {"break", {0xFFFF0000}, {0xFFFF0000}},
        {"chkindex", {0xFFFFFFFF}, {0xFFFFFFFF}},
        {"break.e.e 5", {0xFFFF0005}, {0xFFFF0005}},
        {"pushref.i 0x0E000003", {0xFFF2FFF5, 0x0E000003}, {0xFFF2FFF5, 0x0E000003}},
        {"word 0x12345678 7", {0x12345678, 7}, {0x12345678, 7}},
        // variable operands: flags in bits 28-31, id in 0-26, scope in the field
        {"push.v self.#100003", {0xC005FFFF, 0xA0000000 | 100003}, {0xC005FFFF, 0xA0000000 | 100003}},
        {"push.v global.#5[]", {0xC005FFFB, 0x20000005}, {0xC005FFFB, 0x20000005}},
        {"push.v stack.#5[]", {0xC0050000, 0x00000005}, {0xC0050000, 0x00000005}},
        {"push.v stack.#5", {0xC0050000, 0x80000005}, {0xC0050000, 0x80000005}},
        {"push.v 3.#9", {0xC0050003, 0xA0000009}, {0xC0050003, 0xA0000009}},
        {"push.v 100004.#9", {0xC0050004, 0xE0000009}, {0xC0050004, 0xE0000009}},
        {"push.v -11.#9", {0xC005FFF5, 0xA0000009}, {0xC005FFF5, 0xA0000009}},
        {"push.v local.#2[] ref", {0xC005FFF9, 0x30000002}, {0xC005FFF9, 0x30000002}},
        {"push.v local.#2 ref", {0xC005FFF9, 0xB0000002}, {0xC005FFF9, 0xB0000002}},
        {"pop.v.i arg.#7", {0x4525FFF1, 0xA0000007}, {0x4125FFF1, 0xA0000007}},
        {"pop.e.v 0x0104", {0x455F0104}, {0x415F0104}},
        {"pushl.v local.#100001", {0xC105FFF9, 0xA0000000 | 100001}, {}},
        {"pushg.v global.#100001", {0xC205FFFB, 0xA0000000 | 100001}, {}},
        {"pushb.v builtin.#3", {0xC305FFFA, 0xA0000003}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WordsOf(Asm_Assemble(c.text).code), c.current);
        AsmOptions old;
        old.oldOpcodes = true;
        if (c.old.empty())
            EXPECT_THROW(Asm_Assemble(c.text, old), std::runtime_error);
        else
            EXPECT_EQ(WordsOf(Asm_Assemble(c.text, old).code), c.old);
    }
}

TEST(AsmTest, LabelsResolveForwardAndBackward) {
    const AsmProgram p = Asm_Assemble(R"(
        top:  push.i 1        # two words
              bt done         ; forward
              b top
        done: exit.i
    )");
    EXPECT_EQ(WordsOf(p.code), (std::vector<uint32_t>{0xC0020000, 1, 0xB7000002, 0xB67FFFFD, 0x9D020000}));
    EXPECT_EQ(p.labels.at("top"), 0u);
    EXPECT_EQ(p.labels.at("done"), 16u);
    // push.i of a label pushes its byte offset (a catch position for try_hook).
    EXPECT_EQ(WordsOf(Asm_Assemble("push.i catch\nexit.i\ncatch: exit.i").code),
              (std::vector<uint32_t>{0xC0020000, 12, 0x9D020000, 0x9D020000}));
}

TEST(AsmTest, NamedVariablesAndFunctionsBecomeReferences) {
    const AsmProgram p = Asm_Assemble(R"(
        push.v self.x
        pop.v.v self.x
        push.v global.x[]
        call show 1
        pushref.i @show
        push.i @other
        call @@try_unhook@@ 0
        push.i @@@try_unhook@@
    )");
    ASSERT_EQ(p.variables.size(), 2u);
    EXPECT_EQ(p.variables[0].name, "x");
    EXPECT_EQ(p.variables[0].kind, -1);
    EXPECT_EQ(p.variables[0].offsets, (std::vector<uint32_t>{0, 8}));
    EXPECT_EQ(p.variables[1].kind, -5);
    EXPECT_EQ(p.variables[1].offsets, (std::vector<uint32_t>{16}));
    ASSERT_EQ(p.functions.size(), 3u);
    EXPECT_EQ(p.functions[0].name, "show");
    EXPECT_EQ(p.functions[0].offsets, (std::vector<uint32_t>{24, 32}));
    EXPECT_EQ(p.functions[1].name, "other");
    EXPECT_EQ(p.functions[1].offsets, (std::vector<uint32_t>{40}));
    EXPECT_EQ(p.functions[2].name, "@@try_unhook@@");  // an internal builtin's name as written, or after "@"
    EXPECT_EQ(p.functions[2].offsets, (std::vector<uint32_t>{48, 56}));
    // The operand keeps its flag bits; the chain and the loader fill the rest.
    const std::vector<uint32_t> w = WordsOf(p.code);
    EXPECT_EQ(w[1], 0xA0000000u);
    EXPECT_EQ(w[5], 0x20000000u);
    EXPECT_EQ(w[7], 0u);

    // Two programs in one writer share the lists, merged by name and kind.
    CWadWriter writer;
    std::vector<WadVariable> vars;
    std::vector<WadFunction> funcs;
    const uint32_t b0 = Asm_AddBlob(writer, p, vars, funcs);
    const uint32_t b1 = Asm_AddBlob(writer, Asm_Assemble("push.v self.x"), vars, funcs);
    ASSERT_EQ(vars.size(), 2u);
    ASSERT_EQ(vars[0].occurrences.size(), 3u);
    EXPECT_EQ(vars[0].occurrences[2].blob, b1);
    EXPECT_EQ(vars[0].occurrences[1].blob, b0);
    EXPECT_EQ(vars[0].occurrences[1].offset, 8u);
    EXPECT_EQ(funcs.size(), 3u);
}

TEST(AsmTest, QuotedStringsAreInternedInTheWriter) {
    CWadWriter writer;
    writer.Str("first");
    const AsmProgram p = Asm_Assemble("push.s \"hello \\\"you\\\"\"\npush.s \"first\"", Asm_WriterOptions(writer));
    EXPECT_EQ(WordsOf(p.code), (std::vector<uint32_t>{0xC0060000, 1, 0xC0060000, 0}));
    EXPECT_EQ(writer.StringCount(), 2u);
    EXPECT_EQ(writer.Str("hello \"you\"").id, 1u);
}

// Where a number is pushed, a script constant may stand by name; a label of
// the same name is the program's own and wins.
TEST(AsmTest, ScriptConstantsStandForTheirValues) {
    const uint64_t red = Bits(255.0);
    const struct {
        const char* text;
        std::vector<uint32_t> words;
    } cases[] = {
        {"push.i buffer_fixed", {0xC0020000, 0}},
        {"push.i buffer_text", {0xC0020000, 13}},
        {"push.i gp_face1", {0xC0020000, 32769}},
        {"push.d c_red", {0xC0000000, uint32_t(red), uint32_t(red >> 32)}},
        {"push.l surface_rgba16float", {0xC0030000, 14, 0}},
        {"push.e buffer_seek_end", {0xC00F0002}},
        {"pushi fa_right", {0x84000002}},
        {"push.i buffer_grow\nbuffer_grow: exit.i", {0xC0020000, 8, 0x9D020000}},  // the label
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WordsOf(Asm_Assemble(c.text).code), c.words);
    }
    // A constant a 16-bit field would change is refused, as is a name that is
    // neither a label nor a constant.
    for (const char* bad : {"pushi gp_face1", "push.e c_white", "push.i buffer_fixd", "push.d buffer_fixd"}) {
        SCOPED_TRACE(bad);
        try {
            Asm_Assemble(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::strchr(bad, ' ') + 1), std::string::npos) << e.what();
        }
    }
}

TEST(AsmTest, BadTextIsRefusedWithItsLine) {
    const char* bad[] = {
        "frob",                 // unknown instruction
        "add.q.d",              // unknown type
        "add.i.i.i",            // three suffixes
        "push.i",               // missing operand
        "push.i 1 2",           // too many
        "push.i 0x1FFFFFFFF",   // out of range
        "push.d abc",           // not a real
        "push.s \"x\"",         // no string list given
        "push.v x",             // no scope
        "push.v nowhere.x",     // unknown scope
        "push.v self.#0x8000000",  // id over 27 bits
        "push.v 140000.x",      // instance id beyond the field
        "b nowhere",            // unknown label
        "a: a: exit.i",         // label twice
        "set.d.d about",        // bad kind
        "call.i f",             // no argument count
        "push.s \"open",        // unterminated
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Asm_Assemble(std::string("exit.i\n") + text), std::runtime_error);
    }
    try {
        Asm_Assemble("exit.i\n\nfrob");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
}

}  // namespace
