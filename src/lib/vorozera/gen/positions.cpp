// Layout stage 8: every glyph's final place within its page. Each line is
// placed by its alignment (a right-to-left text mirrors its start), justified
// lines are spread, the words of a line are ordered visually in runs of one
// direction, each glyph is centred vertically in its line and shifted by its
// page's vertical offset, and the bounds of the pages and of the model are
// found. A line's runs and glyphs are walked natively, so a line of any
// length is placed whole.
#include <limits>
#include <utility>
#include <vector>

#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A run of consecutive words of one direction within a line.
struct Stretch {
    int32_t start, end;
    double direction;
};

// The stretch list's storage between two builds, so that a line of many
// direction changes does not grow a list from nothing each build. A stage run
// takes it and gives it back; one started meanwhile starts with none.
std::vector<Stretch> g_stretchStore;

class Positions {
public:
    Positions(StageGrid& glyphs, StageGrid& words, StageGrid& lines, bool rtl, double alignWidth)
        : glyphs_(glyphs), words_(words), lines_(lines), rtl_(rtl), w_(alignWidth) {
        stretches_.swap(g_stretchStore);
    }
    ~Positions() {
        stretches_.clear();
        if (stretches_.capacity() >= g_stretchStore.capacity()) stretches_.swap(g_stretchStore);
    }
    Positions(const Positions&) = delete;
    Positions& operator=(const Positions&) = delete;

    // Places the lines of one page; the page's horizontal bounds.
    std::pair<double, double> Page(int32_t lineStart, int32_t lineEnd, double pageMinY) {
        double minX = kInfinity, maxX = -kInfinity;
        for (int32_t i = lineStart; i <= lineEnd; ++i) Line(i, i - lineStart, i == lineEnd, pageMinY, minX, maxX);
        if (minX == kInfinity) minX = 0;
        return {minX, std::max(minX, maxX)};
    }

    double modelMinX = kInfinity, modelMaxX = -kInfinity;

private:
    void Line(int32_t i, int32_t indexOnPage, bool lastOnPage, double pageMinY, double& minX, double& maxX) {
        const int32_t wordStart = int32_t(lines_.Get(i, LINE_WORD_START));
        const int32_t wordEnd = int32_t(lines_.Get(i, LINE_WORD_END));
        const int32_t g0 = int32_t(words_.Get(wordStart, WORD_FIRST_GLYPH));
        const int32_t g1 = int32_t(words_.Get(wordEnd, WORD_LAST_GLYPH));
        glyphs_.AddRange(g0, g1, GLYPH_ANIMATION_INDEX, indexOnPage);

        // Centred in the line, without rounding, then the page's offset.
        const double lineY = lines_.Get(i, LINE_Y), lineHeight = lines_.Get(i, LINE_HEIGHT);
        const StageGrid::Row fontHeight = glyphs_.RowOf(GLYPH_FONT_HEIGHT);
        StageGrid::Row yOffset = glyphs_.RowOf(GLYPH_Y_OFFSET);
        for (int32_t g = std::max(g0, 0); g <= g1; ++g) {
            const double centre = fontHeight.Get(g) * -0.5 + (lineY + 0.5 * lineHeight);
            yOffset.Add(g, centre);
        }
        if (pageMinY != 0) glyphs_.AddRange(g0, g1, GLYPH_Y_OFFSET, pageMinY);

        stretches_.clear();
        double direction = words_.Get(wordStart, WORD_DIRECTION);
        int32_t start = wordStart;
        for (int32_t w = wordStart; w <= wordEnd; ++w) {
            const double d = words_.Get(w, WORD_DIRECTION);
            if (d != direction) {
                stretches_.push_back({start, w - 1, direction});
                start = w;
                direction = d;
            }
        }
        stretches_.push_back({start, wordEnd, direction});

        int32_t halign = int32_t(lines_.Get(i, LINE_HALIGN));
        if (halign == HALIGN_JUSTIFY && lines_.Get(i, LINE_PARAGRAPH_END) != 0) halign = HALIGN_PIN_LEFT;
        double spread = 0;
        double width = lines_.Get(i, LINE_WIDTH);
        // A trailing space counts for nothing on lines not aligned left.
        if (halign != HALIGN_LEFT && halign != HALIGN_PIN_LEFT && wordEnd >= 1 &&
            words_.Get(wordEnd, WORD_CLASS) == kBidiWhitespace && words_.Get(wordEnd - 1, WORD_CLASS) != kBidiWhitespace) {
            width -= words_.Get(wordEnd, WORD_WIDTH);
            words_.Set(wordEnd, WORD_WIDTH, 0);
            const int32_t g = int32_t(words_.Get(wordEnd, WORD_FIRST_GLYPH));
            glyphs_.Set(g, GLYPH_WIDTH, 0);
            glyphs_.Set(g, GLYPH_ADVANCE, 0);
        }

        const double lineX = lines_.Get(i, LINE_X);
        double x = rtl_ ? -lineX : lineX;
        switch (halign) {
            case HALIGN_LEFT:
            case HALIGN_PIN_LEFT:
                if (rtl_) x += w_ - width;
                break;
            case HALIGN_CENTRE: x += -Div2(width); break;
            case HALIGN_RIGHT: x -= width; break;
            case HALIGN_PIN_CENTRE: x += Div2(w_ - width); break;
            case HALIGN_PIN_RIGHT: x += w_ - width; break;
            case HALIGN_JUSTIFY: {
                const int32_t count = wordEnd - wordStart + 1;
                if (!lastOnPage && count > 1) spread = (w_ - width) / (count - 1);
                break;
            }
            default: break;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x + width);
        modelMinX = std::min(modelMinX, x);
        modelMaxX = std::max(modelMaxX, x + width);

        auto place = [&](int32_t w) {
            glyphs_.AddRange(int32_t(words_.Get(w, WORD_FIRST_GLYPH)), int32_t(words_.Get(w, WORD_LAST_GLYPH)),
                             GLYPH_X_OFFSET, x);
            x += words_.Get(w, WORD_WIDTH) + spread;
        };
        auto stretch = [&](const Stretch& s) {
            if (s.direction < kBidiRtl)
                for (int32_t w = s.start; w <= s.end; ++w) place(w);
            else
                for (int32_t w = s.end; w >= s.start; --w) place(w);
        };
        if (!rtl_)
            for (const Stretch& s : stretches_) stretch(s);
        else
            for (auto s = stretches_.rbegin(); s != stretches_.rend(); ++s) stretch(*s);
    }

