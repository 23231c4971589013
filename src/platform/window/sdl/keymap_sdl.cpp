// Physical keys to virtual-key codes: one table indexed by SDL scancode.
#include "platform/window/sdl/window_sdl.h"

namespace {

struct KeyEntry {
    uint8_t vk;
    bool extended;
};

struct KeyTable {
    KeyEntry entries[SDL_NUM_SCANCODES] = {};
    constexpr void Set(SDL_Scancode s, uint8_t vk, bool ext = false) { entries[s] = {vk, ext}; }
    constexpr KeyTable() {
        for (int i = 0; i < 26; ++i) Set(SDL_Scancode(SDL_SCANCODE_A + i), uint8_t('A' + i));
        for (int i = 0; i < 9; ++i) Set(SDL_Scancode(SDL_SCANCODE_1 + i), uint8_t('1' + i));
        Set(SDL_SCANCODE_0, '0');
        Set(SDL_SCANCODE_RETURN, 0x0D);
        Set(SDL_SCANCODE_ESCAPE, 0x1B);
        Set(SDL_SCANCODE_BACKSPACE, 0x08);
        Set(SDL_SCANCODE_TAB, 0x09);
        Set(SDL_SCANCODE_SPACE, 0x20);
        Set(SDL_SCANCODE_MINUS, 0xBD);
        Set(SDL_SCANCODE_EQUALS, 0xBB);
        Set(SDL_SCANCODE_LEFTBRACKET, 0xDB);
        Set(SDL_SCANCODE_RIGHTBRACKET, 0xDD);
        Set(SDL_SCANCODE_BACKSLASH, 0xDC);
        Set(SDL_SCANCODE_NONUSHASH, 0xDC);
        Set(SDL_SCANCODE_SEMICOLON, 0xBA);
        Set(SDL_SCANCODE_APOSTROPHE, 0xDE);
        Set(SDL_SCANCODE_GRAVE, 0xC0);
        Set(SDL_SCANCODE_COMMA, 0xBC);
        Set(SDL_SCANCODE_PERIOD, 0xBE);
        Set(SDL_SCANCODE_SLASH, 0xBF);
        Set(SDL_SCANCODE_CAPSLOCK, 0x14);
        for (int i = 0; i < 12; ++i) Set(SDL_Scancode(SDL_SCANCODE_F1 + i), uint8_t(0x70 + i));
        for (int i = 0; i < 12; ++i) Set(SDL_Scancode(SDL_SCANCODE_F13 + i), uint8_t(0x7C + i));
        Set(SDL_SCANCODE_PRINTSCREEN, 0x2C, true);
        Set(SDL_SCANCODE_SCROLLLOCK, 0x91);
        Set(SDL_SCANCODE_PAUSE, 0x13);
        Set(SDL_SCANCODE_INSERT, 0x2D, true);
        Set(SDL_SCANCODE_HOME, 0x24, true);
        Set(SDL_SCANCODE_PAGEUP, 0x21, true);
        Set(SDL_SCANCODE_DELETE, 0x2E, true);
        Set(SDL_SCANCODE_END, 0x23, true);
        Set(SDL_SCANCODE_PAGEDOWN, 0x22, true);
        Set(SDL_SCANCODE_RIGHT, 0x27, true);
        Set(SDL_SCANCODE_LEFT, 0x25, true);
        Set(SDL_SCANCODE_DOWN, 0x28, true);
        Set(SDL_SCANCODE_UP, 0x26, true);
        Set(SDL_SCANCODE_NUMLOCKCLEAR, 0x90, true);
        Set(SDL_SCANCODE_KP_DIVIDE, 0x6F, true);
        Set(SDL_SCANCODE_KP_MULTIPLY, 0x6A);
        Set(SDL_SCANCODE_KP_MINUS, 0x6D);
        Set(SDL_SCANCODE_KP_PLUS, 0x6B);
        Set(SDL_SCANCODE_KP_ENTER, 0x0D, true);
        for (int i = 0; i < 9; ++i) Set(SDL_Scancode(SDL_SCANCODE_KP_1 + i), uint8_t(0x61 + i));
        Set(SDL_SCANCODE_KP_0, 0x60);
        Set(SDL_SCANCODE_KP_PERIOD, 0x6E);
        Set(SDL_SCANCODE_NONUSBACKSLASH, 0xE2);
        Set(SDL_SCANCODE_APPLICATION, 0x5D, true);
        Set(SDL_SCANCODE_LCTRL, 0x11);
        Set(SDL_SCANCODE_LSHIFT, 0x10);
        Set(SDL_SCANCODE_LALT, 0x12);
        Set(SDL_SCANCODE_LGUI, 0x5B, true);
        Set(SDL_SCANCODE_RCTRL, 0x11, true);
        Set(SDL_SCANCODE_RSHIFT, 0x10);
        Set(SDL_SCANCODE_RALT, 0x12, true);
        Set(SDL_SCANCODE_RGUI, 0x5C, true);
        Set(SDL_SCANCODE_MUTE, 0xAD, true);
        Set(SDL_SCANCODE_AUDIOMUTE, 0xAD, true);
        Set(SDL_SCANCODE_VOLUMEDOWN, 0xAE, true);
        Set(SDL_SCANCODE_VOLUMEUP, 0xAF, true);
        Set(SDL_SCANCODE_AUDIONEXT, 0xB0, true);
        Set(SDL_SCANCODE_AUDIOPREV, 0xB1, true);
        Set(SDL_SCANCODE_AUDIOSTOP, 0xB2, true);
        Set(SDL_SCANCODE_AUDIOPLAY, 0xB3, true);
    }
};
constexpr KeyTable kKeys;

// With Num Lock off the keypad's digit keys are its navigation keys (not
// extended, which tells them from the separate block).
constexpr uint8_t kKeypadNavigation[10] = {0x2D, 0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21};

}  // namespace

uint32_t SdlKey_ToVirtualKey(SDL_Scancode scancode, bool numLock, bool* extended) {
    *extended = false;
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    if (!numLock) {
        if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return kKeypadNavigation[scancode - SDL_SCANCODE_KP_1 + 1];
        if (scancode == SDL_SCANCODE_KP_0) return kKeypadNavigation[0];
        if (scancode == SDL_SCANCODE_KP_PERIOD) return 0x2E;
    }
    *extended = kKeys.entries[scancode].extended;
    return kKeys.entries[scancode].vk;
}
