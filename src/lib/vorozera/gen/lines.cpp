// Layout stage 6: the words broken into lines, greedily against the width
// limit. A left-to-right word wider than a whole line is split between its
// glyphs; newlines and page breaks end lines. In fit-to-box mode the text is
// laid out up to seven times while the scale is searched for at which it
// fits its box.
//
// The line grid widens with the lines (a text is never cut short at a
// thousand lines), and the words that follow a split word are kept aside in
// memory of the stage's own. A line's first word is widened by its first
// glyph's left offset in the pass that lays it out: a fit-to-box pass first
// takes back what the pass before it added, so the last layout carries each
// widening once.
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int32_t kMaxPasses = 7;

// Even: a whole number whose half is whole.
bool IsEven(double v) { return v / 2 == Div2(v); }

class Lines {
public:
    struct Settings {
        double wrapWidth, wrapHeight;
        bool fitToBox;
        double maxScale;
        bool wrapApply;
        double heightMin, heightMax, spacingAdd, spacingMultiply;
    };
    struct Result {
        int32_t lines, words;
        bool wrapped;
        bool usesLeft, usesCentre, usesRight;
        double fitScale, width;
    };

    Lines(const kvl::Frame& f, StageGrid& glyphs, StageGrid& words, StageGrid& lines, StageGrid& controls,
          int32_t glyphCount, int32_t wordCount, const Settings& s)
        : f_(f), glyphs_(glyphs), words_(words), lines_(lines), controls_(controls), glyphCount_(glyphCount),
          wordCount_(wordCount), s_(s) {}

    Result Run(double fitScale) {
        double lower = kNone, upper = kNone;
        for (int32_t pass = 0; pass < kMaxPasses;) {
            w_ = s_.wrapWidth / fitScale;
            const double h = s_.wrapHeight / fitScale;
            deepest_ = 0;
            lineCount_ = 0;
            tooWide_ = false;
            Unwiden();
            if (wordCount_ > 0) Pass();
            if (!s_.fitToBox) break;
            ++pass;
            if (deepest_ < h && !tooWide_) {
                if (fitScale >= s_.maxScale) break;
                lower = fitScale;
            } else {
                upper = fitScale;
            }
            if (pass >= 6) {
                if (fitScale == lower) break;
                fitScale = lower != kNone ? lower : upper;
            } else if (lower == kNone) {
                fitScale *= 0.5;
            } else if (upper == kNone) {
                fitScale = std::min(s_.maxScale, 2 * fitScale);
            } else {
                fitScale = lower + 0.5 * (upper - lower);
            }
        }
        Finish();
        return {lineCount_, wordCount_, wrapped_, usesLeft_, usesCentre_, usesRight_, fitScale,
                lineCount_ > 0 ? lines_.Max(0, lineCount_ - 1, LINE_WIDTH) : 0};
    }

private:
    // No scale limit found yet (a scale is never negative).
    static constexpr double kNone = -1;

    bool RightToLeft(int32_t word) const { return words_.Get(word, WORD_DIRECTION) >= kBidiRtl; }
    bool IsSpace(int32_t word) const { return words_.Get(word, WORD_CLASS) == kBidiWhitespace; }
    // A glyph's left offset; none past the text's rows.
    double LeftOffset(double glyph) const {
        return glyph >= 0 && glyph < glyphCount_ ? glyphs_.Get(int32_t(glyph), GLYPH_LEFT_OFFSET) : 0;
    }

