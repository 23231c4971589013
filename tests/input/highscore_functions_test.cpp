// The high-score builtins: the table's file is read once, on first need, and
// never after highscore_clear; places outside the table answer safely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/io/high_score.h"
#include "runner/input/input_functions.h"

namespace {

class HighscoreBuiltins : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        RuntimeState_Reset();
        Interaction_Register();
        HighScore_Reset();
    }
    void TearDown() override {
        HighScore_Reset();
        RuntimeState_Reset();
        SandboxTest::TearDown();
    }
    static double Value(double place) {
        std::vector<RValue> args{Real(place)};
        HeldValue r = CallBuiltin("highscore_value", args);
        return RValue_ToReal(&r);
    }
    static std::string Name(double place) {
        std::vector<RValue> args{Real(place)};
        HeldValue r = CallBuiltin("highscore_name", args);
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_STRING));
        return StringText(&r);
    }
    static void Add(const char* name, double score) {
        std::vector<RValue> args{Str(name), Real(score)};
        CallBuiltin("highscore_add", args);
        for (RValue& a : args) RValue_Release(&a);
    }
    // A file with one entry, as another run wrote it.
    void WriteFileWith(const char* name, int32_t score) {
        HighScore_Reset();
        HighScore_Add(name, score);
        HighScore_Save();
        HighScore_Reset();
    }
};

TEST_F(HighscoreBuiltins, AFreshTableAndTiesInOrder) {
    EXPECT_EQ(Name(1), "<nobody>");
    EXPECT_EQ(Value(1), 0);
    Add("zero", 0);  // no place has a lower score
    Add("first", 50);
    Add("top", 70);
    Add("second", 50);
    const std::vector<std::string> names{Name(1), Name(2), Name(3), Name(4)};
    EXPECT_EQ(names, (std::vector<std::string>{"top", "first", "second", "<nobody>"}));
    EXPECT_EQ(Value(3), 50);
    EXPECT_EQ(Value(10), 0);
    for (double outside : {0.0, 11.0, -5.0, 1e12}) {
        EXPECT_EQ(Value(outside), 0) << outside;
        EXPECT_EQ(Name(outside), "") << outside;
    }
}

TEST_F(HighscoreBuiltins, TheFileIsReadOnceOnFirstNeed) {
    WriteFileWith("other", 5);
    const std::string otherFile = ReadFile(area_ + "hiscore.dat");
    WriteFileWith("saved", 99);
    EXPECT_EQ(Name(1), "saved") << "read by the first builtin";
    // Another file in its place is not read again in this run.
    Put(area_ + "hiscore.dat", otherFile);
    Add("new", 10);
    EXPECT_EQ(Name(1), "saved");
    EXPECT_EQ(Name(2), "new");
}

TEST_F(HighscoreBuiltins, ClearFirstMeansTheFileIsNeverRead) {
    WriteFileWith("saved", 99);
    std::vector<RValue> none;
    CallBuiltin("highscore_clear", none);
    EXPECT_EQ(Name(1), "<nobody>");
    EXPECT_EQ(Value(1), 0);
}

}  // namespace
