// The layout: the model and its cache, and the stages that turn a text's
// glyph rows into words, lines, pages and glyph positions, with the limits
// they lay out against and the padding flags. Each case builds a text
// element's model over the small font of layout_fixture.h and reads the
// generator state's rows and the model's pages back.
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "lib/vorozera/layout_fixture.h"

using namespace vorozera;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

class VorozeraLayout : public VorozeraLayoutTest {
protected:
    // The stages up to the line stage, over a model stand-in (the page and
    // position stages need a real model: they run in Build).
    void LayOut(const kvl::Value& element) {
        kvl::Value gen = Gen();
        F().CallMember(gen, v___Reset);
        Set(gen, "__element", element);
        Set(gen, "__overall_bidi", Get(element, v___bidi_hint));
        model_ = kvl::NewStruct();
        for (const char* flag : {"__has_animation", "__has_devanagari", "__has_arabic", "__has_thai", "__has_hebrew",
                                 "__has_r2l", "__wrapped"})
            Set(model_, flag, false);
        Set(model_, "__valign", kvl::Value());
        Set(model_, "__fit_scale", 1);
        Set(model_, "__width", 0);
        for (KVLScriptFunction stage :
             {kvl_Script___vorozera_gen_1_model_limits_and_bezier_curves, kvl_Script___vorozera_gen_2_parser,
              kvl_Script___vorozera_gen_3_devanagari, kvl_Script___vorozera_gen_4_build_words,
              kvl_Script___vorozera_gen_5_finalize_bidi, kvl_Script___vorozera_gen_6_build_lines}) {
            kvl::Value unused;
            stage(model_.AsObject(), model_.AsObject(), kvl::raw::Slot(unused), 0, nullptr);
        }
    }
    double ModelReal(const CodeLinkVarRef& field) { return Get(model_, field).AsReal(); }
    int32_t Lines() { return int32_t(GenReal(v___line_count)); }
    // The glyphs (first word to last word) of each line.
    std::vector<std::pair<double, double>> LineGlyphs() {
        std::vector<std::pair<double, double>> out;
        for (int32_t l = 0; l < Lines(); ++l)
            out.push_back({Word(Line(l, LINE_WORD_START), WORD_FIRST_GLYPH),
                           Word(Line(l, LINE_WORD_END), WORD_LAST_GLYPH)});
        return out;
    }

    kvl::Value model_;
};

// ---- the model and its cache -------------------------------------------------------------------------

TEST_F(VorozeraLayout, ConstructionRunsTheStagesInOrder) {
    kvl::Value e = Element("ab cd");
    kvl::Value model = Build(e);
    const PageWriterRecord& writer = PageWriterRecordForTests();
    // The page writer ran once, after the pages and positions and before the
    // padding flags, with the element's freeze setting.
    EXPECT_EQ(writer.calls, 1u);
    EXPECT_EQ(writer.pages, 1);
    EXPECT_EQ(writer.glyphs, 6);
    EXPECT_EQ(writer.width, 46);
    EXPECT_FALSE(writer.padRight);
    EXPECT_TRUE(writer.freeze);
    EXPECT_TRUE(Get(model, v___pad_bbox_r).AsBool());
    EXPECT_TRUE(Get(Page(model, 0), v___frozen).AsBool());
    // Registered under the element's model cache name.
    kvl::Value caches = Member(System(), v___cache_state);
    kvl::Value name = Get(model, v___cache_name);
    EXPECT_EQ(std::string(name.Text()), Get(e, v___model_cache_name).Text());
    kvl::Value weak = Builtin("variable_struct_get", Member(caches, v___mcache_dict), name);
    kvl::Value entry = Member(weak, v_ref);
    EXPECT_EQ(entry.AsObject(), model.AsObject());
    EXPECT_EQ(Builtin("array_length", Member(caches, v___mcache_name_array)).AsReal(), 1);
    // What stages 6 to 8 left.
    EXPECT_EQ(Get(model, v___width).AsReal(), 46);
    EXPECT_EQ(Get(model, v___height).AsReal(), 11);
    EXPECT_EQ(Get(model, v___fit_scale).AsReal(), 1);
    EXPECT_FALSE(Get(model, v___wrapped).AsBool());
}

