// Whole-instance operations: the saved record (round trip and refusal of
// damaged records), the object change held back until the stage ends, the
// copy of one instance onto another, and starting a path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/run/room_change.h"
#include "support/capture.h"
#include "support/values.h"
#include "world_fixture.h"

namespace {

std::vector<uint8_t> Bytes(const IBuffer& b) { return std::vector<uint8_t>(b.data, b.data + b.usedSize); }

bool InOwnList(const CObject* o, const CInstance* i) { return o->ownInstances.Contains(i); }

class InstanceState : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        RuntimeState_MakeGlobals();
        auto* sprite = new CSprite();
        sprite->numFrames = 4;
        sprite->bboxRight = sprite->bboxBottom = 15;
        sprite_ = Sprite_Add(sprite);
        auto* other = new CSprite();
        other->numFrames = 1;
        otherSprite_ = Sprite_Add(other);
        a_ = AddObject(0, -1, "a");
        a_->spriteIndex = sprite_;
        b_ = AddObject(1, -1, "b");
        b_->spriteIndex = otherSprite_;
        b_->flags |= COBJECT_FLAG_SOLID | COBJECT_FLAG_PERSISTENT;
        b_->depth = 40;
        c_ = AddObject(2, -1, "c");
        hp_ = Variable_FindOrAddId("hp");
        name_ = Variable_FindOrAddId("name");
        list_ = Variable_FindOrAddId("list");
        // A straight open path from (0, 0) to (100, 0).
        path_ = Path_Add();
        CPath* p = Path_Find(path_);
        p->SetKind(0);
        p->SetClosed(false);
        p->AddPoint(0, 0, 100);
        p->AddPoint(100, 0, 100);
        throwing_ = Error_IsThrowing();
    }
    void TearDown() override {
        Error_SetThrowing(throwing_);
        Error_ClearPending();
        WorldTest::TearDown();
    }

    // An instance with variables of three kinds, a path record and most
    // fields away from their defaults.
    CInstance* Rich() {
        CInstance* i = Make(0, 10, 20);
        i->image_index = 2.5f;
        i->image_speed = 0.25f;
        i->SetImageXScale(2);
        i->SetImageAngle(30);
        i->image_alpha = 0.5f;
        i->image_blend = 0x123456;
        i->depth = -7;
        i->SetSpeed(3);
        i->SetDirection(45);
        i->friction = 0.125f;
        i->gravity = 0.5f;
        i->SetAlarm(0, 5);
        i->SetAlarm(11, 99);
        i->flags |= INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_TIMELINE_LOOP;
        i->StartPath(path_, 3, 1, 90, true, 1);
        i->SetTimelineSpeed(2);
        RValue hp = Real(12.5), name = Str("ada"), list;
        RValue_InitUnset(&list);
        Array_SetElement(&list, &hp, i, 1);
        i->AddRValue(hp_, &hp);
        i->AddRValue(name_, &name);
        i->AddRValue(list_, &list);
        RValue_Release(&name);
        RValue_Release(&list);
        return i;
    }
    std::vector<uint8_t> Saved(CInstance* i) {
        IBuffer b(16, BUFFER_GROW, 1);
        EXPECT_TRUE(i->SaveToBuffer(&b));
        return Bytes(b);
    }

    CObject *a_ = nullptr, *b_ = nullptr, *c_ = nullptr;
    int32_t sprite_ = -1, otherSprite_ = -1, path_ = -1;
    int32_t hp_ = -1, name_ = -1, list_ = -1;
    bool throwing_ = false;
};

TEST_F(InstanceState, ASavedInstanceLoadsIntoAFreshOneAndSavesTheSameBytes) {
    CInstance* rich = Rich();
    IBuffer first(16, BUFFER_GROW, 1);
    ASSERT_TRUE(rich->SaveToBuffer(&first));
    const int32_t savedId = rich->id;

    CInstance* fresh = Make(1);
    first.Seek(0, 0);
    ASSERT_TRUE(fresh->LoadFromBuffer(&first, true));
    EXPECT_EQ(first.position, first.usedSize);
    EXPECT_EQ(Saved(fresh), Bytes(first));

    // What the bytes stand for arrived where it belongs.
    EXPECT_EQ(fresh->id, savedId);
    EXPECT_EQ(fresh->object, a_);
    EXPECT_TRUE(InOwnList(a_, fresh));
    EXPECT_FALSE(InOwnList(b_, fresh));
    ASSERT_NE(fresh->path_state, nullptr);
    EXPECT_EQ(fresh->path_state->path_index, path_);
    EXPECT_EQ(fresh->path_state->path_orientation, 90);
    EXPECT_EQ(fresh->path_state->timeline_speed, 2);
    EXPECT_EQ(fresh->GetAlarm(11), 99);
    EXPECT_EQ(RValue_AsReal(fresh->FindSlot(hp_)), 12.5);
    EXPECT_EQ(RValue_ArrayLength(fresh->FindSlot(list_)), 2);
    EXPECT_TRUE(fresh->flags & INSTANCE_FLAG_PERSISTENT);
    EXPECT_TRUE(fresh->flags & INSTANCE_FLAG_TIMELINE_LOOP);
}

