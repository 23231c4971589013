#include "runner/world/event.h"

#include <cstdarg>
#include <cstdio>

#include "runner/code/code_runner.h"
#include "runner/code/link_table.h"
#include "runner/core/value.h"
#include "runner/data/wad.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"

void CEvent::SetCode(CCode* code) {
    code_ = code;
    function_ = CodeEventRun::CompiledOf(code);
}

bool CEvent::LoadFromData(uint32_t actionPartOffset) {
    SetCode(nullptr);
    const uint64_t at = actionPartOffset;
    if (at + 8 > g_Wad.size)
        return Wad_Fail("the action list of an event handler at offset %d lies outside the data file",
                        int32_t(actionPartOffset));
    const uint32_t action = Wad_Get32(g_Wad.image + at + 4);
    if (action == 0) return true;
    if (uint64_t(action) + 36 > g_Wad.size)
        return Wad_Fail("the action record of an event handler at offset %d lies outside the data file", int32_t(action));
    const int32_t index = static_cast<int32_t>(Wad_Get32(g_Wad.image + action + 32));
    if (index == -1 || !(g_Wad.hasCode || g_CodeLinkTable)) return true;
    if (index < 0 || index >= Code_EntryCount())
        return Wad_Fail("an event handler names code %d, not one of the %d code entries", index, Code_EntryCount());
    SetCode(CCode_GetByIndex(CCode_Register(index, 0)));
    return true;
}

void CEvent::Execute(CInstance* self, CInstance* other) {
    if (code_) Code_ExecuteEvent(self, other, code_);
}

// ---- display names ----

namespace {

char g_displayBuffer[512];
char g_keyBuffer[64];

const char* NamedKey(int32_t key) {
    switch (key) {
        case 0: return "<no key>";
        case 1: return "<any key>";
        case 8: return "<Backspace>";
        case 9: return "<Tab>";
        case 13: return "<Enter>";
        case 16: return "<Shift>";
        case 17: return "<Ctrl>";
        case 18: return "<Alt>";
        case 27: return "<Escape>";
        case 32: return "<Space>";
        case 33: return "<Page Up>";
        case 34: return "<Page Down>";
        case 35: return "<End>";
        case 36: return "<Home>";
        case 37: return "<Left>";
        case 38: return "<Up>";
        case 39: return "<Right>";
        case 40: return "<Down>";
        case 45: return "<Insert>";
        case 46: return "<Delete>";
        case 106: return "Keypad *";
        case 107: return "Keypad +";
        case 109: return "Keypad -";
        case 110: return "Keypad .";
        case 111: return "Keypad /";
        default: return nullptr;
    }
}

const char* MouseName(int32_t subtype) {
    static const char* const kButtons[] = {
        "Left Button",    "Right Button",  "Middle Button",  "No Button",       "Left Pressed", "Right Pressed",
        "Middle Pressed", "Left Released", "Right Released", "Middle Released", "Mouse Enter",  "Mouse Leave",
    };
    static const char* const kJoystick1[] = {
        "Joystick 1 Left",
        "Joystick 1 Right",
        "Joystick 1 Up",
        "Joystick 1 Down",
        nullptr,
        "Joystick 1 Button 1",
        "Joystick 1 Button 2",
        "Joystick 1 Button 3",
        "Joystick 1 Button 4",
        "Joystick 1 Button 5",
        "Joystick 1 Button 6",
        "Joystick 1 Button 7",
        "Joystick 1 Button 8",
    };
    static const char* const kJoystick2[] = {
        "Joystick 2 Left",
        "Joystick 2 Right",
        "Joystick 2 Up",
        "Joystick 2 Down",
        nullptr,
        "Joystick 2 Button 1",
        "Joystick 2 Button 2",
        "Joystick 2 Button 3",
        "Joystick 2 Button 4",
        "Joystick 2 Button 5",
        "Joystick 2 Button 6",
        "Joystick 2 Button 7",
        "Joystick 2 Button 8",
    };
    static const char* const kGlobal[] = {
        "Glob Left Button",     "Glob Right Button",
        "Glob Middle Button",   "Glob Left Pressed",
        "Glob Right Pressed",   "Glob Middle Pressed",
        "Glob Left Released",   "Glob Right Released",
        "Glob Middle Released", nullptr,
        "Mouse Wheel Up",       "Mouse Wheel Down",
    };
    const char* name = nullptr;
    if (subtype >= 0 && subtype <= 11) name = kButtons[subtype];
    else if (subtype >= 16 && subtype <= 28) name = kJoystick1[subtype - 16];
    else if (subtype >= 31 && subtype <= 43) name = kJoystick2[subtype - 31];
    else if (subtype >= 50 && subtype <= 61) name = kGlobal[subtype - 50];
    return name ? name : "<unknown>";
}

const char* OtherName(int32_t subtype) {
    static const char* const kNames[] = {
        "Outside Room", "Intersect Boundary", "Game Start",    "Game End",    "Room Start",
        "Room End",     "No More Lives",      "Animation End", "End Of Path", "No More Health",
    };
    static const char* const kUser[] = {
        "User Defined 0",  "User Defined 1",  "User Defined 2",  "User Defined 3",
        "User Defined 4",  "User Defined 5",  "User Defined 6",  "User Defined 7",
        "User Defined 8",  "User Defined 9",  "User Defined 10", "User Defined 11",
        "User Defined 12", "User Defined 13", "User Defined 14", "User Defined 15",
    };
    static const char* const kViews[] = {
        "Outside View 0",  "Outside View 1",  "Outside View 2",   "Outside View 3",
        "Outside View 4",  "Outside View 5",  "Outside View 6",   "Outside View 7",
        nullptr,           nullptr,           "Boundary View 0",  "Boundary View 1",
        "Boundary View 2", "Boundary View 3", "Boundary View 4",  "Boundary View 5",
        "Boundary View 6", "Boundary View 7", "Animation Update",
    };
    // From 60 on: what the asynchronous pass delivers (76 to 79 and 81 have no name).
    static const char* const kAsync[] = {
        "Image Loaded",   "Sound Loaded", "HTTP",  "Dialog", nullptr, nullptr,     nullptr,
        "Cloud",          "Networking",   "Steam", "Social", "Push",  "Save-Load", "Audio Recording",
        "Audio Playback", "System Event", nullptr, nullptr,  nullptr, nullptr,     "Audio Playback Ended",
    };
    const char* name = nullptr;
    if (subtype >= 0 && subtype <= 9) name = kNames[subtype];
    else if (subtype >= 10 && subtype <= 25) name = kUser[subtype - 10];
    else if (subtype == 30) name = "Close Button";
    else if (subtype >= 40 && subtype <= 58) name = kViews[subtype - 40];
    else if (subtype >= 60 && subtype <= 80) name = kAsync[subtype - 60];
    return name ? name : "<unknown>";
}

const char* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_displayBuffer, sizeof g_displayBuffer, format, args);
    va_end(args);
    return g_displayBuffer;
}

}  // namespace