TEST_F(VorozeraLayout, TheModelCache) {
    kvl::Value e = Element("ab");
    kvl::Value caches = Member(System(), v___cache_state);
    kvl::Value dict = Member(caches, v___mcache_dict), names = Member(caches, v___mcache_name_array);
    auto construct = [&]() { return F().New(r___vorozera_class_model, e, "key"_k); };
    auto entry = [&]() {
        kvl::Value target = Member(Builtin("variable_struct_get", dict, "key"_k), v_ref);
        return target.AsObject();
    };

    kvl::Value first = construct();
    {
        ConsoleCapture log;
        kvl::Value second = construct();
        // A second live model of the name: one warning, the first flushed.
        EXPECT_EQ(TraceLines(log), std::vector<std::string>{"Warning! Rebuilding model \"key\""});
        EXPECT_TRUE(Get(first, v___flushed).AsBool());
        EXPECT_EQ(Get(first, v___pages).AsReal(), 0);
        EXPECT_EQ(Builtin("array_length", Get(first, v___pages_array)).AsReal(), 0);
        EXPECT_EQ(entry(), second.AsObject());
        EXPECT_EQ(Builtin("array_length", names).AsReal(), 2);
        // A second flush of the first leaves the newer model's entry alone.
        F().CallMember(first, v___flush);
        EXPECT_EQ(entry(), second.AsObject());
        // A flushed model submits nothing and keeps its frame.
        Set(first, "__last_drawn", -5);
        EXPECT_TRUE(F().CallMember(first, v___submit, 0, true).IsUndefined());
        EXPECT_EQ(Get(first, v___last_drawn).AsReal(), -5);
        F().CallMember(second, v___submit, 0, true);
        EXPECT_EQ(Get(second, v___last_drawn).AsReal(), 0);
        // Freezing twice, and a reset keeps the flags.
        Set(second, "__wrapped", true);
        F().CallMember(second, v___freeze);
        F().CallMember(second, v___freeze);
        EXPECT_TRUE(Get(second, v___frozen).AsBool());
        F().CallMember(second, v___reset);
        EXPECT_EQ(Get(second, v___pages).AsReal(), 0);
        EXPECT_TRUE(Get(second, v___valign).IsUndefined());
        EXPECT_TRUE(Get(second, v___wrapped).AsBool());
        EXPECT_TRUE(Get(second, v___frozen).AsBool());
        EXPECT_FALSE(Get(second, v___flushed).AsBool());
        F().CallMember(second, v___flush);
    }
    {
        // Under the name of a flushed model, and of one collected: nothing said.
        ConsoleCapture log;
        {
            kvl::Frame inner(global_, global_, "inner");
            inner.New(r___vorozera_class_model, e, "key"_k);
        }
        first = kvl::Value();
        GC_CollectFull();
        kvl::Value again = construct();
        EXPECT_TRUE(TraceLines(log).empty());
        EXPECT_EQ(entry(), again.AsObject());
    }
}

TEST_F(VorozeraLayout, ABuildThatRaisesLeavesNoModelInTheCache) {
    kvl::Value e = Element("ab");
    Set(e, "__line_spacing", "abc%"_k);
    ConsoleCapture log;
    EXPECT_EQ(BuildError(e),
              " \nVorozera Deluxe 9.3.5:\nCould not parse line spacing \"abc%\"\nLine spacing must be number or "
              "percentage strings e.g. \"200%\"\n ");
    // The conversion's own error was traced first.
    ASSERT_EQ(TraceLines(log).size(), 1u);
    kvl::Value caches = Member(System(), v___cache_state);
    kvl::Value weak = Builtin("variable_struct_get", Member(caches, v___mcache_dict), Get(e, v___model_cache_name));
    EXPECT_TRUE(weak.IsUndefined());
    // Mended, the same element builds.
    Set(e, "__line_spacing", "100%"_k);
    Set(e, "__model_cache_name_dirty", true);
    EXPECT_FALSE(Build(e).IsUndefined());
}

