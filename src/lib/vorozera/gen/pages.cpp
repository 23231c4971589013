// Layout stage 7: the lines grouped into pages. A page starts at a line that
// follows a page break and, when pages are in use, at a line that would reach
// the height limit; each line gets its y within its page, each page its
// ranges, size, vertical bounds and character count, and each glyph an
// animation index that counts from its page's first character, or a random
// order of them when the element asks for one.
//
// The random order is a Fisher-Yates shuffle drawn from the engine's random
// numbers: every order is as likely, and each index is kept exactly once.
#include <limits>
#include <utility>
#include <vector>

#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

class Pages {
public:
    Pages(const kvl::Frame& f, StageGrid& glyphs, StageGrid& words, StageGrid& lines, bool randomize,
          const kvl::Value& valign)
        : f_(f), glyphs_(glyphs), words_(words), lines_(lines), randomize_(randomize), valign_(valign) {}

    // Makes the pages of the lines; returns the tallest page's height.
    double Run(int32_t lineCount, double limit, double spacingAdd, double spacingMultiply) {
        Open(0);
        double y = 0;
        for (int32_t i = 0; i < lineCount; ++i) {
            const double h = lines_.Get(i, LINE_HEIGHT);
            if (lines_.Get(i, LINE_PAGE_BREAK_BEFORE) != 0 || (y + h >= limit && i > first_)) {
                Close(i - 1);
                Open(i);
                lines_.Set(i, LINE_Y, 0);
                height_ = h;
                y = spacingAdd + h * spacingMultiply;
            } else {
                lines_.Set(i, LINE_Y, y);
                height_ = y + h;
                y = y + spacingAdd + h * spacingMultiply;
            }
        }
        Close(lineCount - 1);
        return tallest_;
    }

private:
    double FirstGlyphOf(int32_t line) const { return words_.Get(int32_t(lines_.Get(line, LINE_WORD_START)), WORD_FIRST_GLYPH); }
    double LastGlyphOf(int32_t line) const { return words_.Get(int32_t(lines_.Get(line, LINE_WORD_END)), WORD_LAST_GLYPH); }

    void Open(int32_t line) {
        kvl::Value model = f_.SelfValue();
        page_ = f_.CallMember(model, v___new_page);
        f_.Of(page_, v___line_start) = line;
        const double glyphStart = FirstGlyphOf(line);
        f_.Of(page_, v___glyph_start) = glyphStart;
        glyphStart_ = int32_t(glyphStart);
        first_ = line;
        height_ = 0;
    }

    void Close(int32_t last) {
        tallest_ = std::max(tallest_, height_);
        f_.Of(page_, v___line_end) = last;
        f_.Of(page_, v___line_count) = 1 + last - first_;
        const int32_t glyphEnd = int32_t(LastGlyphOf(last));
        f_.Of(page_, v___glyph_end) = glyphEnd;
        f_.Of(page_, v___glyph_count) = 1 + glyphEnd - glyphStart_;
        f_.Of(page_, v___width) = lines_.Max(first_, last, LINE_WIDTH);
        f_.Of(page_, v___height) = height_;
        double minY = 0, maxY = height_;
        if (!valign_.IsUndefined() && valign_.AsReal() == VALIGN_MIDDLE) {
            minY = -Div2(height_);
            maxY = Div2(height_);
        } else if (!valign_.IsUndefined() && valign_.AsReal() == VALIGN_BOTTOM) {
            minY = -height_;
            maxY = 0;
        }
        f_.Of(page_, v___min_y) = minY;
        f_.Of(page_, v___max_y) = maxY;
        const double c0 = glyphs_.Get(glyphStart_, GLYPH_ANIMATION_INDEX);
        const double c1 = glyphs_.Get(glyphEnd, GLYPH_ANIMATION_INDEX);
        const int32_t characters = int32_t(1 + c1 - c0);
        f_.Of(page_, v___character_count) = characters;
        if (randomize_) {
            order_.resize(size_t(std::max(characters, 0)));
            for (int32_t k = 0; k < characters; ++k) order_[size_t(k)] = k;
            for (int32_t k = characters - 1; k > 0; --k) {
                const int32_t j = f_.Call(b_irandom, k).AsInt();
                std::swap(order_[size_t(k)], order_[size_t(j)]);
            }
            for (int32_t k = 0; k < characters; ++k) glyphs_.Set(glyphStart_ + k, GLYPH_ANIMATION_INDEX, order_[size_t(k)]);
        } else {
            glyphs_.AddRange(glyphStart_, glyphEnd, GLYPH_ANIMATION_INDEX, -c0);
        }
    }

    const kvl::Frame& f_;
    StageGrid& glyphs_;
    StageGrid& words_;
    StageGrid& lines_;
    const bool randomize_;
    const kvl::Value valign_;
    kvl::Value page_;
    int32_t first_ = 0, glyphStart_ = 0;
    double height_ = 0, tallest_ = 0;
    std::vector<int32_t> order_;
};

}  // namespace

// function __vorozera_gen_7_build_pages(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_7_build_pages) {
    kvl::Frame f(self, other, result);
    kvl::Value gen = (f.Line(1), StageGeneratorState<r___vorozera_gen_7_build_pages>(f));
    kvl::Value element = f.Of(gen, v___element);
    const bool fitToBox = kvl::Value(f.Of(element, v___wrap_no_pages)).AsBool();
    const bool randomize = kvl::Value(f.Of(element, v___randomize_animation)).AsBool();
    const double limit = fitToBox ? kInfinity
                                  : kvl::Value(f.Of(gen, v___model_max_height)).AsReal() /
                                        kvl::Value(f.Self(v___fit_scale)).AsReal();
    StageGrid glyphs(f.Of(gen, v___glyph_grid)), words(f.Of(gen, v___word_grid)), lines(f.Of(gen, v___line_grid));
    Pages pages(f, glyphs, words, lines, randomize, f.Self(v___valign));
    const double tallest = (f.Line(6), pages.Run(kvl::Value(f.Of(gen, v___line_count)).AsInt(), limit,
                                                 kvl::Value(f.Of(gen, v___line_spacing_add)).AsReal(),
                                                 kvl::Value(f.Of(gen, v___line_spacing_multiply)).AsReal()));
    f.Line(7), f.Self(v___height) = tallest;
    return f.Return();
}

VOROZERA_BINDER(__vorozera_gen_7_build_pages)
