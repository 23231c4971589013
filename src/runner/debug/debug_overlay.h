// The debug overlay's model as scripts build it: debug references (a
// variable of a struct or instance, optionally one element, or an element or
// member of another reference), views holding sections holding controls
// bound to references. The overlay floor draws them. Main thread only.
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

// The shapes of a reference. A root names a variable of a struct or instance
// (optionally one element of it, or the element another reference's value
// selects); the others take the value of a parent reference: its element, a
// member of the struct it holds, or its element at another reference's value.
enum class DebugRefKind { Variable, VarIndexedByRef, Element, Member, ElementOfRef };

class CWeakRef;
struct DebugRef {
    DebugRefKind kind = DebugRefKind::Variable;
    std::string name;
    CWeakRef* weak = nullptr;  // roots: the owner of the variable, never kept alive through this
    int32_t variable = -1;
    int32_t index = kDebugNoIndex;
    int32_t parent = -1;    // Element, Member, ElementOfRef
    int32_t indexRef = -1;  // VarIndexedByRef, ElementOfRef: the reference whose value is the index
};

// The creators return the new reference's id (dense from 0, never reused).
int32_t DebugRef_Create(const char* name, ZZObjectBase* object, int32_t variable, int32_t index);
int32_t DebugRef_CreateIndexedByRef(const char* name, ZZObjectBase* object, int32_t variable, int32_t indexRef);
int32_t DebugRef_CreateElement(int32_t parent, int32_t index);
int32_t DebugRef_CreateMember(int32_t parent, int32_t variable, int32_t index);
int32_t DebugRef_CreateElementOfRef(int32_t parent, int32_t indexRef);
// The same creators under the names the builtins' side gives them.
// Unasserted: the creators they call assert.
inline int32_t DebugRef_CreateVarIndexedByRef(const char* name, ZZObjectBase* object, int32_t variable,
                                              int32_t indexRef) {
    return DebugRef_CreateIndexedByRef(name, object, variable, indexRef);
}
inline int32_t DebugRef_CreateIndexedByRef(int32_t parent, int32_t indexRef) {
    return DebugRef_CreateElementOfRef(parent, indexRef);
}
int32_t DebugRef_Count();
// The record, or null for an id outside the table.
const DebugRef* DebugRef_Find(int32_t id);
// The object a root reference names while it lives, else null.
ZZObjectBase* DebugRef_Target(const DebugRef* ref);
// Reads the place into out (released first): false when it cannot be read now
// (a gone target, a parent holding neither array nor struct, an index
// outside the array). Errors the value layer raises pass through.
bool DebugRef_Get(int32_t id, RValue* out);
// Stores into the place: false when nothing was stored.
bool DebugRef_Set(int32_t id, const RValue* value);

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
    bool collapsed = false;  // follows the window
    int32_t x = -1, y = -1, width = 500, height = 400;
    std::vector<std::unique_ptr<DBGSection>> sections;
    DBGSection* current = nullptr;
};

DBGView* DebugOverlay_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
DBGSection* DebugOverlay_AddSection(const char* name, bool open);
// A control added to the current section (a section "Default" made when none).
DBGControl* DebugOverlay_AddControl(std::unique_ptr<DBGControl> control);
DBGView* DebugOverlay_CurrentView();
// The views in list order.
std::vector<DBGView*> DebugOverlay_ListViews();

// A font file's bytes to merge into the overlay's font at its next frame,
// with the glyph ranges of a kind (0 Greek ... 7 Vietnamese, else the default).
struct DebugFontRequest {
    std::vector<uint8_t> bytes;
    int32_t pixelSize = 8;
    int32_t rangeKind = -1;
};
void DebugOverlay_QueueFont(DebugFontRequest request);
// The requests queued since the last call, oldest first.
std::vector<DebugFontRequest> DebugOverlay_TakeFontRequests();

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