    void Pass() {
        y_ = 0;
        align_ = HALIGN_LEFT;
        x_ = 0;
        indent_ = 0;
        nextControl_ = 0;
        Controls(int32_t(glyphs_.Get(0, GLYPH_CONTROL_COUNT)), false);
        int32_t i = 0;
        width_ = 0;
        lineStart_ = 0;
        StartLine();
        const int32_t words = wordCount_;
        bool stopped = false;
        for (int32_t k = 0; k < words; ++k) {
            width_ = words_.Get(i, WORD_WIDTH);
            const int32_t g = int32_t(words_.Get(i, WORD_FIRST_GLYPH));
            Controls(int32_t(glyphs_.Get(g, GLYPH_CONTROL_COUNT)), true);
            if (align_ == HALIGN_LEFT) usesLeft_ = true;
            else if (align_ == HALIGN_CENTRE) usesCentre_ = true;
            else if (align_ == HALIGN_RIGHT) usesRight_ = true;
            bool breaks = true;
            if (x_ + width_ > w_) {
                wrapped_ = true;
                if (width_ >= w_) {
                    // Wider than a whole line.
                    tooWide_ = true;
                    breaks = false;
                    if (s_.fitToBox) {
                        x_ += width_;
                        EndLine(i);
                        stopped = true;
                        break;
                    }
                    if (RightToLeft(i)) {
                        x_ += width_;
                        EndLine(i);
                        NextLine(i + 1);
                        width_ = 0;
                    } else {
                        i = Split(i);
                    }
                } else if (IsSpace(i)) {
                    // A space that does not fit hangs at the end of its line.
                    x_ += width_;
                    EndLine(i);
                    NextLine(i + 1);
                    width_ = 0;
                    breaks = false;
                } else if (i != lineStart_) {
                    EndLine(i - 1);
                    NextLine(i);
                }
            }
            if (breaks) {
                const double c = glyphs_.Get(g, GLYPH_CODE_POINT);
                if (c == 10) {
                    x_ += width_;
                    EndLine(i);
                    const int32_t ended = lineCount_ - 1;
                    NextLine(i + 1);
                    lines_.Set(ended, LINE_PARAGRAPH_END, 1);
                    width_ = 0;
                } else if (c == 0) {
                    x_ += width_;
                    EndLine(i);
                    const int32_t ended = lineCount_ - 1;
                    y_ = 0;
                    NextLine(i + 1);
                    lines_.Set(ended, LINE_PARAGRAPH_END, 1);
                    if (i < wordCount_ - 1) lines_.Set(lineCount_, LINE_PAGE_BREAK_BEFORE, 1);
                    width_ = 0;
                }
            }
            x_ += width_;
            ++i;
        }
        if (!stopped && lineStart_ <= i - 1) EndLine(i - 1);
    }

    // The control rows up to (not including) the given count. Before the
    // first glyph only alignments count.
    void Controls(int32_t upTo, bool indents) {
        for (; nextControl_ < upTo; ++nextControl_) {
            const double type = controls_.Get(nextControl_, CONTROL_TYPE);
            if (type == CONTROL_HALIGN) {
                align_ = int32_t(controls_.Get(nextControl_, CONTROL_VALUE));
            } else if (indents && type == CONTROL_INDENT_START) {
                indent_ = x_;
            } else if (indents && type == CONTROL_INDENT_STOP) {
                indent_ = 0;
            }
        }
    }

    void NextLine(int32_t start) {
        lineStart_ = start;
        StartLine();
    }
    void StartLine() {
        const int32_t n = lineCount_;
        lines_.Reserve(f_, n);
        lines_.Set(n, LINE_X, indent_);
        lines_.Set(n, LINE_WORD_START, lineStart_);
        lines_.Set(n, LINE_HALIGN, align_);
        lines_.Set(n, LINE_PARAGRAPH_END, 0);
        lines_.Set(n, LINE_PAGE_BREAK_BEFORE, 0);
        const int32_t s = lineStart_;
        if (s < wordCount_ && !RightToLeft(s)) {
            const double offset = LeftOffset(words_.Get(s, WORD_FIRST_GLYPH));
            if (offset > 0) {
                words_.Add(s, WORD_WIDTH, offset);
                width_ += offset;
                widened_.push_back({s, offset});
            }
        }
        x_ = indent_;
    }
    // What the last pass widened, taken back before the next lays the words
    // out again.
    void Unwiden() {
        for (const auto& [word, offset] : widened_) words_.Add(word, WORD_WIDTH, -offset);
        widened_.clear();
    }

