// Writes a raw input recording for "-playback": one frame per argument after
// the file name, "-" for a frame with nothing held, "touch" for one with
// device 0's left button held, "escape" for one with the Escape key held.
// A button or key held is also pressed when the frame before had it up, and
// released on the first frame that has it up again. A word may end in
// "@X,Y", the pointer's place in the window from that frame on (else where
// the frame before had it, at first (0, 0)).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/main_thread.h"
#include "runner/input/input_record.h"
#include "runner/input/input_state.h"

int main(int argc, char** argv) {
    // The recorder is the runner's: it runs on the thread the runner calls its main.
    Thread_SetMainThread();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE FRAME...\n", argv[0]);
        return 2;
    }
    // Each frame's word and the pointer's place.
    struct Word {
        std::string what;
        int x, y;
    };
    std::vector<Word> words;
    int x = 0, y = 0;
    for (int i = 2; i < argc; ++i) {
        std::string what = argv[i];
        const size_t at = what.find('@');
        if (at != std::string::npos) {
            char end = 0;
            if (std::sscanf(what.c_str() + at + 1, "%d,%d%c", &x, &y, &end) != 2) {
                std::fprintf(stderr, "%s: \"%s\": the place after @ is not X,Y\n", argv[0], argv[i]);
                return 2;
            }
            what.resize(at);
        }
        if (what != "-" && what != "touch" && what != "escape") {
            std::fprintf(stderr, "%s: unknown frame word \"%s\" (-, touch, escape, each with an @X,Y)\n", argv[0],
                         argv[i]);
            return 2;
        }
        words.push_back({what, x, y});
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    static IOFrameState frame;
    constexpr int32_t kEscape = 27;
    bool wasTouch = false, wasEscape = false;
    int32_t lastKey = 0;  // keyboard_lastkey keeps the last key pressed
    for (const Word& word : words) {
        std::memset(&frame, 0, sizeof frame);
        frame.mouseX = word.x;
        frame.mouseY = word.y;
        const bool touch = word.what == "touch";
        const int32_t left = IO_ButtonIndex(0, 1);
        frame.buttonHeld[left] = touch;
        frame.buttonPressed[left] = touch && !wasTouch;
        frame.buttonReleased[left] = !touch && wasTouch;
        frame.mouseButton[0] = touch ? 1 : 0;
        wasTouch = touch;
        const bool escape = word.what == "escape";
        frame.keyHeld[kEscape] = escape;
        frame.keyPressed[kEscape] = escape && !wasEscape;
        frame.keyReleased[kEscape] = !escape && wasEscape;
        frame.currentKey = escape ? kEscape : 0;
        if (escape) lastKey = kEscape;
        frame.lastKey = lastKey;
        wasEscape = escape;
        uint8_t record[kRawFrameSize];
        RawFrame_Encode(frame, record);
        if (std::fwrite(record, 1, sizeof record, out) != sizeof record) {
            std::fclose(out);
            return 1;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
