// Laid-out text in a frame, as text elements of a room layer and the text of
// sequences draw it: in its own font, colour and alpha, and, when wrapped
// text outgrows its frame, clipped to the frame through the stencil buffer.
// Main thread only.
#pragma once
#include <cstdint>

struct FontEffectParams;

// The text and how to lay it out (see Text_SplitLines for alignment and the
// break mode).
struct TextInFrame {
    const char* text = nullptr;
    int32_t font = -1;
    uint32_t blend = 0xFFFFFF;  // colour, red in the low byte
    float alpha = 1;
    float frameWidth = 0, frameHeight = 0;
    int32_t alignment = 0;
    bool wrap = false;
    int32_t wrapMode = 0;
    float charSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    const FontEffectParams* effects = nullptr;
};

// How many stencil clipping levels are open: a frame being clipped to, or a
// clip mask of a sequence. Each level writes its number into the stencil
// buffer; the outermost one saves and restores the stencil states.
extern int32_t g_StencilClipNesting;

// Draws the text at (0, 0) through the world matrix. The current font,
// colour and alpha are the text's while it draws and are restored after.
// Wrapped text larger than its frame by more than 2 pixels either way shows
// only inside (0, 0)-(frame width + 1, frame height + 1). Nothing for a null
// text.
void Text_DrawInFrame(const TextInFrame& t);