    StageGrid& glyphs_;
    StageGrid& words_;
    StageGrid& lines_;
    const bool rtl_;
    const double w_;
    std::vector<Stretch> stretches_;
};

}  // namespace

// function __vorozera_gen_8_position_glyphs(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_8_position_glyphs) {
    kvl::Frame f(self, other, result);
    kvl::Value gen = (f.Line(1), StageGeneratorState<r___vorozera_gen_8_position_glyphs>(f));
    StageGrid glyphs(f.Of(gen, v___glyph_grid)), words(f.Of(gen, v___word_grid)), lines(f.Of(gen, v___line_grid));
    const bool rtl = kvl::Value(f.Of(gen, v___overall_bidi)).AsReal() == kBidiRtl;
    kvl::Value maxWidth = f.Of(gen, v___model_max_width);
    kvl::Value modelWidth = f.Self(v___width);
    kvl::Value fitScale = f.Self(v___fit_scale);
    const double alignWidth =
        (maxWidth.AsReal() != kInfinity ? maxWidth.AsReal() : modelWidth.AsReal()) / fitScale.AsReal();
    const int32_t glyphCount = kvl::Value(f.Of(gen, v___glyph_count)).AsInt();
    {
        StageGrid::Row animation = glyphs.RowOf(GLYPH_ANIMATION_INDEX);
        for (int32_t g = 0; g < glyphCount; ++g) animation.Set(g, animation.Get(g) * 1000);
    }

    Positions place(glyphs, words, lines, rtl, alignWidth);
    double minY = kInfinity, maxY = -kInfinity;
    kvl::Value pagesArray = (f.Line(8), f.Self(v___pages_array));
    const int32_t pages = kvl::Value(f.Self(v___pages)).AsInt();
    for (int32_t p = 0; p < pages; ++p) {
        kvl::Value page = (f.Line(10), kvl::At(pagesArray, p));
        const double pageMinY = kvl::Value(f.Of(page, v___min_y)).AsReal();
        const auto [left, right] =
            place.Page(kvl::Value(f.Of(page, v___line_start)).AsInt(), kvl::Value(f.Of(page, v___line_end)).AsInt(), pageMinY);
        f.Line(11), f.Of(page, v___min_x) = left;
        f.Line(12), f.Of(page, v___max_x) = right;
        minY = std::min(minY, pageMinY);
        maxY = std::max(maxY, kvl::Value(f.Of(page, v___max_y)).AsReal());
    }
    const double minX = place.modelMinX == kInfinity ? 0 : place.modelMinX;
    const double maxX = std::max(minX, place.modelMaxX);
    f.Line(15), f.Self(v___min_x) = minX;
    f.Line(16), f.Self(v___min_y) = minY;
    f.Line(17), f.Self(v___max_x) = maxX;
    f.Line(18), f.Self(v___max_y) = maxY;
    f.Line(19), f.Self(v___width) = 1 + maxX - minX;
    f.Line(20), f.Self(v___height) = 1 + maxY - minY;
    return f.Return();
}

VOROZERA_BINDER(__vorozera_gen_8_position_glyphs)