TEST_F(InstanceState, AnInstanceWithoutVariablesOrPathSavesACountOfZeroAndNoPathRecord) {
    CInstance* plain = Make(0, 3, 4);
    IBuffer b(16, BUFFER_GROW, 1);
    ASSERT_TRUE(plain->SaveToBuffer(&b));
    // 45 words to the path flag, then the layer and the count.
    ASSERT_EQ(b.usedSize, 47u * 4);
    int32_t words[3];
    std::memcpy(words, b.data + 44 * 4, sizeof words);
    EXPECT_EQ(words[0], 0);   // no path record
    EXPECT_EQ(words[1], -1);  // layer
    EXPECT_EQ(words[2], 0);   // variables

    CInstance* fresh = Make(1);
    b.Seek(0, 0);
    ASSERT_TRUE(fresh->LoadFromBuffer(&b, true));
    EXPECT_EQ(fresh->path_state, nullptr);
    EXPECT_EQ(fresh->varMap ? fresh->varMap->count : 0, 0);
    EXPECT_EQ(Saved(fresh), Bytes(b));
}

TEST_F(InstanceState, ARecordSavedWithAnObjectChangePendingLoadsSettled) {
    CInstance* changing = Make(0);
    changing->ChangeObject(1);
    IBuffer b(16, BUFFER_GROW, 1);
    ASSERT_TRUE(changing->SaveToBuffer(&b));

    CInstance* fresh = Make(2);
    b.Seek(0, 0);
    ASSERT_TRUE(fresh->LoadFromBuffer(&b, true));
    EXPECT_FALSE(fresh->flags & INSTANCE_FLAG_OBJECT_CHANGED) << "nothing would ever settle it";
    EXPECT_EQ(fresh->previous_object, nullptr);
    EXPECT_TRUE(InOwnList(b_, fresh));
    EXPECT_FALSE(InOwnList(c_, fresh));
}

TEST_F(InstanceState, ADamagedRecordIsRefusedWithNothingChanged) {
    CInstance* rich = Rich();
    IBuffer good(16, BUFFER_GROW, 1);
    ASSERT_TRUE(rich->SaveToBuffer(&good));
    // Word offsets in the record: the path record follows word 44, the layer
    // and the variable count follow the path record's 13 words.
    constexpr uint32_t kObject = 2 * 4, kSprite = 3 * 4, kMask = 11 * 4, kPathFlag = 44 * 4;
    constexpr uint32_t kPathIndex = 45 * 4, kTimeline = 54 * 4, kLayer = 58 * 4, kCount = 59 * 4, kFirstId = 60 * 4;
    struct Case {
        const char* name;
        uint32_t offset;  // word patched (unless truncating)
        int32_t value;
        uint32_t keep;    // bytes kept; 0 keeps all
    };
    const Case cases[] = {
        {"instance id below the instance ids", 0, 5, 0},
        {"object out of range", kObject, 9999, 0},
        {"negative object", kObject, -1, 0},
        {"sprite out of range", kSprite, 77, 0},
        {"mask out of range", kMask, 77, 0},
        {"path flag neither 0 nor 1", kPathFlag, 2, 0},
        {"path out of range", kPathIndex, 50, 0},
        {"timeline out of range", kTimeline, 100000, 0},
        {"layer below -1", kLayer, -2, 0},
        {"negative variable count", kCount, -1, 0},
        {"huge variable count", kCount, 0x7FFFFFFF, 0},
        {"count beyond the bytes left", kCount, 1000, 0},
        {"variable id -1", kFirstId, -1, 0},
        {"unknown value kind", kFirstId + 4, 77, 0},
        {"truncated in the fixed words", 0, 0, 20},
        {"truncated in the path record", 0, 0, kPathIndex + 6},
        {"truncated in the variables", 0, 0, good.usedSize - 3},
    };
    CInstance* target = Make(1, 5, 6);
    RValue mine = Real(1);
    target->AddRValue(hp_, &mine);
    const std::vector<uint8_t> before = Saved(target);
    for (const Case& c : cases) {
        for (bool throwing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (throwing ? " (throwing)" : ""));
            IBuffer bad(good.usedSize, BUFFER_FIXED, 1);
            std::memcpy(bad.data, good.data, good.usedSize);
            if (c.keep)
                bad.Resize(c.keep);
            else
                std::memcpy(bad.data + c.offset, &c.value, 4);
            bad.position = 0;
            Error_SetThrowing(throwing);
            Error_ClearPending();
            {
                ConsoleCapture quiet;
                if (throwing) {
                    EXPECT_THROW(target->LoadFromBuffer(&bad, true), ZZKVLException);
                } else {
                    EXPECT_FALSE(target->LoadFromBuffer(&bad, true));
                    EXPECT_TRUE(Error_Pending());
                }
            }
            EXPECT_EQ(bad.position, 0u);
            EXPECT_EQ(Saved(target), before);
            EXPECT_TRUE(InOwnList(b_, target));
            EXPECT_FALSE(InOwnList(a_, target));
            EXPECT_EQ(Instance_FindById(target->id), target);
        }
    }
}

