// Layout stage 4: the glyph rows grouped into words, the units lines break
// between. Each glyph's x offset becomes its place within its word (right to
// left for Hebrew and Arabic words), and each glyph gets its animation index.
// One pass over the rows, natively over the grids' cells.
#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The class a word orders by: breaks and CJK run left to right.
double DirectionOf(double cls) { return cls == kBidiLineBreak || cls == kBidiIdeographic ? kBidiLtr : cls; }

class Words {
public:
    Words(StageGrid& glyphs, StageGrid& words, int32_t count, bool perChar)
        : glyphs_(glyphs),
          words_(words),
          bidi_(glyphs.RowOf(GLYPH_BIDI)),
          advance_(glyphs.RowOf(GLYPH_ADVANCE)),
          xOffset_(glyphs.RowOf(GLYPH_X_OFFSET)),
          animation_(glyphs.RowOf(GLYPH_ANIMATION_INDEX)),
          count_(count),
          perChar_(perChar) {
        for (int32_t entry = 0; entry < kWordEntries; ++entry) wordRows_[entry] = words.RowOf(entry);
    }

    int32_t Run() {
        Start(0, glyphs_.Get(0, GLYPH_BIDI));
        Place(0);
        for (int32_t i = 1; i < count_; ++i) {
            const double c = bidi_.Get(i);
            if (c == kBidiWhitespace || c == kBidiLineBreak) {
                Restart(i, c);
            } else if (c == kBidiNeutral) {
                if (cls_ == kBidiWhitespace || cls_ == kBidiLineBreak) Restart(i, c);
            } else if (c == kBidiIdeographic) {
                if (cls_ == kBidiNeutral) {
                    cls_ = kBidiIdeographic;
                    SetWord(WORD_CLASS, cls_);
                    SetWord(WORD_DIRECTION, kBidiLtr);
                } else {
                    Restart(i, c);
                }
            } else if (cls_ == kBidiNeutral) {
                // A letter turns the neutral word it joins into its own kind.
                cls_ = c;
                SetWord(WORD_CLASS, c);
                SetWord(WORD_DIRECTION, c);
                if (c >= kBidiRtl) Relay(i);
            } else if (cls_ != c || perChar_) {
                Restart(i, c);
            }
            Place(i);
        }
        Close(count_);
        // The sentinel after the last word, not counted.
        const double past = words_.Get(count_words_ - 1, WORD_LAST_GLYPH) + 1;
        SetWord(WORD_CLASS, kBidiNeutral);
        SetWord(WORD_DIRECTION, kBidiNeutral);
        SetWord(WORD_FIRST_GLYPH, past);
        SetWord(WORD_LAST_GLYPH, past);
        SetWord(WORD_WIDTH, 0);
        SetWord(WORD_HEIGHT, 0);
        return count_words_;
    }

private:
    // One entry of the word being made.
    void SetWord(int32_t entry, double v) { wordRows_[entry].Set(count_words_, v); }
    void Start(int32_t i, double c) {
        pen_ = 0;
        first_ = i;
        cls_ = c;
        SetWord(WORD_FIRST_GLYPH, i);
        SetWord(WORD_CLASS, c);
        SetWord(WORD_DIRECTION, DirectionOf(c));
    }
    void Restart(int32_t i, double c) {
        Close(i);
        Start(i, c);
    }
    void Close(int32_t end) {
        const int32_t last = end - 1;
        const double width = std::fabs(pen_);
        if (cls_ == kBidiArabic) {
            glyphs_.AddRange(first_, last, GLYPH_X_OFFSET, width);
            glyphs_.SetRange(first_, last, GLYPH_ANIMATION_INDEX, first_);
            SetWord(WORD_DIRECTION, kBidiRtl);
        } else if (cls_ == kBidiDevanagari) {
            glyphs_.SetRange(first_, last, GLYPH_ANIMATION_INDEX, first_);
        } else if (cls_ == kBidiRtl) {
            glyphs_.AddRange(first_, last, GLYPH_X_OFFSET, width);
        }
        SetWord(WORD_LAST_GLYPH, last);
        SetWord(WORD_WIDTH, width);
        SetWord(WORD_HEIGHT, glyphs_.Max(first_, last, GLYPH_FONT_HEIGHT));
        ++count_words_;
    }
    void Place(int32_t i) {
        const double advance = advance_.Get(i);
        if (cls_ < kBidiRtl) {
            xOffset_.Add(i, pen_);
            pen_ += advance;
            animation_.Set(i, i);
        } else {
            pen_ -= advance;
            xOffset_.Add(i, pen_);
            if (cls_ == kBidiRtl) animation_.Set(i, i);
        }
    }
    // A neutral word that turns right to left: its earlier glyphs, laid out
    // left to right, move to right-to-left places.
    void Relay(int32_t i) {
        double r = 0;
        for (int32_t j = first_; j < i; ++j) {
            glyphs_.Add(j, GLYPH_X_OFFSET, r);
            r -= glyphs_.Get(j, GLYPH_ADVANCE);
            glyphs_.Add(j, GLYPH_X_OFFSET, r);
        }
        pen_ = r;
    }

    StageGrid& glyphs_;
    StageGrid& words_;
    // The glyph entries every glyph's step reads or writes, each found once
    // (the walk never widens the glyph grid).
    StageGrid::Row bidi_, advance_, xOffset_, animation_;
    // The word grid's entries (widened for every word before the walk).
    StageGrid::Row wordRows_[kWordEntries];
    const int32_t count_;
    const bool perChar_;
    int32_t count_words_ = 0;
    int32_t first_ = 0;
    double cls_ = 0;
    double pen_ = 0;
};

}  // namespace

// function __vorozera_gen_4_build_words(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_4_build_words) {
    kvl::Frame f(self, other, result);
    kvl::Value gen = (f.Line(1), StageGeneratorState<r___vorozera_gen_4_build_words>(f));
    kvl::Value element = f.Of(gen, v___element);
    const bool perChar = kvl::Value(f.Of(element, v___wrap_per_char)).AsBool();
    const int32_t count = kvl::Value(f.Of(gen, v___glyph_count)).AsInt();
    StageGrid glyphs(f.Of(gen, v___glyph_grid));
    StageGrid words(f.Of(gen, v___word_grid));
    // Room for every word and the sentinel, so the walk need not widen.
    words.Reserve(f, count + 1);
    Words walk(glyphs, words, count, perChar);
    const int32_t n = (f.Line(6), walk.Run());
    f.Line(7), f.Of(gen, v___word_count) = n;
    return f.Return();
}

VOROZERA_BINDER(__vorozera_gen_4_build_words)
