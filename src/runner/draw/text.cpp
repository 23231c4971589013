// The text state, the built-in font, the line splitters and measuring.
#include "runner/draw/text.h"

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/utf8.h"
#include "runner/draw/builtin_font.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/font.h"
#include "runner/gfx/texture_page.h"

namespace {

struct TextState {
    int32_t font = -1;
    int32_t halign = 0;
    int32_t valign = 0;
    CFontKV* current = nullptr;
    CFontKV* builtin = nullptr;
    uint32_t builtinPages = 0;  // the texture table's generation its sheet was made in
    TexturePageEntry builtinEntry = {};
};
TextState g_text;

// Without a wrap width lines are "wrapped" at this many pixels.
constexpr int32_t kNoWrap = 10000000;

// Scratch reused by the measuring functions.
TextLineList g_measureLines;
std::vector<uint32_t> g_splitInput;

CFontKV* MakeBuiltinFont() {
    CFontKV* f = new CFontKV();
    f->name = MemoryManager_StrDup("Roboto Mono");
    f->size = 11;
    f->bold = true;
    f->first = 32;
    f->charset = 1;
    f->antialias = 2;
    f->last = 127;
    f->glyphCount = kBuiltinFontGlyphCount;
    f->glyphs = static_cast<FontGlyph**>(KV_ALLOC(sizeof(FontGlyph*) * kBuiltinFontGlyphCount, false));
    f->ownsGlyphRecords = true;
    int32_t tallest = 0;
    for (int32_t i = 0; i < kBuiltinFontGlyphCount; ++i) {
        const BuiltinFontGlyph& b = kBuiltinFontGlyphs[i];
        FontGlyph* g = static_cast<FontGlyph*>(KV_ALLOC(sizeof(FontGlyph), true));
        g->ch = b.ch;
        g->x = b.x, g->y = b.y, g->w = b.w, g->h = b.h;
        g->shift = b.shift;
        g->offset = b.offset;
        f->glyphs[i] = g;
        if (b.h > tallest) tallest = b.h;
    }
    f->lineHeight = tallest;
    // The sheet: a page of its own, and an entry covering all of it.
    f->texturePage = Texture_CreateFromAlpha8(kBuiltinFontSheetWidth, kBuiltinFontSheetHeight, kBuiltinFontSheet);
    if (f->texturePage >= 0) {
        TexturePageEntry& e = g_text.builtinEntry;
        e = {};
        e.sourceWidth = e.targetWidth = e.untrimmedWidth = int16_t(kBuiltinFontSheetWidth);
        e.sourceHeight = e.targetHeight = e.untrimmedHeight = int16_t(kBuiltinFontSheetHeight);
        e.page = int16_t(f->texturePage);
        f->sheetEntry = &e;
        f->sheetWidth = kBuiltinFontSheetWidth;
        f->sheetHeight = kBuiltinFontSheetHeight;
    }
    f->valid = true;
    return f;
}

}  // namespace

bool Text_IsWhitespace(uint32_t c) {
    KV_ASSERT(Thread_IsMain());
    switch (c) {
        case 0: case 9: case 10: case 11: case 12: case 13: case 32: case 133: case 5760: case 6158:
        case 8232: case 8233: case 8287: case 12288: return true;
        default: return (c >= 8192 && c <= 8198) || (c >= 8200 && c <= 8205);
    }
}

int32_t Text_Decode(const char* utf8, std::vector<uint32_t>* out, int32_t room) {
    KV_ASSERT(Thread_IsMain());
    const size_t bytes = utf8 ? std::strlen(utf8) : 0;
    if (out->size() < bytes * size_t(room) + 1) out->resize(bytes * size_t(room) + 1);
    uint32_t* d = out->data();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    int32_t n = 0;
    for (size_t i = 0; i < bytes;) {
        const uint32_t b = s[i];
        if (b < 0x80) {
            d[n++] = b;
            ++i;
            continue;
        }
        int len;
        d[n++] = Utf8_DecodeAt(reinterpret_cast<const char*>(s + i), &len);
        i += size_t(len);
    }
    d[n] = 0;
    return n;
}

// ---- the text state -------------------------------------------------------------

CFontKV* Text_BuiltinFont() {
    KV_ASSERT(Thread_IsMain());
    // A texture table emptied under the font took its sheet: the font never
    // draws from (or frees) a page id that may name another page now.
    if (g_text.builtin && g_text.builtinPages != Texture_TableGeneration()) {
        g_text.builtin->texturePage = -1;
        if (g_text.current == g_text.builtin) g_text.current = nullptr;
        delete g_text.builtin;
        g_text.builtin = nullptr;
    }
    if (!g_text.builtin) {
        g_text.builtin = MakeBuiltinFont();
        g_text.builtinPages = Texture_TableGeneration();
    }
    return g_text.builtin;
}

