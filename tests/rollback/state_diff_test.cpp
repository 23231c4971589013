// The state diff on crafted pairs of frames: the same frame twice prints
// only its frame lines; each crafted difference (a field, a value, a kind, a
// missing variable, an array's length, a struct's member, a curve's point,
// the frame number, the instance count) prints its labelled line.
#include <gtest/gtest.h>

#include <functional>

#include "runner/base/memory.h"
#include "runner/rollback/state_diff.h"
#include "runner/rollback/state_serializer.h"
#include "rollback/rollback_fixture.h"
#include "support/capture.h"

namespace {

std::string Frame(uint64_t frame) {
    Buffer_Standard buffer(128, BUFFER_GROW, 1);
    Bytes head;
    head.u64(frame).s32(0);
    buffer.WriteBytes(head.b.data(), 1, int32_t(head.b.size()));
    int32_t* ids = nullptr;
    int32_t idsLength = 0, count = 0;
    EXPECT_TRUE(Rollback::SerializeInstances(&buffer, &ids, &idsLength, &count));
    KV_FREE(ids);
    const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // stands for the input block and the random state
    buffer.WriteBytes(tail, 1, 8);
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.position);
}

std::string DiffText(const std::string& base, const std::string& again) {
    ConsoleCapture console;
    Rollback::StateDiff diff;
    diff.Diff(reinterpret_cast<const uint8_t*>(base.data()), int32_t(base.size()),
              reinterpret_cast<const uint8_t*>(again.data()), int32_t(again.size()));
    return console.all();
}

const char* kOpen = "============= Diff =============\n";
const char* kClose = "=========== End Diff ===========\n";

class StateDiffTest : public RollbackRoomTest {
public:
    using RollbackRoomTest::SetArray;
    void Populate() {
        a_ = Managed(0, 10, 20);
        enemy_ = NewStruct();
        enemy_->AddRealByName("hp", 5);
        RValue ev = Object(enemy_);
        a_->AddRValueByName("enemy", &ev);
        b_ = Managed(1, 1, 1);
        b_->AddRValueByName("enemy", &ev);  // shared: compared once
        SetArray(a_, "list", {Real(1), Real(2)});
        a_->AddStringByName("name", "Ada");
        a_->AddRealByName("score", 1);
    }
    CInstance* a_ = nullptr;
    CInstance* b_ = nullptr;
    ZZObjectBase* enemy_ = nullptr;
};

TEST_F(StateDiffTest, TheSameFrameTwicePrintsOnlyItsFrameLines) {
    Populate();
    const std::string f = Frame(7);
    EXPECT_EQ(DiffText(f, f), std::string(kOpen) + "Diff at byte position " + std::to_string(f.size()) + "\n" + kClose);
    // Only the input block or the random state differ: a position, no field.
    std::string g = f;
    g.back() ^= 1;
    EXPECT_EQ(DiffText(f, g), std::string(kOpen) + "Diff at byte position " + std::to_string(f.size() - 1) + "\n" + kClose);
}

TEST_F(StateDiffTest, EachCraftedDifferenceIsLabelled) {
    struct Case {
        const char* what;
        std::function<void(StateDiffTest*)> change;
        const char* line;
    };
    const Case cases[] = {
        {"a field", [](StateDiffTest* t) { t->a_->x = 11; }, "Instance 0 (o_player) diff in i_x: 10.000000 11.000000\n"},
        {"an alarm", [](StateDiffTest* t) { t->b_->alarm[11] = 4; }, "Instance 1 (o_ghost) diff in timer[]: -1 4\n"},
        {"a member of a shared struct", [](StateDiffTest* t) { t->enemy_->AddRealByName("hp", 4); },
         "Instance 0 (o_player) diff in varMap.enemy.varMap.hp: 5.000000 4.000000\n"},
        {"a text", [](StateDiffTest* t) { t->a_->AddStringByName("name", "Bob"); },
         "Instance 0 (o_player) diff in varMap.name: Ada Bob\n"},
        {"a kind", [](StateDiffTest* t) { t->a_->AddStringByName("score", "1"); },
         "Diff in state len: base: 550 rollback: 544\n"
         "Instance 0 (o_player) diff in kind of rvalues of varMap.score: 0 1\n"},
        {"an array's length", [](StateDiffTest* t) { t->SetArray(t->a_, "list", {Real(1)}); },
         "Diff in state len: base: 550 rollback: 538\n"
         "Instance 0 (o_player) diff in varMap.list array lengths: 2 1\n"},
        {"an element", [](StateDiffTest* t) { t->SetArray(t->a_, "list", {Real(1), Real(3)}); },
         "Instance 0 (o_player) diff in varMap.list[1]: 2.000000 3.000000\n"},
        {"beyond single precision", [](StateDiffTest* t) { t->a_->AddRealByName("score", 1 + 1e-12); }, ""},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) {  // a fresh room for each case
            TearDown();
            SetUp();
        }
        first = false;
        Populate();
        const std::string base = Frame(3);
        c.change(this);
        const std::string again = Frame(3);
        const std::string text = DiffText(base, again);
        const std::string body = text.substr(text.find('\n', std::strlen(kOpen)) + 1);
        EXPECT_EQ(body, std::string(c.line) + kClose) << c.what;
    }
}

TEST_F(StateDiffTest, AMissingVariableShiftsThePairingAndCountsAreReported) {
    Populate();
    const std::string base = Frame(3);
    RValue unset;
    RValue_InitUnset(&unset);
    a_->AddRValueByName("score", &unset);  // no longer saved
    const std::string again = Frame(4);
    const std::string text = DiffText(base, again);
    EXPECT_NE(text.find("Diff in current frame: base: 3 rollback: 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Diff in state len: base: "), std::string::npos) << text;
    EXPECT_NE(text.find("Diff in number of hashmap elements [0]: orig iter state: "), std::string::npos) << text;

    Managed(0, 0, 0);
    const std::string more = Frame(4);
    const std::string counted = DiffText(again, more);
    EXPECT_NE(counted.find("Diff in number of instances: 2 != 3\n"), std::string::npos) << counted;
    EXPECT_EQ(counted.find("diff in i_"), std::string::npos) << counted;
}

TEST_F(StateDiffTest, AFrameThatCannotBeReadIsSaidSo) {
    Populate();
    const std::string base = Frame(3);
    const std::string cut = base.substr(0, 40);
    const std::string text = DiffText(base, cut);
    EXPECT_NE(text.find("Couldn't deserialize rollback instances\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Diff in number of instances: 2 != 0\n"), std::string::npos) << text;
}

}  // namespace