// ---- stage 1: limits and the Bezier path -----------------------------------------------------------

TEST_F(VorozeraLayout, Limits) {
    struct Case {
        const char* what;
        double wrapWidth, paddingL, paddingR, heightMin;
        kvl::Value spacing;
        double width, min, add, multiply;
    } cases[] = {
        {"the element's defaults", -1, 0, 0, -1, "100%"_k, kInfinity, 1, 0, 1},
        {"padding larger than the width", 100, 30, 80, -1, "100%"_k, kInfinity, 1, 0, 1},
        {"padding within it", 100, 30, 20, -1, "100%"_k, 50, 1, 0, 1},
        {"a width of 0", 0, 0, 0, 0, "100%"_k, 0, 0, 0, 1},
        {"a number as spacing", -1, 0, 0, 3, 12, kInfinity, 3, 12, 0},
        {"a percentage", -1, 0, 0, -1, "200%"_k, kInfinity, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value e = Element("a");
        Set(e, "__wrap_max_width", c.wrapWidth);
        Set(e, "__padding_l", c.paddingL);
        Set(e, "__padding_r", c.paddingR);
        Set(e, "__line_height_min", c.heightMin);
        Set(e, "__line_spacing", c.spacing);
        LayOut(e);
        EXPECT_EQ(GenReal(v___model_max_width), c.width);
        EXPECT_EQ(GenReal(v___model_max_height), kInfinity);
        EXPECT_EQ(GenReal(v___line_height_min), c.min);
        EXPECT_EQ(GenReal(v___line_height_max), kInfinity);
        EXPECT_EQ(GenReal(v___line_spacing_add), c.add);
        EXPECT_EQ(GenReal(v___line_spacing_multiply), c.multiply);
        EXPECT_TRUE(Member(Gen(), v___bezier_lengths_array).IsUndefined());
    }
    // Any other spacing ends the build with the library's message; a
    // percentage whose number does not convert traces the conversion first.
    for (const char* spacing : {"12", "", "abc%"}) {
        SCOPED_TRACE(spacing);
        kvl::Value e = Element("a");
        Set(e, "__line_spacing", kvl::String(spacing));
        ConsoleCapture log;
        EXPECT_NE(BuildError(e).find("Could not parse line spacing \"" + std::string(spacing) + "\""), std::string::npos);
        EXPECT_EQ(TraceLines(log).size(), std::string(spacing) == "abc%" ? 1u : 0u);
    }
}

TEST_F(VorozeraLayout, BezierPath) {
    struct Case {
        const char* what;
        std::vector<double> points;
        double wrapWidth;
        bool path, warned;
    } cases[] = {
        {"no path", {0, 0, 0, 0, 0, 0}, 200, false, false},
        {"a straight segment", {100.0 / 3, 0, 200.0 / 3, 0, 100, 0}, -1, true, false},
        {"a width limit replaced", {100.0 / 3, 0, 200.0 / 3, 0, 100, 0}, 200, true, true},
        // The end point equals the first control point, but the second
        // bends the curve: a path.
        {"a loop back to the first control point", {0, 50, 100, 50, 0, 50}, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value e = Element("a");
        kvl::Value points = F().Array();
        for (double p : c.points) Builtin("array_push", points, p);
        Set(e, "__bezier_array", points);
        Set(e, "__wrap_max_width", c.wrapWidth);
        ConsoleCapture log;
        LayOut(e);
        kvl::Value table = Member(Gen(), v___bezier_lengths_array);
        ASSERT_EQ(!table.IsUndefined(), c.path);
        EXPECT_EQ(TraceLines(log).size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(TraceLines(log)[0],
                      "Warning! Maximum width (200) has been replaced with Bezier curve length (100.00). Use -1 as the "
                      "maximum width to turn off this warning");
        }
        if (!c.path) {
            EXPECT_EQ(GenReal(v___model_max_width), c.wrapWidth);
            continue;
        }
        ASSERT_EQ(Builtin("array_length", table).AsReal(), 20);
        EXPECT_EQ(kvl::At(table, 0).AsReal(), 0);
        EXPECT_EQ(GenReal(v___model_max_width), kvl::At(table, 19).AsReal());
        if (c.points[1] == 0) {
            for (int k = 1; k < 20; ++k) EXPECT_NEAR(kvl::At(table, k).AsReal(), 100.0 * k / 19, 1e-9);
        } else {
            EXPECT_GT(kvl::At(table, 19).AsReal(), 100);
        }
    }
}

// ---- stage 4: words ----------------------------------------------------------------------------------

TEST_F(VorozeraLayout, Words) {
    struct Case {
        const char* what;
        std::string text;
        bool perChar;
        std::vector<std::pair<double, double>> words;  // each word's first and last glyph
        std::vector<double> classes;
    } cases[] = {
        // The terminating row, of the text's direction, joins the last word.
        {"two words", "ab cd", false, {{0, 1}, {2, 2}, {3, 5}}, {4, 0, 4}},
        {"two spaces", "a  b", false, {{0, 0}, {1, 1}, {2, 2}, {3, 4}}, {4, 0, 0, 4}},
        {"a leading space", " a", false, {{0, 0}, {1, 2}}, {0, 4}},
        {"a parenthesised word", "(abc)", false, {{0, 5}}, {4}},
        {"ideographs", "\xE4\xB8\xAD\xE6\x96\x87", false, {{0, 0}, {1, 1}, {2, 2}}, {3, 3, 4}},
        {"an opening bracket before an ideograph", "(\xE4\xB8\xAD", false, {{0, 1}, {2, 2}}, {3, 4}},
        {"a line feed", "a\nb", false, {{0, 0}, {1, 1}, {2, 3}}, {4, 2, 4}},
        {"per character", "ab", true, {{0, 0}, {1, 1}, {2, 2}}, {4, 4, 4}},
        {"per character, neutrals join", "a!b", true, {{0, 1}, {2, 2}, {3, 3}}, {4, 4, 4}},
        {"per character, a letter joins a neutral word", "!a", true, {{0, 1}, {2, 2}}, {4, 4}},
        {"only the terminating row", "[c_red]", false, {{0, 0}}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value e = Element(c.text);
        Set(e, "__wrap_per_char", c.perChar);
        LayOut(e);
        EXPECT_EQ(Words(), c.words);
        std::vector<double> classes;
        for (size_t w = 0; w < c.words.size(); ++w) classes.push_back(Word(double(w), WORD_CLASS));
        EXPECT_EQ(classes, c.classes);
        // The sentinel after them.
        const double n = double(c.words.size());
        EXPECT_EQ(Word(n, WORD_CLASS), 1);
        EXPECT_EQ(Word(n, WORD_FIRST_GLYPH), c.words.back().second + 1);
        EXPECT_EQ(Word(n, WORD_WIDTH), 0);
    }
    // A Hebrew word is laid out from its right edge: its first glyph (10
    // wide) after its second (12).
    LayOut(Element("\xD7\x90\xD7\x91"));
    EXPECT_EQ(Word(0, WORD_CLASS), kBidiRtl);
    EXPECT_EQ(Word(0, WORD_DIRECTION), kBidiRtl);
    EXPECT_EQ(Word(0, WORD_WIDTH), 22);
    EXPECT_EQ(Glyph(0, GLYPH_X_OFFSET), 12);
    EXPECT_EQ(Glyph(1, GLYPH_X_OFFSET), 0);
    EXPECT_EQ(Glyph(1, GLYPH_ANIMATION_INDEX), 1);
    // A neutral glyph before it moves to the right-to-left layout.
    LayOut(Element("!\xD7\x90"));
    EXPECT_EQ(Words(), (std::vector<std::pair<double, double>>{{0, 2}}));
    EXPECT_EQ(Glyph(0, GLYPH_X_OFFSET), 10);
    EXPECT_EQ(Glyph(1, GLYPH_X_OFFSET), 0);
}

// ---- stage 6: lines ----------------------------------------------------------------------------------

TEST_F(VorozeraLayout, Lines) {
    struct Case {
        const char* what;
        std::string text;
        double wrap;
        std::vector<std::pair<double, double>> lines;  // first and last glyph of each line
        bool wrapped;
    } cases[] = {
        {"a word ending exactly at the width fits", "aa b", 35, {{0, 4}}, false},
        {"one unit more moves it on", "aa b", 34, {{0, 2}, {3, 4}}, true},
        {"a word as wide as a line fits at its start", "bbb", 30, {{0, 3}}, false},
        // ... but is too wide behind other words: split, a glyph moving on
        // where the line would reach the width exactly.
        {"a word as wide as a line behind others", "aa bbb", 30, {{0, 2}, {3, 4}, {5, 6}}, true},
        // The space stays on its line; the next line starts at the next word.
        {"a hanging space", "aaa b", 30, {{0, 3}, {4, 5}}, true},
        // Ten glyphs of 10 in lines 35 wide: pieces of 3, 3, 3 and 1.
        {"a word split between its glyphs", "aaaaaaaaaa", 35, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}, true},
        {"the words after a split follow it", "aaaaa b", 35, {{0, 2}, {3, 7}}, true},
        {"newlines", "a\n\nb", -1, {{0, 1}, {2, 2}, {3, 4}}, false},
        {"ideographs break anywhere", "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD", 25, {{0, 1}, {2, 3}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value e = Element(c.text);
        Wrap(e, c.wrap);
        LayOut(e);
        EXPECT_EQ(LineGlyphs(), c.lines);
        EXPECT_EQ(Get(model_, v___wrapped).AsBool(), c.wrapped);
        EXPECT_EQ(Line(Lines() - 1, LINE_PARAGRAPH_END), 1);
    }
    // The hanging space overhangs the width and is narrowed to it.
    LayOut([&] {
        kvl::Value e = Element("aaa b");
        Wrap(e, 30);
        return e;
    }());
    EXPECT_EQ(Line(0, LINE_WIDTH), 30);
    EXPECT_EQ(Word(1, WORD_WIDTH), 0);
    EXPECT_EQ(Glyph(3, GLYPH_ADVANCE), 0);
    // The split word's glyphs count from their piece's start.
    LayOut([&] {
        kvl::Value e = Element("aaaaaaaaaa");
        Wrap(e, 35);
        return e;
    }());
    EXPECT_EQ(GenReal(v___word_count), 4);
    EXPECT_EQ(Glyph(4, GLYPH_X_OFFSET), 10);
    EXPECT_EQ(Glyph(9, GLYPH_X_OFFSET), 0);
}

TEST_F(VorozeraLayout, IndentsAndAlignmentFlags) {
    kvl::Value e = Element("aa [indent]bb cc dd");
    Wrap(e, 50);
    LayOut(e);
    ASSERT_EQ(Lines(), 3);
    // The line the indent stands in keeps its start; the following lines
    // start where the tag stood.
    EXPECT_EQ(Line(0, LINE_X), 0);
    EXPECT_EQ(Line(1, LINE_X), 25);
    EXPECT_EQ(Line(2, LINE_X), 25);
    EXPECT_TRUE(Member(Gen(), v___uses_halign_left).AsBool());
    EXPECT_FALSE(Member(Gen(), v___uses_halign_center).AsBool());
    // A centred word counts even when no line starts centred.
    LayOut(Element("a[fa_center]b"));
    EXPECT_TRUE(Member(Gen(), v___uses_halign_center).AsBool());
}

TEST_F(VorozeraLayout, LineHeightsKeepTheirParity) {
    struct Case {
        const char* text;  // a digit whose glyph is as high as the content
        double min, max, height;
    } cases[] = {
        {"1", 20, -1, 21},  // content 15
        {"2", 20, -1, 20},  // 16
        {"3", -1, 30, 29},  // 31
        {"4", -1, 30, 29},  // 30.5 is no whole number: odd
        {"2", 10, 20, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kvl::Value e = Element(c.text);
        Set(e, "__line_height_min", c.min);
        Set(e, "__line_height_max", c.max);
        LayOut(e);
        EXPECT_EQ(Line(0, LINE_HEIGHT), c.height);
    }
}

TEST_F(VorozeraLayout, FitToBox) {
    struct Case {
        const char* what;
        std::string text;
        double width, height, maxScale, scale;
    } cases[] = {
        {"fits at once", "ab", 100, 100, 1, 1},
        // Halving from 1 to 0.03125, then the smallest scale once more.
        {"never fits", "ab", 0, 100, 1, 0.03125},
        {"fits up to the largest scale", "ab", 400, 100, 4, 4},
        // Misses at 1, fits at 0.5 and 0.75, misses at 0.875, 0.8125 and
        // 0.78125, and settles on 0.75.
        {"bisected between a fit and a miss", "abcd", 30, 100, 1, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value e = Element(c.text);
        FitToBox(e, c.width, c.height, c.maxScale);
        LayOut(e);
        EXPECT_EQ(ModelReal(v___fit_scale), c.scale);
    }
    // A line's first word widened by its glyph's left offset carries the
    // widening once, however many passes laid it out.
    kvl::Value e = Element("qa");
    FitToBox(e, 0, 100);
    LayOut(e);
    EXPECT_EQ(ModelReal(v___fit_scale), 0.03125);
    EXPECT_EQ(Word(0, WORD_WIDTH), 23);
    EXPECT_EQ(Glyph(0, GLYPH_X_OFFSET), 3);
}

// ---- stage 7: pages ----------------------------------------------------------------------------------

TEST_F(VorozeraLayout, Pages) {
    struct Case {
        const char* what;
        std::string text;
        double height;
        kvl::Value spacing;
        bool fit;
        std::vector<double> pageLines, pageHeights;
    } cases[] = {
        {"one page without a limit", "a\nb\nc", -1, "100%"_k, false, {3}, {30}},
        // Page heights leave the spacing after the last line out.
        {"spacing between lines", "a\nb", -1, 14, false, {2}, {24}},
        {"a bottom exactly on the limit starts a page", "a\nb\nc", 20, "100%"_k, false, {1, 1, 1}, {10, 10, 10}},
        {"a bottom within it", "a\nb\nc", 21, "100%"_k, false, {2, 1}, {20, 10}},
        {"a line taller than the limit has a page of its own", "a\nb", 5, "100%"_k, false, {1, 1}, {10, 10}},
        {"fit to box keeps one page", "a\nb\nc", 5, "100%"_k, true, {3}, {30}},
        {"a page break", "a[/page]b", -1, "100%"_k, false, {1, 1}, {10, 10}},
        // The second page holds the terminating row's line alone, of the
        // least height (1, made even like the empty content).
        {"a page break at the end", "a[/page]", -1, "100%"_k, false, {1, 1}, {10, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value e = Element(c.text);
        if (c.fit) FitToBox(e, 1000, c.height);
        else Set(e, "__wrap_max_height", c.height);
        Set(e, "__line_spacing", c.spacing);
        kvl::Value model = Build(e);
        std::vector<double> lines, heights;
        double tallest = 0;
        for (int32_t p = 0; p < Get(model, v___pages).AsInt(); ++p) {
            lines.push_back(Get(Page(model, p), v___line_count).AsReal());
            heights.push_back(Get(Page(model, p), v___height).AsReal());
            tallest = std::max(tallest, heights.back());
        }
        EXPECT_EQ(lines, c.pageLines);
        EXPECT_EQ(heights, c.pageHeights);
        EXPECT_EQ(Get(model, v___height).AsReal(), tallest + 1);
    }
    // With a spacing of 14 the second line starts 14 down (a text of its
    // own: the one above is cached).
    kvl::Value e = Element("c\nd");
    Set(e, "__line_spacing", 14);
    Build(e);
    EXPECT_EQ(Line(0, LINE_Y), 0);
    EXPECT_EQ(Line(1, LINE_Y), 14);
}

TEST_F(VorozeraLayout, PageBoundsAndCounts) {
    struct Case {
        std::string text;
        double minY, maxY;
    } cases[] = {
        {"1\n1", 0, 30},  // content 15: lines 15 high
        {"[fa_middle]a\n1", -12, 12},
        {"[fa_bottom]a\n1", -25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kvl::Value page = Page(Build(Element(c.text)), 0);
        EXPECT_EQ(Get(page, v___min_y).AsReal(), c.minY);
        EXPECT_EQ(Get(page, v___max_y).AsReal(), c.maxY);
    }
    // Ranges and counts of two pages; the second's characters count from 0.
    kvl::Value model = Build(Element("ab[/page]cde"));
    kvl::Value second = Page(model, 1);
    EXPECT_EQ(Get(Page(model, 0), v___glyph_start).AsReal(), 0);
    EXPECT_EQ(Get(Page(model, 0), v___glyph_end).AsReal(), 2);
    EXPECT_EQ(Get(second, v___glyph_start).AsReal(), 3);
    EXPECT_EQ(Get(second, v___glyph_count).AsReal(), 4);
    EXPECT_EQ(Get(second, v___character_count).AsReal(), 4);
    EXPECT_EQ(Get(second, v___line_start).AsReal(), 1);
    EXPECT_EQ(Glyph(3, GLYPH_ANIMATION_INDEX), 0);
    EXPECT_EQ(Glyph(5, GLYPH_ANIMATION_INDEX), 2000);
}

TEST_F(VorozeraLayout, RandomisedAnimationIsAPermutationOfEachPage) {
    kvl::Value e = Element("abcdefgh\nijk[/page]lmnopqrstuvwxyz");
    Set(e, "__randomize_animation", true);
    kvl::Value model = Build(e);
    ASSERT_EQ(Get(model, v___pages).AsReal(), 2);
    for (int32_t p = 0; p < 2; ++p) {
        kvl::Value page = Page(model, p);
        const int32_t start = Get(page, v___glyph_start).AsInt();
        const int32_t count = Get(page, v___character_count).AsInt();
        std::set<double> indices;
        // Stage 8 packs the line under the index: index x 1000 + line.
        for (int32_t k = 0; k < count; ++k) indices.insert(std::floor(Glyph(start + k, GLYPH_ANIMATION_INDEX) / 1000));
        EXPECT_EQ(int32_t(indices.size()), count);
        EXPECT_EQ(*indices.begin(), 0);
        EXPECT_EQ(*indices.rbegin(), count - 1);
    }
}

TEST_F(VorozeraLayout, TextsPastTheThousandthLineKeepEveryLine) {
    std::string text;
    for (int i = 0; i < 1100; ++i) text += "a\n";
    kvl::Value model = Build(Element(text));
    ASSERT_EQ(GenReal(v___line_count), 1101);
    // Each line holds a letter and its newline (words 2i and 2i + 1).
    EXPECT_EQ(Line(1050, LINE_WORD_START), 2100);
    EXPECT_EQ(Line(1050, LINE_Y), 10500);
    EXPECT_EQ(Get(Page(model, 0), v___line_count).AsReal(), 1101);
    EXPECT_EQ(Glyph(2100, GLYPH_Y_OFFSET), 10500);
    EXPECT_EQ(Glyph(2100, GLYPH_ANIMATION_INDEX), 2100 * 1000 + 1050);
}

// ---- stage 8: glyph positions ----------------------------------------------------------------------

TEST_F(VorozeraLayout, GlyphPositions) {
    struct Case {
        const char* what;
        std::string text;
        double wrap;
        double firstX, pageMinX, pageMaxX;
    } cases[] = {
        // Ten letters and a "." 1 wide: 101.
        {"centred", "[fa_center]aaaaaaaaaa.", -1, -50, -50, 51},
        {"right-aligned", "[fa_right]aaaaaaaaaa", -1, -100, -100, 0},
        // A right-to-left word wider than the line stays whole: 100 in 93.
        {"pin-centred, wider than the width", "[pin_centre]\xD7\x90\xD7\x90\xD7\x90\xD7\x90\xD7\x90\xD7\x90\xD7\x90\xD7\x90\xD7\x90\xD7\x90", 93,
         87, -3, 97},
        // A trailing space is left out of the centring and has no width.
        {"centred with a trailing space", "[fa_center]aa b", 25, -10, -10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value e = Element(c.text);
        Wrap(e, c.wrap);
        kvl::Value page = Page(Build(e), 0);
        EXPECT_EQ(Glyph(0, GLYPH_X_OFFSET), c.firstX);
        EXPECT_EQ(Get(page, v___min_x).AsReal(), c.pageMinX);
        EXPECT_EQ(Get(page, v___max_x).AsReal(), c.pageMaxX);
    }
    EXPECT_EQ(Glyph(2, GLYPH_ADVANCE), 0);

    // Justified: the words of a line that ends no paragraph are spread over
    // the width, after every word; the paragraph's last line is pin-left.
    kvl::Value justified = Element("[fa_justify]a b cccc");
    Wrap(justified, 60);
    Build(justified);
    const double spread = (60.0 - 25) / 3;  // "a b" without its trailing space
    EXPECT_EQ(Glyph(0, GLYPH_X_OFFSET), 0);
    EXPECT_DOUBLE_EQ(Glyph(2, GLYPH_X_OFFSET), 15 + 2 * spread);
    EXPECT_EQ(Glyph(4, GLYPH_X_OFFSET), 0);
    EXPECT_EQ(Glyph(5, GLYPH_X_OFFSET), 10);

    // Vertically centred in the line: a glyph of font height 10 on a line 16
    // high moves down 3; the animation index of a glyph 5 on the third line
    // of its page becomes 5002.
    Build(Element("a\nb\n2d"));
    EXPECT_EQ(Glyph(5, GLYPH_Y_OFFSET), 20 + 3);
    EXPECT_EQ(Glyph(5, GLYPH_ANIMATION_INDEX), 5002);
}

TEST_F(VorozeraLayout, ModelBounds) {
    kvl::Value model = Build(Element("aaaaaaaaaa\nb"));
    EXPECT_EQ(Get(model, v___min_x).AsReal(), 0);
    EXPECT_EQ(Get(model, v___max_x).AsReal(), 100);
    EXPECT_EQ(Get(model, v___min_y).AsReal(), 0);
    EXPECT_EQ(Get(model, v___max_y).AsReal(), 20);
    EXPECT_EQ(Get(model, v___width).AsReal(), 101);
    EXPECT_EQ(Get(model, v___height).AsReal(), 21);
}

// ---- stage 10: padding flags -----------------------------------------------------------------------

TEST_F(VorozeraLayout, PaddingFlags) {
    struct Case {
        std::string text;
        bool l, t, r, b;
    } cases[] = {
        {"ab", false, false, true, true},
        {"[fa_bottom][fa_right]ab", true, true, false, false},
        {"[fa_left]a\n[fa_right]b", true, false, true, true},
        {"[fa_middle][fa_center]ab", true, true, true, true},
        {"[pin_left]ab", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kvl::Value model = Build(Element(c.text));
        EXPECT_EQ(Get(model, v___pad_bbox_l).AsBool(), c.l);
        EXPECT_EQ(Get(model, v___pad_bbox_t).AsBool(), c.t);
        EXPECT_EQ(Get(model, v___pad_bbox_r).AsBool(), c.r);
        EXPECT_EQ(Get(model, v___pad_bbox_b).AsBool(), c.b);
    }
}

}  // namespace
