// Virtual keys: their evaluation from the pointer snapshot each frame, their
// builtins, and their section of a saved game.
#include "runner/input/virtual_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/code/error.h"
#include "runner/core/buffer.h"
#include "runner/input/input_functions.h"
#include "runner/input/input_state.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class VirtualKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        DeviceMouseFunctions_Register();
        IO_Init();
        IO_SetSystemKeyReader([](int32_t) { return false; });
        IO_Update();
    }
    void TearDown() override {
        IO_SetSystemKeyReader(nullptr);
        IO_Shutdown();
        RuntimeState_Reset();
    }
    static double Add(int32_t x, int32_t y, int32_t w, int32_t h, int32_t key) {
        std::vector<RValue> args{Real(x), Real(y), Real(w), Real(h), Real(key)};
        HeldValue r = CallBuiltin("virtual_key_add", args);
        return RValue_ToReal(&r);
    }
    // One turn of the main loop: the pointer snapshot, then the frame's update.
    static void Turn() {
        IO_TakePointerSnapshot();
        IO_Update();
    }
    struct Flags {
        bool held, pressed, released;
        bool operator==(const Flags&) const = default;
    };
    static Flags Key(int32_t k) { return {IO_KeyIsDown(k), IO_KeyPressed(k), IO_KeyReleased(k)}; }
};

TEST_F(VirtualKeysTest, APointerOnAKeyPressesHoldsAndReleasesIt) {
    EXPECT_EQ(Add(10, 10, 50, 50, 'V'), 1);
    ASSERT_TRUE(IO_OnPointerDown(4, 20, 20));
    Turn();
    EXPECT_EQ(Key('V'), (Flags{true, true, false}));
    Turn();
    EXPECT_EQ(Key('V'), (Flags{true, false, false}));
    ASSERT_TRUE(IO_OnPointerUpdate(4, 70, 20));  // slides off
    Turn();
    EXPECT_EQ(Key('V'), (Flags{false, false, true}));
    // A pointer is counted once per turn: a frame without a fresh snapshot sees nothing.
    ASSERT_TRUE(IO_OnPointerUpdate(4, 20, 20));
    Turn();
    IO_Update();
    EXPECT_EQ(Key('V'), (Flags{false, false, true}));
}

TEST_F(VirtualKeysTest, EverySlotCanFireAndAZeroWidthKeyNever) {
    // Slots 0 .. 127: key codes 8 upward, each a 4 x 4 square in a row.
    for (int32_t i = 0; i < kVirtualKeySlots; ++i) ASSERT_EQ(Add(i * 4, 0, i == 5 ? 0 : 4, 4, 8 + i), i + 1);
    EXPECT_EQ(Add(0, 0, 1, 1, 'X'), -1);  // the table is full
    for (int32_t i : {0, 5, 31, 32, 40, 127}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(IO_OnPointerDown(50 + i, i * 4 + 1, 1));
        Turn();
        EXPECT_EQ(IO_KeyPressed(8 + i), i != 5);
        ASSERT_TRUE(IO_OnPointerUp(50 + i, i * 4 + 1, 1));
        Turn();
    }
}

TEST_F(VirtualKeysTest, AButtonKeyAndKeyCodesOutsideTheArrays) {
    ASSERT_EQ(Add(0, 0, 10, 10, 0), 1);
    VirtualKey_Get(0)->button = 2;
    ASSERT_EQ(Add(20, 0, 10, 10, 256), 2);  // presses nothing, touches no memory beyond the keys
    ASSERT_EQ(Add(40, 0, 10, 10, -3), 3);
    ASSERT_TRUE(IO_OnPointerDown(1, 5, 5));
    ASSERT_TRUE(IO_OnPointerDown(2, 25, 5));
    ASSERT_TRUE(IO_OnPointerDown(3, 45, 5));
    Turn();
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
    Turn();
    EXPECT_TRUE(IO_MouseButtonDown(2, 0));
    ASSERT_TRUE(IO_OnPointerUp(1, 5, 5));
    Turn();
    EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
    for (int32_t k = 0; k < kInputKeys; ++k) EXPECT_FALSE(IO_KeyIsDown(k)) << k;
}