void Text_SetFont(int32_t number) {
    KV_ASSERT(Thread_IsMain());
    if (Font_Exists(number)) {
        g_text.font = number;
        return;
    }
    Text_BuiltinFont();
    g_text.font = -1;
}

int32_t Text_GetFont() {
    KV_ASSERT(Thread_IsMain());
    return g_text.font;
}
void Text_SetHAlign(int32_t align) {
    KV_ASSERT(Thread_IsMain());
    g_text.halign = align == 1 || align == 2 ? align : 0;
}
void Text_SetVAlign(int32_t align) {
    KV_ASSERT(Thread_IsMain());
    g_text.valign = align == 1 || align == 2 ? align : 0;
}
int32_t Text_GetHAlign() {
    KV_ASSERT(Thread_IsMain());
    return g_text.halign;
}
int32_t Text_GetVAlign() {
    KV_ASSERT(Thread_IsMain());
    return g_text.valign;
}

CFontKV* Text_EnsureFont() {
    KV_ASSERT(Thread_IsMain());
    CFontKV* f = Font_Get(g_text.font);
    g_text.current = f ? f : Text_BuiltinFont();
    return g_text.current;
}

void Draw_ResetState() {
    KV_ASSERT(Thread_IsMain());
    g_text.font = -1;
    g_text.halign = g_text.valign = 0;
    Draw_ResetColourState();
}

void Text_FreeDefaultFont() {
    KV_ASSERT(Thread_IsMain());
    delete g_text.builtin;
    g_text.builtin = nullptr;
    g_text.current = nullptr;
    Draw_ResetState();
}

// ---- breaking lines for the draw_text family --------------------------------------

void Text_BreakLines(const char* text, int32_t wrapWidth, TextLineList* list) {
    KV_ASSERT(Thread_IsMain());
    if (!text) return;
    list->Clear();
    const int32_t n = Text_Decode(text, &list->text);
    if (n == 0) return;
    uint32_t* buf = list->text.data();
    CFontKV* font = Text_EnsureFont();
    const bool wrap = wrapWidth >= 0;
    const int32_t W = wrap ? wrapWidth : kNoWrap;
    int32_t start = 0;
    // The newline that ended the previous line: its partner right after it
    // (CR LF or LF CR) is the same break.
    uint32_t lastBreak = 0;
    while (start < n) {
        int32_t pos = start;
        if (lastBreak && (buf[pos] == 13 || buf[pos] == 10) && buf[pos] != lastBreak) {
            lastBreak = 0;
            ++start;
            continue;
        }
        lastBreak = 0;
        int32_t sum = 0;
        if (!wrap) {
            while (pos < n && buf[pos] != 13 && buf[pos] != 10) ++pos;
        } else {
            int32_t previous = -1;
            while (pos < n && sum < W && buf[pos] == 32) {
                sum += font->GetAdvance(previous, 32);
                previous = 32;
                ++pos;
            }
            previous = -1;
            while (pos < n && sum < W && buf[pos] != 13 && buf[pos] != 10) {
                sum += font->GetAdvance(previous, int32_t(buf[pos]));
                previous = int32_t(buf[pos]);
                ++pos;
            }
        }
        if (pos < n && (buf[pos] == 13 || buf[pos] == 10)) {
            lastBreak = buf[pos];
            buf[pos] = 0;
            list->lines.push_back(TextLine{start});
            start = pos + 1;
            continue;
        }
        if (!wrap) {
            list->lines.push_back(TextLine{start});
            start = n + 1;
            continue;
        }
        // The line must be broken (or the text ends past the width).
        if (sum > W) --pos;
        if (pos == start) {
            GameConsole.Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, W, "");
            return;
        }
        if (pos < n && !Text_IsWhitespace(buf[pos])) {
            int32_t b = pos - 1;
            while (b > start && !Text_IsWhitespace(buf[b])) --b;
            if (b > start) {
                pos = b;
            } else {
                // A word longer than the width overflows on a line of its own.
                while (pos < n && !Text_IsWhitespace(buf[pos])) ++pos;
            }
        }
        if (pos < n && (buf[pos] == 13 || buf[pos] == 10)) lastBreak = buf[pos];
        int32_t end = pos;
        while (end > start && Text_IsWhitespace(buf[end - 1])) --end;
        buf[end] = 0;
        list->lines.push_back(TextLine{start});
        start = pos + 1;
    }
}

// ---- laying out text elements --------------------------------------------------------

