// The debug overlay's model as scripts build it: debug references (a
// variable of a struct or instance, optionally one element, or an element or
// member of another reference), views holding sections holding controls
// bound to references, and the overlay's flag word. Nothing here draws: the
// overlay's window comes with the debugger. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/value.h"

class ZZObjectBase;

constexpr int32_t kDebugNoIndex = INT32_MIN;
constexpr uint32_t kDebugOverlayOpenBit = 0x40000000;
constexpr uint32_t kDebugOverlayViewsBit = 0x100;

enum class DebugRefKind { Variable, Element, Member, IndexedByRef, VarIndexedByRef };

struct DebugRef {
    DebugRefKind kind = DebugRefKind::Variable;
    std::string name;
    ZZObjectBase* object = nullptr;  // Variable kinds; kept alive while the table holds it
    int32_t variable = -1;
    int32_t index = kDebugNoIndex;
    int32_t base = -1;      // Element, Member, IndexedByRef
    int32_t indexRef = -1;  // *IndexedByRef: the reference whose value selects the element
};

int32_t DebugRef_Create(const char* name, ZZObjectBase* object, int32_t variable, int32_t index);
int32_t DebugRef_CreateVarIndexedByRef(const char* name, ZZObjectBase* object, int32_t variable, int32_t indexRef);
int32_t DebugRef_CreateElement(int32_t base, int32_t index);
int32_t DebugRef_CreateIndexedByRef(int32_t base, int32_t indexRef);
int32_t DebugRef_CreateMember(int32_t base, int32_t variable, int32_t index);
int32_t DebugRef_Count();
const DebugRef* DebugRef_Get(int32_t index);

enum class DebugControlKind {
    SameLine, Watch, CheckBox, Colour, Slider, SliderInt, TextInput, DropDown, DropDownValues, Sprite, Text,
    TextSeparator, Button, SpriteButton
};

struct DBGSection;
struct DBGControl {
    DebugControlKind kind;
    std::string label;
    int32_t ref = -1;
    int32_t ref2 = -1;             // a sprite's image reference
    double numbers[11] = {};       // the kind's numeric settings in argument order
    std::string text;              // drop-down specifier, text-input type, text
    std::vector<std::string> labels;
    std::vector<RValue> values;    // owned copies (drop-down values)
    DBGSection* section = nullptr;
    ~DBGControl();
};

struct DBGView;
struct DBGSection {
    std::string name;
    bool open = true;
    DBGView* view = nullptr;
    std::vector<std::unique_ptr<DBGControl>> controls;
};

struct DBGView {
    std::string name;
    bool visible = true;
    int32_t x = -1, y = -1, width = 500, height = 400;
    std::vector<std::unique_ptr<DBGSection>> sections;
    DBGSection* current = nullptr;
};

DBGView* DebugOverlay_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
DBGSection* DebugOverlay_AddSection(const char* name, bool open);
// A control added to the current section (a section "Default" made when none).
DBGControl* DebugOverlay_AddControl(std::unique_ptr<DBGControl> control);
DBGView* DebugOverlay_CurrentView();

// Lookups by address: null unless the overlay holds it.
DBGView* DebugOverlay_FindView(const void* address);
DBGSection* DebugOverlay_FindSection(const void* address);
DBGControl* DebugOverlay_FindControl(const void* address);
bool DebugOverlay_SetView(const void* address);
bool DebugOverlay_SetSection(const void* address);
bool DebugOverlay_DeleteView(const void* address);
bool DebugOverlay_DeleteSection(const void* address);
bool DebugOverlay_DeleteControl(const void* address);

uint32_t DebugOverlay_Flags();
// The gamepad that drives the overlay as show_debug_overlay chose it: -1 when
// gamepad input to it is off, -3 for any gamepad.
int32_t DebugOverlay_GamepadInput();

// What pressing a button does: its reference's value, when callable, is
// queued to run in the next asynchronous pass. False when nothing is queued.
bool DebugOverlay_PressButton(const DBGControl* button);

// Forgets every view and reference (start-up, tests).
void DebugOverlay_ClearModel();

// ref_create, dbg_view … dbg_get_gamepad_input, is_mouse_over_debug_overlay,
// is_keyboard_used_debug_overlay.
void DebugOverlayFunctions_Register();