TEST_F(InstanceState, ChangingObjectTwiceInAStageMovesListsOnceWhenTheStageEnds) {
    CInstance* i = Make(0);
    i->image_index = 3;
    i->ChangeObject(1);
    i->ChangeObject(2);
    EXPECT_EQ(i->object_index, 2);
    EXPECT_EQ(i->object, c_);
    EXPECT_EQ(i->previous_object, a_);
    EXPECT_TRUE(i->flags & INSTANCE_FLAG_OBJECT_CHANGED);
    EXPECT_EQ(std::count(Instance_ChangedObjectList.begin(), Instance_ChangedObjectList.end(), i), 1);
    // Until the stage ends the instance is still walked as the first object's.
    EXPECT_TRUE(InOwnList(a_, i));
    EXPECT_FALSE(InOwnList(b_, i));
    EXPECT_FALSE(InOwnList(c_, i));

    UpdateActiveLists();
    EXPECT_FALSE(InOwnList(a_, i));
    EXPECT_FALSE(InOwnList(b_, i));
    EXPECT_TRUE(InOwnList(c_, i));
    EXPECT_EQ(c_->inheritedInstances.count, 1);
    EXPECT_EQ(i->previous_object, nullptr);
    EXPECT_FALSE(i->flags & INSTANCE_FLAG_OBJECT_CHANGED);
    EXPECT_TRUE(Instance_ChangedObjectList.empty());
}

TEST_F(InstanceState, ChangingObjectTakesTheObjectsSettingsButNotItsDepth) {
    CInstance* i = Make(0);
    i->depth = 3;
    i->image_index = 3;
    i->ChangeObject(1);
    EXPECT_EQ(i->sprite_index, otherSprite_);
    EXPECT_EQ(i->image_index, 0) << "the new sprite has one frame";
    EXPECT_TRUE(i->flags & INSTANCE_FLAG_SOLID);
    EXPECT_TRUE(i->flags & INSTANCE_FLAG_PERSISTENT);
    EXPECT_EQ(i->depth, 3);

    // An index that names no object is recorded; the instance then has no
    // object and leaves the first one's lists at the end of the stage.
    i->ChangeObject(55);
    EXPECT_EQ(i->object_index, 55);
    EXPECT_EQ(i->object, nullptr);
    UpdateActiveLists();
    EXPECT_FALSE(InOwnList(a_, i));
    EXPECT_EQ(i->objectNodes, nullptr);
}