namespace {

// The lines of Text_SplitLines are copied into the list's buffer as they are
// made: words separated by one space, each line ended by a 0.
struct SplitWriter {
    TextLineList* list;
    CFontKV* font;
    float y = 0;
    float maxWidth = 0;
    // The line being built.
    int32_t start = -1;
    int32_t length = 0;
    int32_t words = 0;
    float width = 0;

    uint32_t* Out() { return list->text.data(); }
    void Begin(int32_t at) { start = at, length = 0, words = 0, width = 0; }
    void Append(const uint32_t* s, int32_t n, bool spaceFirst) {
        uint32_t* d = Out() + start + length;
        if (spaceFirst) *d++ = 32, ++length;
        std::memcpy(d, s, sizeof(uint32_t) * size_t(n));
        length += n;
    }
    // Ends the line at the current y; the next line starts after its terminator.
    int32_t Emit(float lineWidth, bool paragraphEnd) {
        Out()[start + length] = 0;
        TextLine l;
        l.start = start;
        l.y = y;
        l.width = lineWidth;
        l.wordCount = words;
        l.paragraphEnd = paragraphEnd;
        list->lines.push_back(l);
        if (lineWidth > maxWidth) maxWidth = lineWidth;
        const int32_t next = start + length + 1;
        Begin(next);
        return next;
    }
};

}  // namespace

void Text_SplitLines(const char* text, TextLineList* list, int32_t frameWidth, int32_t frameHeight, int32_t alignment,
                     bool wrap, int32_t breakMode, float charSpacing, float lineSpacing, float paragraphSpacing,
                     float* maxWidthOut, float* totalHeightOut) {
    KV_ASSERT(Thread_IsMain());
    if (!text) return;
    list->Clear();
    CFontKV* font = Text_EnsureFont();
    std::vector<uint32_t>& in = g_splitInput;
    const int32_t n = Text_Decode(text, &in);
    // Output: every code point, one terminator per line, pieces of words cut
    // in break mode 1 each adding one.
    const size_t room = size_t(n) * (wrap && breakMode == 1 ? 2 : 1) + 2;
    if (list->text.size() < room) list->text.resize(room);
    const float lh = float(font->lineHeight);
    const float space = float(font->GetShift(32)) * font->xscale + charSpacing;
    const float frameW = float(frameWidth);
    SplitWriter w{list, font};
    w.Begin(0);

    // Paragraphs: 13 then 10, or 10 then 13, is one break; a final break
    // leaves no empty paragraph.
    int32_t ps = 0;
    while (ps < n) {
        int32_t pe = ps;
        while (pe < n && in[pe] != 13 && in[pe] != 10) ++pe;
        int32_t next = pe;
        if (pe < n) {
            next = pe + 1;
            if (next < n && (in[next] == 13 || in[next] == 10) && in[next] != in[pe]) ++next;
        }
        const bool lastParagraph = next >= n;
        const uint32_t* p = in.data();
        if (!wrap) {
            w.Append(p + ps, pe - ps, false);
            w.Out()[w.start + w.length] = 0;
            w.Emit(float(font->StringWidth(w.Out() + w.start, charSpacing)), lastParagraph);
            w.y += lh + lineSpacing;
            if (lastParagraph) w.y += paragraphSpacing;
            ps = next;
            continue;
        }
        int32_t i = ps;
        while (i < pe && p[i] == 32) ++i;
        if (i == pe) {
            w.y += lh + lineSpacing + paragraphSpacing;
            ps = next;
            continue;
        }
        bool alone = false;  // the pending line is an overflowing word that takes no other
        while (i < pe) {
            const int32_t ws = i;
            while (i < pe && p[i] != 32) ++i;
            const int32_t wl = i - ws;
            while (i < pe && p[i] == 32) ++i;
            const float ww = font->PrefixWidth(p + ws, wl, charSpacing);
            if (w.words > 0 && !alone && w.width + ww + (space - charSpacing) <= frameW) {
                w.Append(p + ws, wl, true);
                w.width += space + ww;
                ++w.words;
                continue;
            }
            if (w.words == 0 && ww <= frameW) {
                w.Append(p + ws, wl, false);
                w.width = ww;
                w.words = 1;
                continue;
            }
            if (ww <= frameW || breakMode != 1) {
                // The word starts the next line (overflowing it when too wide).
                if (w.words > 0) {
                    w.Emit(w.width, false);
                    w.y += lh + lineSpacing;
                }
                w.Append(p + ws, wl, false);
                w.width = ww;
                w.words = 1;
                alone = ww > frameW;
                continue;
            }
            // Break mode 1: the word is cut into pieces that fit.
            if (w.words > 0) {
                w.Emit(w.width, false);
                w.y += lh + lineSpacing;
            }
            int32_t k = ws;
            const int32_t we = ws + wl;
            while (k < we) {
                const int32_t pieceStart = k;
                int32_t run = 0;
                int32_t previous = -1;
                while (k < we) {
                    const int32_t advance =
                        int32_t(float(font->GetAdvance(previous, int32_t(p[k]))) * font->xscale + charSpacing);
                    if (k > pieceStart && run + advance > frameWidth) break;
                    run += advance;
                    previous = int32_t(p[k]);
                    ++k;
                }
                w.Append(p + pieceStart, k - pieceStart, false);
                w.words = 1;
                w.width = font->PrefixWidth(p + pieceStart, k - pieceStart, charSpacing);
                if (k < we) {
                    w.Emit(w.width, false);
                    w.y += lh + lineSpacing;
                }
            }
            alone = false;
        }
        // The pending text ends the paragraph, measured again whole.
        const float width = font->PrefixWidth(w.Out() + w.start, w.length, charSpacing);
        w.Emit(width, true);
        w.y += lh + lineSpacing + paragraphSpacing;
        ps = next;
    }

    const float total = w.y - lineSpacing - paragraphSpacing;
    if (wrap) {
        const int32_t valign = alignment >> 8;
        const float shift = valign == 1 ? (float(frameHeight) - total) * 0.5f
                            : valign == 2 ? float(frameHeight) - total
                                          : 0.0f;
        if (shift != 0.0f)
            for (TextLine& l : list->lines) l.y += shift;
    }
    const int32_t halign = alignment & 0xFF;
    if (halign >= 1 && halign <= 3) {
        const float reference = wrap ? frameW : w.maxWidth;
        for (TextLine& l : list->lines) {
            if (halign == 1) l.xOffset = (reference - l.width) * 0.5f;
            else if (halign == 2) l.xOffset = reference - l.width;
            else if (!l.paragraphEnd && l.wordCount > 1) l.wordSpacing = (reference - l.width) / float(l.wordCount - 1);
        }
    }
    if (maxWidthOut) *maxWidthOut = w.maxWidth;
    if (totalHeightOut) *totalHeightOut = total;
}

