// Play scripts: a readable list of what a player does, frame by frame,
// compiled into the frames "driftglass -playback FILE" replays (5138 bytes a
// frame, no header: the keyboard, typed text, mouse buttons, wheel and the
// mouse's window position as the frame reads them).
//
// One directive a line; "#" starts a comment outside quotes. Every action
// happens on the current frame, which starts at 0:
//   wait N                   N frames pass
//   at N                     the current frame becomes N (never one before it)
//   key down|up|tap CODE     a key (0 to 255); tap: down, up on the next frame
//   type "TEXT"              the characters of TEXT (UTF-8; \" and \\ escaped),
//                            one a frame, into the typed text and the last character
//   mouse X Y                the mouse's window position from this frame on
//   button down|up|click B   a mouse button (1 left, 2 right, 3 middle, 4, 5);
//                            click: down, up on the next frame
//   wheel up|down            one notch on this frame
// tap, click and type move the current frame past the frames they use. The
// file holds every frame up to the current one at the end, and at least up
// to the last frame an action names.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kPlayFrameSize = 5138;
// More frames than this (about four and a half hours at 60 a second) are refused.
constexpr int64_t kPlayMaxFrames = 1000000;

// A compiled script: its actions in frame order and the number of frames.
struct PlayAction {
    enum Kind { KeyDown, KeyUp, Character, Mouse, ButtonDown, ButtonUp, WheelUp, WheelDown };
    int64_t frame;
    Kind kind;
    int32_t a, b;  // key, code unit (a, and b for the second of a pair, or -1), position or button
};
struct PlayScript {
    std::vector<PlayAction> actions;
    int64_t frameCount = 0;
};

// Compiles a script; false with "line N: why" in `error` on the first bad line.
bool PlayScript_Compile(std::string_view text, PlayScript& script, std::string& error);

// Hands each frame's bytes to `sink` in order (the buffer is reused).
template <typename Sink>
void PlayScript_Frames(const PlayScript& script, Sink&& sink);

// Every frame's bytes, back to back (for small scripts).
std::vector<uint8_t> PlayScript_AllFrames(const PlayScript& script);

// ---- implementation of the template ----

// What a frame holds, carried from frame to frame.
class PlayFrameState {
public:
    PlayFrameState();
    void StartFrame();  // clears what lasts one frame (pressed, released, wheel)
    void Apply(const PlayAction& action);
    void Encode(uint8_t out[kPlayFrameSize]) const;

private:
    uint8_t keyHeld_[256], keyPressed_[256], keyReleased_[256];
    int32_t currentKey_ = 0, keyBeforeCurrent_ = 0, lastKey_ = 0, lastChar_ = 0;
    std::vector<int32_t> typed_;  // UTF-16 code units, without the ending 0
    uint8_t buttonHeld_[5], buttonPressed_[5], buttonReleased_[5];
    int32_t mouseButton_ = 0, mouseLastButton_ = 0;
    uint8_t wheelUp_ = 0, wheelDown_ = 0;
    int32_t mouseX_ = 0, mouseY_ = 0;
    void AddUnit(int32_t unit);
};

template <typename Sink>
void PlayScript_Frames(const PlayScript& script, Sink&& sink) {
    PlayFrameState state;
    std::vector<uint8_t> bytes(kPlayFrameSize);
    size_t next = 0;
    for (int64_t frame = 0; frame < script.frameCount; ++frame) {
        state.StartFrame();
        for (; next < script.actions.size() && script.actions[next].frame == frame; ++next) state.Apply(script.actions[next]);
        state.Encode(bytes.data());
        sink(static_cast<const uint8_t*>(bytes.data()));
    }
}