    void EndLine(int32_t e) {
        const int32_t n = lineCount_;
        const double h = words_.Max(lineStart_, e, WORD_HEIGHT);
        double height = h;
        if (h < s_.heightMin) height = IsEven(s_.heightMin) == IsEven(h) ? s_.heightMin : s_.heightMin + 1;
        else if (h > s_.heightMax) height = IsEven(s_.heightMax) == IsEven(h) ? s_.heightMax : s_.heightMax - 1;
        lines_.Reserve(f_, n);
        lines_.Set(n, LINE_WORD_END, e);
        lines_.Set(n, LINE_WIDTH, x_);
        lines_.Set(n, LINE_HEIGHT, height);
        lineCount_ = n + 1;
        deepest_ = std::max(deepest_, y_ + height);
        y_ = y_ + s_.spacingAdd + height * s_.spacingMultiply;
    }

    // Splits the left-to-right word i, wider than a line, between its glyphs:
    // each piece but the first starts a line of its own. Returns the index of
    // the last piece; the words after it follow it.
    int32_t Split(int32_t i) {
        const int32_t following = wordCount_ - (i + 1);
        std::vector<std::array<double, kWordEntries>> saved(size_t(following + 1));
        for (int32_t k = 0; k <= following; ++k)
            for (int32_t e = 0; e < kWordEntries; ++e) saved[size_t(k)][size_t(e)] = words_.Get(i + 1 + k, e);
        const double cls = words_.Get(i, WORD_CLASS), dir = words_.Get(i, WORD_DIRECTION);
        const int32_t first = int32_t(words_.Get(i, WORD_FIRST_GLYPH));
        const int32_t last = int32_t(words_.Get(i, WORD_LAST_GLYPH));
        const double height = words_.Get(i, WORD_HEIGHT);
        auto piece = [&](int32_t word, int32_t from, int32_t to, double width) {
            words_.Reserve(f_, word + following + 1);
            words_.Set(word, WORD_CLASS, cls);
            words_.Set(word, WORD_DIRECTION, dir);
            words_.Set(word, WORD_FIRST_GLYPH, from);
            words_.Set(word, WORD_LAST_GLYPH, to);
            words_.Set(word, WORD_WIDTH, width);
            words_.Set(word, WORD_HEIGHT, height);
        };

        const double offset = LeftOffset(first);
        if (offset > 0) x_ += offset;
        double pieceStart = x_;
        int32_t pieceFirst = first;
        if (x_ + glyphs_.Get(first, GLYPH_ADVANCE) >= w_ && i != lineStart_) {
            EndLine(i - 1);
            NextLine(i);
            pieceStart = x_;
        }
        x_ += glyphs_.Get(first, GLYPH_ADVANCE);
        for (int32_t g = first + 1; g <= last; ++g) {
            const double advance = glyphs_.Get(g, GLYPH_ADVANCE);
            if (x_ + advance >= w_) {
                const double width = x_ - pieceStart;
                piece(i, pieceFirst, g - 1, width);
                glyphs_.AddRange(g, last, GLYPH_X_OFFSET, -width);
                EndLine(i);
                NextLine(i + 1);
                pieceStart = x_;
                pieceFirst = g;
                ++i;
                ++wordCount_;
            }
            x_ += advance;
        }
        piece(i, pieceFirst, last, x_ - pieceStart);
        for (int32_t k = 0; k <= following; ++k)
            for (int32_t e = 0; e < kWordEntries; ++e) words_.Set(i + 1 + k, e, saved[size_t(k)][size_t(e)]);
        width_ = 0;
        return i;
    }

