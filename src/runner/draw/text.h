// Text: the text state (current font, alignment), the built-in font, the two
// line splitters, measuring, and drawing text into the vertex batch.
//
// Text is UTF-8 at every interface and is laid out as code points up to
// U+FFFF. A line list keeps its buffers between uses, so laying out and
// drawing text allocates nothing once the buffers have grown to fit.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class CFontKV;
struct FontEffectParams;

// One line of a line list. Its text starts at `start` in the list's
// code-point buffer and ends at a 0 written into the buffer.
struct TextLine {
    int32_t start = 0;
    float xOffset = 0;      // horizontal alignment (Text_SplitLines only)
    float y = 0;            // top of the line from the text's origin (Text_SplitLines only)
    float wordSpacing = 0;  // added after every space when justified (Text_SplitLines only)
    float width = 0;        // (Text_SplitLines only)
    bool paragraphEnd = false;
    int32_t wordCount = 0;
};

struct TextLineList {
    std::vector<TextLine> lines;
    std::vector<uint32_t> text;  // the decoded code points with the lines' terminators

    int32_t Count() const { return int32_t(lines.size()); }
    const uint32_t* Text(const TextLine& l) const { return text.data() + l.start; }
    void Clear() { lines.clear(); }
};

// True for the code points text breaks at.
bool Text_IsWhitespace(uint32_t c);
// Decodes UTF-8 into code points up to U+FFFF (others become U+FFFD), plus a
// terminating 0; the count without it. `room` reserves that many code points
// per input character (two for inserted terminators).
int32_t Text_Decode(const char* utf8, std::vector<uint32_t>* out, int32_t room = 1);

// ---- the text state -------------------------------------------------------------

// An existing font becomes current; any other number selects the built-in
// font (made when first needed) and stores -1.
void Text_SetFont(int32_t number);
int32_t Text_GetFont();
// 1 and 2 are stored, anything else 0.
void Text_SetHAlign(int32_t align);
void Text_SetVAlign(int32_t align);
int32_t Text_GetHAlign();
int32_t Text_GetVAlign();
// The font of the current number, else the built-in font.
CFontKV* Text_EnsureFont();
// The built-in font (made on first use).
CFontKV* Text_BuiltinFont();
// At game end: font -1, both alignments 0, the draw colour reset and the
// alpha opaque.
void Draw_ResetState();
// At shut-down: the built-in font destroyed, then the state reset.
void Text_FreeDefaultFont();

// ---- layout ---------------------------------------------------------------------

// Lines for the draw_text family: newlines, and wrapping at `wrapWidth`
// pixels when it is 0 or more. A null text leaves the list as it was.
void Text_BreakLines(const char* text, int32_t wrapWidth, TextLineList* list);

// Lines for text elements: paragraphs, wrapping, word spacing, alignment
// (horizontal in the low byte: 0 left, 1 centre, 2 right, 3 justify;
// vertical from bit 8: 1 middle, 2 bottom), break mode 1 breaking inside
// words. The outputs may be null.
void Text_SplitLines(const char* text, TextLineList* list, int32_t frameWidth, int32_t frameHeight, int32_t alignment,
                     bool wrap, int32_t breakMode, float charSpacing, float lineSpacing, float paragraphSpacing,
                     float* maxWidth, float* totalHeight);

// Height of the text as the draw_text family lays it out (separation or
// wrap width below 0: the defaults).
int32_t Text_MeasureString(const char* text, int32_t separation, int32_t wrapWidth);
// Width of the widest line.
int32_t Text_MeasureStringExt(const char* text, int32_t separation, int32_t wrapWidth, float charSpacing);
// Text_SplitLines in another font without wrapping (frame 0x7FFFFFFF
// square), or with a frame width, wrapping and break mode; the current font
// number is kept.
void Text_MeasureInFont(const char* text, int32_t font, float charSpacing, float lineSpacing, float paragraphSpacing,
                        float* width, float* height);
void Text_MeasureInFontExt(const char* text, int32_t font, int32_t frameWidth, bool wrap, int32_t breakMode,
                           float charSpacing, float lineSpacing, float paragraphSpacing, float* width, float* height);

// ---- drawing ----------------------------------------------------------------------

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth);
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                     uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                          float yscale, float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                uint32_t c4, float alpha);
// A laid-out text element (lines from Text_SplitLines) at (x, y).
void Text_DrawTextElement(float x, float y, const TextLineList& lines, float charSpacing,
                          const FontEffectParams* effects, bool baseline);
