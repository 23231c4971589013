// Writes a raw input recording for "-playback": one frame per argument after
// the file name, "-" for a frame with nothing held, "touch" for one with
// device 0's left button held (and pressed when the frame before had it up).
#include <cstdio>
#include <cstring>

#include "runner/input/input_record.h"
#include "runner/input/input_state.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE FRAME...\n", argv[0]);
        return 2;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    static IOFrameState frame;
    bool wasDown = false;
    for (int i = 2; i < argc; ++i) {
        std::memset(&frame, 0, sizeof frame);
        const bool down = std::strcmp(argv[i], "touch") == 0;
        const int32_t left = IO_ButtonIndex(0, 1);
        frame.buttonHeld[left] = down;
        frame.buttonPressed[left] = down && !wasDown;
        frame.buttonReleased[left] = !down && wasDown;
        frame.mouseButton[0] = down ? 1 : 0;
        wasDown = down;
        uint8_t record[kRawFrameSize];
        RawFrame_Encode(frame, record);
        if (std::fwrite(record, 1, sizeof record, out) != sizeof record) return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