TEST_F(InstanceState, CopyTakesTheSourcesStateButKeepsItsIdAndWhereItSits) {
    CInstance* source = Rich();
    source->path_state->path_xstart = 123;
    source->flags |= INSTANCE_FLAG_DEACTIVATED;
    CInstance* copy = Make(1);
    copy->flags |= INSTANCE_FLAG_IN_COLLISION_TREE;
    const int32_t ownId = copy->id;
    RValue stale = Str("dropped");
    const int32_t only = Variable_FindOrAddId("only_on_copy");
    copy->AddRValue(only, &stale);
    RValue_Release(&stale);

    copy->CopyFrom(source, true);
    EXPECT_EQ(copy->id, ownId);
    EXPECT_EQ(Instance_FindById(ownId), copy);
    EXPECT_EQ(copy->object, a_);
    EXPECT_TRUE(InOwnList(a_, copy));
    EXPECT_FALSE(InOwnList(b_, copy));
    for (auto field : {&CInstance::x, &CInstance::y, &CInstance::image_index, &CInstance::image_xscale,
                       &CInstance::image_angle, &CInstance::depth, &CInstance::speed, &CInstance::hspeed,
                       &CInstance::vspeed, &CInstance::friction, &CInstance::gravity})
        EXPECT_EQ(copy->*field, source->*field);
    EXPECT_EQ(copy->image_blend, 0x123456u);
    EXPECT_EQ(copy->GetAlarm(11), 99);
    ASSERT_NE(copy->path_state, nullptr);
    EXPECT_EQ(copy->path_state->path_index, path_);
    EXPECT_EQ(copy->path_state->timeline_speed, 2);
    EXPECT_EQ(copy->path_state->path_xstart, 0) << "the path's start point is not copied";
    // The flag word is the source's, but the copy is not deactivated by it and
    // still knows its own tree entry.
    EXPECT_TRUE(copy->flags & INSTANCE_FLAG_TIMELINE_LOOP);
    EXPECT_FALSE(copy->flags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_TRUE(copy->flags & INSTANCE_FLAG_IN_COLLISION_TREE);
    // Its variables are the source's, in a map of its own.
    EXPECT_EQ(copy->FindSlot(only), nullptr);
    EXPECT_EQ(RValue_AsReal(copy->FindSlot(hp_)), 12.5);
    RValue changed = Real(1);
    source->AddRValue(hp_, &changed);
    EXPECT_EQ(RValue_AsReal(copy->FindSlot(hp_)), 12.5);
}

TEST_F(InstanceState, CopyOntoAnInstanceWithAPendingChangeDropsTheChange) {
    CInstance* source = Make(2);
    CInstance* copy = Make(0);
    copy->ChangeObject(1);
    copy->CopyFrom(source, true);
    EXPECT_FALSE(copy->flags & INSTANCE_FLAG_OBJECT_CHANGED);
    EXPECT_TRUE(Instance_ChangedObjectList.empty());
    UpdateActiveLists();
    EXPECT_FALSE(InOwnList(a_, copy));
    EXPECT_FALSE(InOwnList(b_, copy));
    EXPECT_TRUE(InOwnList(c_, copy));
    EXPECT_EQ(c_->ownInstances.count, 2);
}

TEST_F(InstanceState, StartingAPath) {
    struct Case {
        const char* name;
        int32_t path;
        float speed, scale;
        bool relative;
        int32_t index;      // path_index after
        float position;     // path_position after
        float x;            // where the instance is after
        float speedAfter;
    };
    const Case cases[] = {
        {"forwards, absolute", 0, 2, 1, false, 0, 0, 0, 2},
        {"backwards starts at the end", 0, -2, 1, false, 0, 1, 100, -2},
        {"relative stays put", 0, -2, 1, true, 0, 1, 7, -2},
        {"negative scale switches it off, keeping the speed", 0, -2, -1, false, -1, 1, 7, -2},
        {"negative path is off", -1, 5, 1, false, -1, 0, 7, 0},
        {"missing path is off", 9, 5, 1, false, -1, 0, 7, 0},
    };
    ASSERT_EQ(path_, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance* i = Make(0, 7, 8);
        i->StartPath(c.path, c.speed, c.scale, 0, c.relative, 0);
        ASSERT_NE(i->path_state, nullptr);
        EXPECT_EQ(i->path_state->path_index, c.index);
        EXPECT_EQ(i->path_state->path_position, c.position);
        EXPECT_EQ(i->path_state->path_speed, c.speedAfter);
        EXPECT_EQ(i->x, c.x);
        if (c.index >= 0) {
            EXPECT_EQ(i->path_state->path_xstart, c.relative ? 7 : 0);
            EXPECT_EQ(i->path_state->path_positionprevious, c.position);
        }
    }
}

}  // namespace