// ---- measuring --------------------------------------------------------------------------

int32_t Text_MeasureString(const char* text, int32_t separation, int32_t wrapWidth) {
    KV_ASSERT(Thread_IsMain());
    CFontKV* font = Text_EnsureFont();
    g_measureLines.Clear();
    Text_BreakLines(text, wrapWidth, &g_measureLines);
    const int32_t n = g_measureLines.Count();
    if (n == 0) return 0;
    const int32_t L = font->GetLineHeight();
    const int64_t sep = separation < 0 ? L : separation;
    // A huge separation saturates rather than wrapping round.
    const int64_t height = L + sep * (n - 1);
    return height > INT32_MAX ? INT32_MAX : int32_t(height);
}

int32_t Text_MeasureStringExt(const char* text, int32_t separation, int32_t wrapWidth, float charSpacing) {
    KV_ASSERT(Thread_IsMain());
    (void)separation;
    CFontKV* font = Text_EnsureFont();
    g_measureLines.Clear();
    Text_BreakLines(text, wrapWidth, &g_measureLines);
    int32_t widest = 0;
    for (const TextLine& l : g_measureLines.lines) {
        const int32_t w = font->StringWidth(g_measureLines.Text(l), charSpacing);
        if (w > widest) widest = w;
    }
    return widest;
}

void Text_MeasureInFontExt(const char* text, int32_t font, int32_t frameWidth, bool wrap, int32_t breakMode,
                           float charSpacing, float lineSpacing, float paragraphSpacing, float* width, float* height) {
    KV_ASSERT(Thread_IsMain());
    const int32_t saved = g_text.font;
    g_text.font = font;
    float w = 0, h = 0;
    g_measureLines.Clear();
    Text_SplitLines(text, &g_measureLines, frameWidth, 0x7FFFFFFF, 0, wrap, breakMode, charSpacing, lineSpacing,
                    paragraphSpacing, &w, &h);
    g_text.font = saved;
    Text_EnsureFont();
    if (width) *width = w;
    if (height) *height = h;
}

void Text_MeasureInFont(const char* text, int32_t font, float charSpacing, float lineSpacing, float paragraphSpacing,
                        float* width, float* height) {
    KV_ASSERT(Thread_IsMain());
    Text_MeasureInFontExt(text, font, 0x7FFFFFFF, false, 0, charSpacing, lineSpacing, paragraphSpacing, width, height);
}
