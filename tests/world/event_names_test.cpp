#include <gtest/gtest.h>

#include <string>

#include "runner/world/event.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"

namespace {

class EventNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ObjectTable_Create();
        AddObject(4, "obj_wall");
        AddObject(5, nullptr);
        AddObject(6, std::string(600, 'w').c_str());
    }
    void TearDown() override { ObjectTable_Free(); }

    static void AddObject(int32_t index, const char* name) {
        auto* o = new CObject;
        o->index = index;
        o->SetName(name);
        ObjectTable_Insert(index, o);
    }
};

TEST_F(EventNamesTest, DisplayNames) {
    struct Case {
        int32_t type, subtype;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 3, "Alarm Event for alarm 3"},
        {3, 1, " Step Event1"},
        {4, 4, " Step Eventobj_wall"},
        {4, 9, " Step Event<undefined>"},  // no such object
        {4, 5, " Step Event<undefined>"},  // an object without a name
        {5, 65, "Keyboard Event for A-key Key"},
        {9, 113, "Key Press Event for F2 Key"},
        {10, 200, "Key Release Event for <unknown> Key"},
        {6, 0, "Mouse Event for Left Button"},
        {6, 11, "Mouse Event for Mouse Leave"},
        {6, 12, "Mouse Event for <unknown>"},
        {6, 16, "Mouse Event for Joystick 1 Left"},
        {6, 20, "Mouse Event for <unknown>"},
        {6, 28, "Mouse Event for Joystick 1 Button 8"},
        {6, 36, "Mouse Event for Joystick 2 Button 1"},
        {6, 58, "Mouse Event for Glob Middle Released"},
        {6, 59, "Mouse Event for <unknown>"},
        {6, 60, "Mouse Event for Mouse Wheel Up"},
        {6, 61, "Mouse Event for Mouse Wheel Down"},
        {6, 62, "Mouse Event for <unknown>"},
        {7, 0, "Other Event: Outside Room"},
        {7, 9, "Other Event: No More Health"},
        {7, 25, "Other Event: User Defined 15"},
        {7, 26, "Other Event: <unknown>"},
        {7, 30, "Other Event: Close Button"},
        {7, 41, "Other Event: Outside View 1"},
        {7, 48, "Other Event: <unknown>"},
        {7, 57, "Other Event: Boundary View 7"},
        {7, 58, "Other Event: Animation Update"},
        {7, 59, "Other Event: <unknown>"},
        {7, 60, "Async Event: Image Loaded"},
        {7, 62, "Async Event: HTTP"},
        {7, 64, "Async Event: <unknown>"},
        {7, 75, "Async Event: System Event"},
        {7, 76, "Async Event: <unknown>"},
        {7, 77, "Async Event: <unknown>"},
        {7, 80, "Async Event: Audio Playback Ended"},
        {7, 81, "Async Event: <unknown>"},
        {7, -1, "Other Event: <unknown>"},
        {8, 0, "Draw Event"},
        {8, 64, "Draw Event"},
        {11, 0, "<Unknown Event>"},
        {12, 0, "<Unknown Event>"},
        {13, 0, "<Unknown Event>"},
        {14, 0, "PreCreate Event"},
        {15, 0, "<Unknown Event>"},
        {-1, 0, "<Unknown Event>"},
        {EVENT_TIMELINE, 5, "<Unknown Event>"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Event_GetDisplayName(c.type, c.subtype), c.name) << c.type << ", " << c.subtype;
}

TEST_F(EventNamesTest, LongObjectNameIsCutToTheBuffer) {
    const std::string name = Event_GetDisplayName(EVENT_COLLISION, 6);
    EXPECT_EQ(name.size(), 511u);
    EXPECT_EQ(name.rfind(" Step Eventwww", 0), 0u);
}

TEST(EventKeyNames, EveryRangeBoundary) {
    struct Case {
        int32_t key;
        const char* name;
    };
    const Case cases[] = {
        {-1, "<unknown>"},  {0, "<no key>"},    {1, "<any key>"},  {2, "<unknown>"},  {8, "<Backspace>"},
        {9, "<Tab>"},       {13, "<Enter>"},    {16, "<Shift>"},   {18, "<Alt>"},     {27, "<Escape>"},
        {32, "<Space>"},    {33, "<Page Up>"},  {40, "<Down>"},    {41, "<unknown>"}, {45, "<Insert>"},
        {46, "<Delete>"},   {47, "<unknown>"},  {48, "0-key"},     {57, "9-key"},     {58, "<unknown>"},
        {64, "<unknown>"},  {65, "A-key"},      {90, "Z-key"},     {91, "<unknown>"}, {95, "<unknown>"},
        {96, "Keypad-0"},   {105, "Keypad-9"},  {106, "Keypad *"}, {107, "Keypad +"}, {108, "<unknown>"},
        {109, "Keypad -"},  {110, "Keypad ."},  {111, "Keypad /"}, {112, "F1"},       {123, "F12"},
        {124, "<unknown>"}, {321, "<unknown>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Event_GetKeyName(c.key), c.name) << c.key;
}

}  // namespace