    void Finish() {
        if (lineCount_ > 0) lines_.Set(lineCount_ - 1, LINE_PARAGRAPH_END, 1);
        for (int32_t l = 0; l < lineCount_; ++l) {
            const int32_t s = int32_t(lines_.Get(l, LINE_WORD_START));
            if (RightToLeft(s)) continue;
            const int32_t first = int32_t(words_.Get(s, WORD_FIRST_GLYPH));
            const double offset = LeftOffset(first);
            if (offset > 0) glyphs_.AddRange(first, int32_t(words_.Get(s, WORD_LAST_GLYPH)), GLYPH_X_OFFSET, offset);
        }
        if (!s_.wrapApply) return;
        for (int32_t l = 0; l < lineCount_; ++l) {
            const int32_t e = int32_t(lines_.Get(l, LINE_WORD_END));
            const double width = lines_.Get(l, LINE_WIDTH);
            if (!IsSpace(e) || !(width > w_)) continue;
            const double d = w_ - width;
            lines_.Set(l, LINE_WIDTH, w_);
            words_.Add(e, WORD_WIDTH, d);
            const int32_t g = int32_t(words_.Get(e, WORD_FIRST_GLYPH));
            glyphs_.Add(g, GLYPH_WIDTH, d);
            glyphs_.Add(g, GLYPH_ADVANCE, d);
        }
    }

    const kvl::Frame& f_;
    StageGrid& glyphs_;
    StageGrid& words_;
    StageGrid& lines_;
    StageGrid& controls_;
    const int32_t glyphCount_;
    int32_t wordCount_;
    const Settings s_;

    double w_ = 0;
    double deepest_ = 0, y_ = 0, x_ = 0, indent_ = 0, width_ = 0;
    int32_t lineCount_ = 0, lineStart_ = 0, align_ = 0, nextControl_ = 0;
    bool tooWide_ = false, wrapped_ = false;
    bool usesLeft_ = false, usesCentre_ = false, usesRight_ = false;
    std::vector<std::pair<int32_t, double>> widened_;
};

}  // namespace

// function __vorozera_gen_6_build_lines(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_6_build_lines) {
    kvl::Frame f(self, other, result);
    kvl::Value gen = (f.Line(1), StageGeneratorState<r___vorozera_gen_6_build_lines>(f));
    kvl::Value element = f.Of(gen, v___element);
    const bool apply = kvl::Value(f.Of(element, v___wrap_apply)).AsBool();
    Lines::Settings s;
    s.wrapWidth = apply ? kvl::Value(f.Of(gen, v___model_max_width)).AsReal() : kInfinity;
    s.wrapHeight = apply ? kvl::Value(f.Of(gen, v___model_max_height)).AsReal() : kInfinity;
    s.fitToBox = kvl::Value(f.Of(element, v___wrap_no_pages)).AsBool();
    s.maxScale = kvl::Value(f.Of(element, v___wrap_max_scale)).AsReal();
    s.wrapApply = apply;
    s.heightMin = kvl::Value(f.Of(gen, v___line_height_min)).AsReal();
    s.heightMax = kvl::Value(f.Of(gen, v___line_height_max)).AsReal();
    s.spacingAdd = kvl::Value(f.Of(gen, v___line_spacing_add)).AsReal();
    s.spacingMultiply = kvl::Value(f.Of(gen, v___line_spacing_multiply)).AsReal();
    StageGrid glyphs(f.Of(gen, v___glyph_grid)), words(f.Of(gen, v___word_grid)), lines(f.Of(gen, v___line_grid)),
        controls(f.Of(gen, v___control_grid));
    Lines layout(f, glyphs, words, lines, controls, kvl::Value(f.Of(gen, v___glyph_count)).AsInt(),
                 kvl::Value(f.Of(gen, v___word_count)).AsInt(), s);
    const Lines::Result r = (f.Line(6), layout.Run(kvl::Value(f.Self(v___fit_scale)).AsReal()));

    if (f.Line(8), r.wrapped) f.Self(v___wrapped) = true;
    f.Line(9), f.Self(v___fit_scale) = r.fitScale;
    f.Line(10), f.Self(v___width) = r.width;
    if (f.Line(11), r.usesLeft) f.Of(gen, v___uses_halign_left) = true;
    if (f.Line(12), r.usesCentre) f.Of(gen, v___uses_halign_center) = true;
    if (f.Line(13), r.usesRight) f.Of(gen, v___uses_halign_right) = true;
    f.Line(14), f.Of(gen, v___word_count) = r.words;
    f.Line(15), f.Of(gen, v___line_count) = r.lines;
    return f.Return();
}

VOROZERA_BINDER(__vorozera_gen_6_build_lines)
