// The value helpers the graphics builtins share: a mixed array of numbers and
// texts, and the reference-taking copy.
#include <gtest/gtest.h>

#include <string>

#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/draw/draw_values.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

class DrawValues : public ::testing::Test {
protected:
    void SetUp() override { RuntimeState_Reset(); }
    void TearDown() override { RuntimeState_Reset(); }
};

TEST_F(DrawValues, MixedArrayTakesTextWhereThereIsText) {
    HeldValue array;
    RValue_CreateMixedArray(&array, 3, 1.5, static_cast<const char*>(nullptr), 7.0, "bone", -2.0,
                            static_cast<const char*>(nullptr));
    ASSERT_EQ(RValue_GetKind(&array), KIND_ARRAY);
    ASSERT_EQ(RValue_ArrayLength(&array), 3);
    const RValue* e = Array_ElementPtr(array.arr, 0);
    EXPECT_EQ(RValue_GetKind(&e[0]), KIND_REAL);
    EXPECT_EQ(e[0].real, 1.5);
    EXPECT_EQ(RValue_GetKind(&e[1]), KIND_STRING);
    EXPECT_EQ(StringText(&e[1]), "bone");
    EXPECT_EQ(e[2].real, -2.0);

    HeldValue empty;
    RValue_CreateMixedArray(&empty, 0);
    ASSERT_EQ(RValue_GetKind(&empty), KIND_ARRAY);
    EXPECT_EQ(RValue_ArrayLength(&empty), 0);
}

TEST_F(DrawValues, CopyTakesAReferenceToAString) {
    HeldValue source = HeldValue(Str("shared"));
    const int32_t before = RefString_GetRefCount(source.str);
    HeldValue copy;
    copy.kind = KIND_STRING;
    RValue_CopyRefCountedAlt(&copy, &source);
    EXPECT_EQ(copy.str, source.str);
    EXPECT_EQ(RefString_GetRefCount(source.str), before + 1);
}

}  // namespace