TEST_F(VirtualKeysTest, HandlesOfTheBuiltinsAndForgettingEveryKey) {
    std::string error;
    for (double handle : {0.0, 129.0, -1.0}) {
        for (const char* name : {"virtual_key_delete", "virtual_key_show", "virtual_key_hide"}) {
            std::vector<RValue> args{Real(handle)};
            CallBuiltinCatching(name, args, &error);
            const std::string raised = Error_Pending() ? Error_LastText() : error;
            Error_ClearPending();
            EXPECT_NE(raised.find("Illegal virtual key handle"), std::string::npos) << name << " " << handle;
        }
    }
    ASSERT_EQ(Add(0, 0, 10, 10, 'A'), 1);
    ASSERT_EQ(Add(0, 0, 10, 10, 'B'), 2);
    std::vector<RValue> one{Real(1)};
    CallBuiltinCatching("virtual_key_show", one, &error);
    EXPECT_TRUE(VirtualKey_AnyVisible());
    CallBuiltinCatching("virtual_key_hide", one, &error);
    EXPECT_FALSE(VirtualKey_AnyVisible());
    CallBuiltinCatching("virtual_key_delete", one, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Add(0, 0, 10, 10, 'C'), 1);  // the freed slot first
    VirtualKey_DeleteAll();  // a room change
    EXPECT_EQ(VirtualKey_FindFree(), 0);
}

TEST_F(VirtualKeysTest, VisibleKeysAreDrawnOverTheWindowHiddenOnesStillWork) {
    ASSERT_EQ(Add(10, 20, 30, 40, 'A'), 1);
    ASSERT_EQ(Add(0, 0, 5, 5, 'B'), 2);
    std::vector<RValue> one{Real(1)};
    std::string error;
    CallBuiltinCatching("virtual_key_show", one, &error);
    // A 100 x 50 GUI on a 240 x 120 window whose surface sits 20 px in: the
    // GUI spans the 200 x 100 between the borders.
    float rects[8] = {};
    ASSERT_EQ(VirtualKey_WindowRects(rects, 2, 240, 120, 100, 50, 20, 10), 1);
    EXPECT_EQ(std::vector<float>(rects, rects + 4), (std::vector<float>{40, 50, 100, 130}));
    EXPECT_EQ(VirtualKey_WindowRects(rects, 2, 240, 120, 0, 50, 20, 10), 0);  // no GUI size
    ASSERT_TRUE(IO_OnPointerDown(1, 2, 2));  // the hidden key B
    Turn();
    EXPECT_TRUE(IO_KeyPressed('B'));
}

TEST_F(VirtualKeysTest, TheSavedSectionRoundTripsAndRefusesWhatIsNotOurs) {
    Add(1, 2, 3, 4, 'A');
    Add(5, 6, 7, 8, 'B');
    std::vector<RValue> two{Real(2)};
    std::string error;
    CallBuiltinCatching("virtual_key_show", two, &error);
    Buffer_Standard saved(64, BUFFER_GROW, 1);
    VirtualKey_Save(&saved);
    // The marker, the count and 128 slots of two shorts and ten ints.
    const uint32_t sectionSize = 8 + kVirtualKeySlots * (2 * 2 + 10 * 4);
    ASSERT_EQ(saved.position, sectionSize);
    int32_t marker = 0;
    memcpy(&marker, saved.data, 4);
    EXPECT_EQ(marker, kVirtualKeySectionMarker);

    VirtualKey_DeleteAll();
    saved.position = 0;
    ASSERT_TRUE(VirtualKey_Load(&saved));
    EXPECT_EQ(VirtualKey_Count(), kVirtualKeySlots);
    EXPECT_EQ(VirtualKey_Get(1)->x2, 12);
    EXPECT_EQ(VirtualKey_Get(1)->key, 'B');
    EXPECT_EQ(VirtualKey_Get(1)->flags, kVirtualKeyInUse | kVirtualKeyVisible);

    // Each altered copy is refused and leaves the table as it was.
    struct Bad {
        const char* name;
        uint32_t offset;
        int32_t value;
        uint32_t length;
    } bad[] = {
        {"another marker", 0, 853, sectionSize},
        {"a count above the table", 4, kVirtualKeySlots + 1, sectionSize},
        {"a negative count", 4, -1, sectionSize},
        {"a key code of 256", 8 + 44 + 4 + 32, 256, sectionSize},
        {"a section cut short", 0, kVirtualKeySectionMarker, sectionSize - 10},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Buffer_Standard copy(b.length, BUFFER_FIXED, 1);
        memcpy(copy.data, saved.data, b.length);
        memcpy(copy.data + b.offset, &b.value, 4);
        EXPECT_FALSE(VirtualKey_Load(&copy));
        EXPECT_EQ(VirtualKey_Get(1)->key, 'B');
    }
}

}  // namespace