const char* Event_GetKeyName(int32_t key) {
    if (const char* name = NamedKey(key)) return name;
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        std::snprintf(g_keyBuffer, sizeof g_keyBuffer, "%c-key", static_cast<char>(key));
    } else if (key >= 96 && key <= 105) {
        std::snprintf(g_keyBuffer, sizeof g_keyBuffer, "Keypad-%d", key - 96);
    } else if (key >= 112 && key <= 123) {
        std::snprintf(g_keyBuffer, sizeof g_keyBuffer, "F%d", key - 111);
    } else {
        return "<unknown>";
    }
    return g_keyBuffer;
}

const char* Event_GetDisplayName(int32_t type, int32_t subtype) {
    switch (type) {
        case EVENT_CREATE: return "Create Event";
        case EVENT_DESTROY: return "Destroy Event";
        case EVENT_ALARM: return Format("Alarm Event for alarm %d", subtype);
        case EVENT_STEP: return Format(" Step Event%d", subtype);
        case EVENT_COLLISION: {
            const char* other = Object_GetName(subtype);
            return Format(" Step Event%s", other ? other : "<undefined>");
        }
        case EVENT_KEYBOARD: return Format("Keyboard Event for %s Key", Event_GetKeyName(subtype));
        case EVENT_MOUSE: return Format("%s%s", "Mouse Event for ", MouseName(subtype));
        case EVENT_OTHER:
            if (subtype > 59) return Format("Async Event: %s", OtherName(subtype));
            return Format("Other Event: %s", OtherName(subtype));
        case EVENT_DRAW: return "Draw Event";
        case EVENT_KEYPRESS: return Format("Key Press Event for %s Key", Event_GetKeyName(subtype));
        case EVENT_KEYRELEASE: return Format("Key Release Event for %s Key", Event_GetKeyName(subtype));
        case EVENT_PRECREATE: return "PreCreate Event";
        default: return "<Unknown Event>";
    }
}
