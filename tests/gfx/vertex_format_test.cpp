#include "runner/gfx/vertex_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/reftype.h"
#include "runner/gfx/vertex_format_functions.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"

namespace {

class VertexFormatBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        VertexFormatFunctions_Register();
        Error_SetThrowing(true);
    }
    void TearDown() override {
        // A test that failed half-way leaves no format under construction.
        if (VertexFormat_Building()) VertexFormat_End();
        VertexFormat_FreeAll();
        Error_ClearPending();
        RuntimeState_Reset();
    }

    HeldValue Call(const char* name, std::vector<RValue> args = {}) { return CallBuiltinCatching(name, args, &error_); }
    // Begins, runs the add builtins named, ends; the new format's id.
    uint32_t Build(std::vector<const char*> adds) {
        Call("vertex_format_begin");
        for (const char* a : adds) Call(a);
        HeldValue id = Call("vertex_format_end");
        EXPECT_EQ(error_, "");
        EXPECT_EQ(RValue_GetKind(&id), uint32_t(KIND_REF));
        return uint32_t(id.i64);
    }
    std::string error_;
};

TEST_F(VertexFormatBuiltins, PackedElementsMasksAndIds) {
    const uint32_t a = Build({"vertex_format_add_position", "vertex_format_add_colour"});
    const VertexFormat* f = VertexFormat_Get(a);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(VertexFormat_IsId(a));
    EXPECT_EQ(f->stride, 12u);
    ASSERT_EQ(f->ElementCount(), 2);
    EXPECT_EQ(f->elements[0].offset, 0);
    EXPECT_EQ(f->elements[1].offset, 8);
    EXPECT_EQ(f->usageMask, 0x6u);
    EXPECT_EQ(f->bitMask, 0x3u);

    // The same elements again: a format of its own with the next number.
    const uint32_t b = Build({"vertex_format_add_position", "vertex_format_add_colour"});
    EXPECT_EQ(b, a + 1);
    Call("vertex_format_delete", {Real(a)});
    EXPECT_EQ(VertexFormat_Get(a), nullptr);
    ASSERT_NE(VertexFormat_Get(b), nullptr);
    EXPECT_EQ(VertexFormat_Get(b)->stride, 12u);
    // Numbers are not reused after a delete.
    EXPECT_EQ(Build({"vertex_format_add_normal"}), b + 1);
}

TEST_F(VertexFormatBuiltins, UsageIndicesCountEarlierElementsOfTheSameUsage) {
    Call("vertex_format_begin");
    Call("vertex_format_add_texcoord");
    Call("vertex_format_add_position_3d");
    Call("vertex_format_add_textcoord");
    Call("vertex_format_add_custom", {Real(kVertexType_Float4), Real(kVertexUsage_BlendWeight)});
    Call("vertex_format_add_custom", {Real(kVertexType_UByte4), Real(kVertexUsage_BlendIndices)});
    Call("vertex_format_add_custom", {Real(kVertexType_Float1), Real(kVertexUsage_Fog)});
    HeldValue id = Call("vertex_format_end");
    ASSERT_EQ(error_, "");
    const VertexFormat* f = VertexFormat_Get(uint32_t(id.i64));
    ASSERT_NE(f, nullptr);
    struct Want {
        int32_t usage, index, offset;
    };
    const Want want[] = {{4, 0, 0}, {1, 0, 8}, {4, 1, 20}, {4, 2, 28}, {4, 3, 44}, {12, 0, 48}};
    ASSERT_EQ(f->inputElements.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(f->inputElements[i].usage, want[i].usage) << i;
        EXPECT_EQ(f->inputElements[i].usageIndex, want[i].index) << i;
        EXPECT_EQ(f->inputElements[i].offset, want[i].offset) << i;
    }
    EXPECT_EQ(f->stride, 52u);
    EXPECT_EQ(f->usageMask, (1u << 1) | (1u << 4) | (1u << 12));
}

