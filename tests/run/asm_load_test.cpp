// Assembled programs through the loader: the older numbering comes back as the
// current one, and named references are patched through their chains.
#include <gtest/gtest.h>

#include "asm.h"
#include "runner/code/code.h"
#include "support/wad_fixture.h"

namespace {

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Every instruction the older numbering has, one of each form.
constexpr const char* kEveryOldInstruction = R"(
    push.d 2.5
    push.v self.#100001
    pop.v.i self.#100002
    popv.v
    dup.i 0
    conv.i.d
    mul.d.d
    div.i.i
    rem.d.d
    mod.l.l
    add.s.s
    sub.d.i
    and.b.b
    or.i.i
    xor.l.i
    neg.v
    not.b
    shl.i.i
    shr.i.i 0x8000
    set.d.d lt
    set.d.d le
    set.i.i eq
    set.s.s ne
    set.v.v ge
    set.v.d gt
top:
    b top
    bt top
    bf top
    pushenv top
    popenv top
    call.i 3 2
    ret.v
    exit.i
    popz.v
    break
)";

TEST_F(WadFixture, OlderNumberingLoadsAsTheCurrentOne) {
    CWadWriter w;
    WadHeader h;
    h.version = 14;
    w.AddHeader(h);
    AsmOptions old;
    old.oldOpcodes = true;
    const AsmProgram oldProgram = Asm_Assemble(kEveryOldInstruction, old);
    AsmProgram current = Asm_Assemble(kEveryOldInstruction);
    // popz and break share the last slot there, so popz loads as its other
    // encoding; everything else must come back unchanged.
    ASSERT_EQ(oldProgram.code.size(), current.code.size());
    const size_t popz = current.code.size() - 8;
    ASSERT_EQ(Wad_Get32(&current.code[popz]), 0x9E050000u);
    Wad_Put32(&current.code[popz], 0x9F050000u);

    w.AddCode({{"a", w.AddBlob(oldProgram.code)}});
    const WadImage img = w.Build();
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
    CCode code(0, 0);
    ASSERT_NE(code.bytecode, nullptr);
    ASSERT_EQ(code.bytecode->size, static_cast<int32_t>(current.code.size()));
    for (size_t i = 0; i < current.code.size(); i += 4)
        EXPECT_EQ(Wad_Get32(code.bytecode->code + i), Wad_Get32(&current.code[i])) << "byte " << i;
}

TEST_F(WadFixture, NamedReferencesArePatchedByTheLoader) {
    {
        const uint8_t version = 17;
        Function_Add("b0", Nothing, 0, 0);
        Function_Add("show", Nothing, -1, 0);
        CWadWriter w;
        WadHeader h;
        h.version = version;
        w.AddHeader(h);
        std::vector<WadVariable> vars;
        std::vector<WadFunction> funcs;
        const AsmProgram p = Asm_Assemble(R"(
            push.v self.hp
            push.v global.hp[] ref
            call show 1
            pop.v.v self.hp
        )", Asm_WriterOptions(w));
        w.AddCode({{"a", Asm_AddBlob(w, p, vars, funcs)}});
        WadVariables vv;
        vv.vars = vars;
        w.AddVariables(vv);
        w.AddFunctions(funcs);
        const WadImage img = w.Build();
        ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();

        int32_t show = -1;
        ASSERT_TRUE(Function_Find("show", &show));
        const int32_t hp = Variable_FindId("hp");
        ASSERT_GE(hp, VARIABLE_USER_BASE);
        CCode code(0, 0);
        ASSERT_NE(code.bytecode, nullptr);
        const uint8_t* c = code.bytecode->code;
        EXPECT_EQ(Wad_Get32(c + 4), 0xA0000000u | uint32_t(hp));
        EXPECT_EQ(Wad_Get32(c + 12), 0x30000000u | uint32_t(hp));
        EXPECT_EQ(Wad_Get32(c + 20), uint32_t(show));
        EXPECT_EQ(Wad_Get32(c + 28), 0xA0000000u | uint32_t(hp));
    }
}

}  // namespace
