// Id tables: lowest free id, independent kinds, ds_exists, the id reader's
// messages, live counts and the precision.
#include "runner/io/ds_ids.h"

#include "io/ds_fixture.h"
#include "runner/io/ds_grid.h"
#include "support/capture.h"

namespace {

class DsIdsTest : public DsTest {};

TEST_F(DsIdsTest, LowestFreeIdIsReusedAndKindsCountApart) {
    EXPECT_EQ(NewList(), 0);
    EXPECT_EQ(NewList(), 1);
    EXPECT_EQ(NewList(), 2);
    ASSERT_TRUE(DsList_DestroyIndex(1));
    EXPECT_EQ(NewList(), 1);
    ASSERT_TRUE(DsList_DestroyIndex(2));
    ASSERT_TRUE(DsList_DestroyIndex(0));
    EXPECT_EQ(NewList(), 0);
    EXPECT_EQ(NewList(), 2);
    // The length counts every slot ever handed out and stays.
    ASSERT_TRUE(DsList_DestroyIndex(2));
    EXPECT_EQ(Ds_Table(DS_KIND_LIST)->length, 3);

    EXPECT_EQ(NewMap(), 0);
    EXPECT_EQ(DsGrid_CreateIndex(2, 2), 0);
    EXPECT_EQ(DsQueue_ReserveId(new CDS_Queue()), 0);

    // Slots come 16 at a time.
    for (int i = 0; i < 16; ++i) NewMap();
    EXPECT_EQ(Ds_Table(DS_KIND_MAP)->length, 17);
    EXPECT_EQ(Ds_Table(DS_KIND_MAP)->capacity, 32);
}

TEST_F(DsIdsTest, ExistsAnswersWithoutMessages) {
    NewMap();             // map 0
    NewList();            // list 0
    NewList();            // list 1, destroyed below
    DsGrid_CreateIndex(1, 1);  // grid 0
    DsList_DestroyIndex(1);
    struct Case {
        const char* name;
        RValue id;
        RValue kind;
        bool exists;
    };
    const Case cases[] = {
        {"map reference, map kind", Ref(REFTYPE_DS_MAP, 0), Real(1), true},
        {"map reference, grid kind", Ref(REFTYPE_DS_MAP, 0), Real(5), false},
        {"number 0, grid kind", Real(0), Real(5), true},
        {"number 0, list kind", Real(0), Real(2), true},
        {"destroyed list", Real(1), Real(2), false},
        {"undefined id", Kind(KIND_UNDEFINED), Real(1), false},
        {"kind 7", Real(0), Real(7), false},
        {"id -1", Real(-1), Real(2), false},
        {"beyond the table", Real(40), Real(2), false},
        {"sprite reference", Ref(REFTYPE_SPRITE, 0), Real(1), false},
    };
    ConsoleCapture capture;
    for (const Case& c : cases) {
        const RValue args[2] = {c.id, c.kind};
        EXPECT_EQ(Ds_Exists(args), c.exists) << c.name;
    }
    EXPECT_TRUE(raised().empty());
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DsIdsTest, ReaderRefusesWrongTypesAndDeadIds) {
    NewMap();
    NewList();
    NewList();
    NewList();
    DsList_DestroyIndex(1);
    struct Case {
        RValue arg;
        bool checkSlot;
        int32_t id;
        const char* message;
    };
    const Case cases[] = {
        {Ref(REFTYPE_DS_LIST, 2), true, 2, nullptr},
        {Real(2), true, 2, nullptr},
        {Ref(REFTYPE_DS_MAP, 0), true, -1, "Unknown Function argument 1 incorrect type (ds_map) expecting a ds_list"},
        {Kind(KIND_UNDEFINED), true, -1, "Unknown Function argument 1 incorrect type (undefined) expecting a ds_list"},
        {Real(1), true, -1, "Unknown Function argument 1 invalid reference to (ds_list) - requested 1 max is 3"},
        // ds_list_destroy's reading: the range alone.
        {Real(1), false, 1, nullptr},
        {Real(3), false, -1, "Unknown Function argument 1 invalid reference to (ds_list) - requested 3 max is 3"},
        {Real(-1), false, -1, "Unknown Function argument 1 invalid reference to (ds_list) - requested -1 max is 3"},
        // References of the kind read as their numbers do, freed and out of range alike.
        {Ref(REFTYPE_DS_LIST, 1), true, -1,
         "Unknown Function argument 1 invalid reference to (ds_list) - requested 1 max is 3"},
        {Ref(REFTYPE_DS_LIST, 1), false, 1, nullptr},
        {Ref(REFTYPE_DS_LIST, 3), false, -1,
         "Unknown Function argument 1 invalid reference to (ds_list) - requested 3 max is 3"},
        {Ref(REFTYPE_DS_LIST, -1), true, -1,
         "Unknown Function argument 1 invalid reference to (ds_list) - requested -1 max is 3"},
    };
    for (const Case& c : cases) {
        raised().clear();
        EXPECT_EQ(Ds_ReadId(&c.arg, 0, DS_KIND_LIST, c.checkSlot), c.id);
        if (c.message) {
            ASSERT_EQ(raised().size(), 1u) << c.message << " / " << raised()[0];
            EXPECT_EQ(raised()[0], c.message);
        } else {
            EXPECT_TRUE(raised().empty()) << raised()[0];
        }
    }
    raised().clear();
    EXPECT_EQ(DsList_Get(1), nullptr);
    ASSERT_EQ(raised().size(), 1u);
    EXPECT_EQ(raised()[0], "Data structure with index does not exist.");
}

TEST_F(DsIdsTest, CountLiveReportsTheLastLiveIndexAndTheLength) {
    int32_t last = 0, length = 0;
    EXPECT_EQ(DsStack_CountLive(&last, &length), 0);
    EXPECT_EQ(last, -1);
    for (int i = 0; i < 4; ++i) DsStack_ReserveId(new CDS_Stack());
    int32_t n;
    CDS_Stack** stacks = DsStack_GetTable(&n);
    for (int32_t i : {3, 1}) {
        delete stacks[i];
        Ds_ReleaseSlot(DS_KIND_STACK, i);
    }
    EXPECT_EQ(DsStack_CountLive(&last, &length), 2);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(length, 4);
}

TEST_F(DsIdsTest, PrecisionIsAbsoluteAndUsedByContainers) {
    EXPECT_EQ(Ds_GetPrecision(), 1e-08);
    CDS_List list;
    const RValue one = Real(1), near = Real(1.4);
    list.Add(&one);
    EXPECT_EQ(list.FindIndex(&near), -1);
    Ds_SetPrecision(-0.5);
    EXPECT_EQ(Ds_GetPrecision(), 0.5);
    EXPECT_EQ(list.FindIndex(&near), 0);
}

}  // namespace