TEST_F(VertexFormatBuiltins, BuilderErrors) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // While idle.
    const Case idle[] = {
        {"vertex_format_end", {}, "vertex_format_end(): Can't end format, you haven't started one yet."},
        {"vertex_format_add_position", {}, "vertex_format_add_position(): haven't started a new format."},
        {"vertex_format_add_color", {}, "vertex_format_add_colour(): haven't started a new format."},
        {"vertex_format_add_texcoord", {}, "vertex_format_add_textcoord(): haven't started a new format."},
        {"vertex_format_begin", {Real(1)}, "vertex_format_begin(): Illegal argument count"},
    };
    for (const Case& c : idle) {
        HeldValue r = Call(c.name, c.args);
        EXPECT_EQ(error_, c.message) << c.name;
    }
    HeldValue begun = Call("vertex_format_begin");
    EXPECT_EQ(begun.real, -1);  // also on success
    const Case building[] = {
        {"vertex_format_begin", {}, "vertex_format_begin(): Can't start a new format, still creating another one."},
        {"vertex_format_add_custom", {Real(7), Real(1)}, "vertex_format_add_custom(): illegal types"},
        {"vertex_format_add_custom", {Real(1), Real(15)}, "vertex_format_add_custom(): illegal usage"},
        {"vertex_format_add_custom", {Real(0), Real(1)}, "vertex_format_add_custom(): illegal types"},
    };
    for (const Case& c : building) {
        Call(c.name, c.args);
        EXPECT_EQ(error_, c.message) << c.name;
    }
    // 32 elements fit; the 33rd is refused and the format can still be ended.
    for (int i = 0; i < 32; ++i) {
        Call("vertex_format_add_normal");
        ASSERT_EQ(error_, "") << i;
    }
    Call("vertex_format_add_normal");
    EXPECT_EQ(error_, "vertex_format_add_normal(): Too many elements");
    Call("vertex_format_add_custom", {Real(1), Real(1)});
    EXPECT_EQ(error_, "vertex_format_add_custom(): Too many elements");
    HeldValue id = Call("vertex_format_end");
    ASSERT_EQ(error_, "");
    EXPECT_EQ(VertexFormat_Get(uint32_t(id.i64))->ElementCount(), 32);
}

TEST_F(VertexFormatBuiltins, InfoAndExistence) {
    Call("vertex_format_begin");
    Call("vertex_format_add_position_3d");
    Call("vertex_format_add_custom", {Real(kVertexType_Colour), Real(kVertexUsage_BlendWeight)});
    HeldValue id = Call("vertex_format_end");
    RValue ref = id;  // the reference itself, as scripts pass it

    HeldValue exists = Call("vertex_format_exists", {ref});
    EXPECT_EQ(RValue_GetKind(&exists), uint32_t(KIND_BOOL));
    EXPECT_EQ(exists.real, 1);
    HeldValue info = Call("vertex_format_get_info", {ref});
    ASSERT_EQ(RValue_GetKind(&info), uint32_t(KIND_OBJECT));
    auto field = [](const RValue& s, const char* name) {
        const RValue* v = s.obj->FindVarByName(name);
        return v ? RValue_ToReal(v) : -1.0;
    };
    EXPECT_EQ(field(info, "stride"), 16);
    EXPECT_EQ(field(info, "num_elements"), 2);
    const RValue* elements = info.obj->FindVarByName("elements");
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(RValue_ArrayLength(elements), 2);
    const RValue* second = RValue_ArrayElementPtr(elements, 1);
    // A blend weight is stored (and reported) as a texture coordinate.
    EXPECT_EQ(field(*second, "usage"), 4);
    EXPECT_EQ(field(*second, "type"), 5);
    EXPECT_EQ(field(*second, "size"), 4);
    EXPECT_EQ(field(*second, "offset"), 12);

    Call("vertex_format_delete", {ref});
    Call("vertex_format_delete", {ref});  // unknown now: nothing happens
    EXPECT_EQ(error_, "");
    HeldValue gone = Call("vertex_format_exists", {ref});
    EXPECT_EQ(gone.real, 0);
    HeldValue noInfo = Call("vertex_format_get_info", {ref});
    EXPECT_EQ(RValue_GetKind(&noInfo), uint32_t(KIND_UNDEFINED));
}

TEST(VertexType, TableColumns) {
    struct Row {
        int32_t type, size, components, componentSize, device;
    };
    const Row rows[] = {{1, 4, 1, 4, 41}, {2, 8, 2, 4, 16}, {3, 12, 3, 4, 6}, {4, 16, 4, 4, 2},
                        {5, 4, 1, 4, 28}, {6, 4, 1, 4, 30}, {0, 0, 0, 0, 2},  {7, 0, 0, 0, 2}};
    for (const Row& r : rows) {
        EXPECT_EQ(VertexType_Size(r.type), r.size) << r.type;
        EXPECT_EQ(VertexType_ComponentCount(r.type), r.components) << r.type;
        EXPECT_EQ(VertexType_ComponentSize(r.type), r.componentSize) << r.type;
        EXPECT_EQ(VertexType_DeviceFormat(r.type), r.device) << r.type;
    }
    EXPECT_STREQ(VertexUsage_SemanticName(0), "INVALID");
    EXPECT_STREQ(VertexUsage_SemanticName(2), "COLOR");
    EXPECT_STREQ(VertexUsage_SemanticName(14), "SAMPLE");
}

}  // namespace
