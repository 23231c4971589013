// Writes a raw input recording for "-playback": one frame per argument after
// the file name, "-" for a frame with nothing held, "touch" for one with
// device 0's left button held, "escape" for one with the Escape key held,
// "at:X,Y" for one with nothing held and the mouse at window position (X, Y);
// "-", "touch" and "escape" may end in "@X,Y", which puts the mouse there in
// that frame too (a drag is "touch@X,Y" frame after frame). The mouse stays
// where the last place given put it (at (0, 0) before any). A button or key
// held is also pressed when the frame before had it up, and released on the
// first frame that has it up again.
#include <cstdio>
#include <cstring>
#include <string>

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
    // A frame's word: what it holds ("-", "touch" or "escape"), and the
    // mouse's place when it gives one.
    auto parse = [](const char* word, std::string* what, int32_t* x, int32_t* y) {
        int used = 0;
        if (std::sscanf(word, "at:%d,%d%n", x, y, &used) == 2 && word[used] == '\0') {
            *what = "-";
            return true;
        }
        *what = word;
        const size_t place = what->find('@');
        if (place != std::string::npos) {
            used = 0;
            const char* xy = word + place + 1;
            if (std::sscanf(xy, "%d,%d%n", x, y, &used) != 2 || xy[used] != '\0') return false;
            what->resize(place);
        }
        return *what == "-" || *what == "touch" || *what == "escape";
    };
    for (int i = 2; i < argc; ++i) {
        std::string what;
        int32_t x, y;
        if (!parse(argv[i], &what, &x, &y)) {
            std::fprintf(stderr, "%s: unknown frame word \"%s\" (-, touch, escape, at:X,Y; the first three with @X,Y)\n",
                         argv[0], argv[i]);
            return 2;
        }
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    static IOFrameState frame;
    constexpr int32_t kEscape = 27;
    bool wasTouch = false, wasEscape = false;
    int32_t lastKey = 0;  // keyboard_lastkey keeps the last key pressed
    int32_t mouseX = 0, mouseY = 0;
    for (int i = 2; i < argc; ++i) {
        std::memset(&frame, 0, sizeof frame);
        std::string what;
        parse(argv[i], &what, &mouseX, &mouseY);
        frame.mouseX = frame.deviceX[0] = mouseX;
        frame.mouseY = frame.deviceY[0] = mouseY;
        const bool touch = what == "touch";
        const int32_t left = IO_ButtonIndex(0, 1);
        frame.buttonHeld[left] = touch;
        frame.buttonPressed[left] = touch && !wasTouch;
        frame.buttonReleased[left] = !touch && wasTouch;
        frame.mouseButton[0] = touch ? 1 : 0;
        wasTouch = touch;
        const bool escape = what == "escape";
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
