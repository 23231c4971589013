// The bidirectional stage: the directions of space and neutral words from
// their neighbours and the text's own direction, on word rows set up by
// hand, and through whole builds of texts with and without Hebrew.
#include <string>
#include <vector>

#include "lib/vorozera/layout_fixture.h"

using namespace vorozera;

namespace {

class VorozeraBidi : public VorozeraLayoutTest {
protected:
    // Words as stage 4 leaves them: their class, and the direction it gives.
    struct W {
        double cls, direction;
    };
    static constexpr W kSpace{0, 0}, kBang{1, 1}, kBreak{2, 4}, kLatin{4, 4}, kHebrew{6, 6};

    // The directions after the stage ran on the words.
    std::vector<double> Settle(const std::vector<W>& words, double overall, bool r2l) {
        const kvl::Value gen = Gen();
        const kvl::Value grid = Member(gen, v___word_grid);
        for (size_t i = 0; i < words.size(); ++i) {
            Builtin("ds_grid_set", grid, double(i), double(WORD_CLASS), words[i].cls);
            Builtin("ds_grid_set", grid, double(i), double(WORD_DIRECTION), words[i].direction);
        }
        // The sentinel after the last word, which the stage never reads.
        Builtin("ds_grid_set", grid, double(words.size()), double(WORD_DIRECTION), 6);
        Set(gen, "__word_count", double(words.size()));
        Set(gen, "__overall_bidi", overall);
        kvl::Value model = kvl::NewStruct();
        Set(model, "__has_r2l", r2l);
        kvl::Value unused;
        kvl_Script___vorozera_gen_5_finalize_bidi(model.AsObject(), model.AsObject(), kvl::raw::Slot(unused), 0,
                                                  nullptr);
        std::vector<double> out;
        for (size_t i = 0; i < words.size(); ++i) out.push_back(Word(double(i), WORD_DIRECTION));
        return out;
    }
};

TEST_F(VorozeraBidi, NeutralWordsTakeTheirNeighboursDirection) {
    struct Case {
        const char* what;
        std::vector<W> words;
        double overall;
        bool r2l;
        std::vector<double> directions;
    } cases[] = {
        {"no right-to-left script", {kLatin, kSpace, kLatin}, 6, false, {4, 0, 4}},
        {"Hebrew, space, Hebrew", {kHebrew, kSpace, kHebrew}, 4, true, {6, 6, 6}},
        {"Hebrew, space, Latin", {kHebrew, kSpace, kLatin}, 4, true, {6, 4, 4}},
        {"right to left: Latin, space, Latin", {kLatin, kSpace, kLatin}, 6, true, {4, 4, 4}},
        {"right to left: Latin, space, Hebrew", {kLatin, kSpace, kHebrew}, 6, true, {4, 6, 6}},
        {"a run takes the word before it but for its last",
         {kHebrew, kSpace, kBang, kSpace, kLatin},
         4,
         true,
         {6, 6, 6, 4, 4}},
        {"a mark at the start", {kBang, kHebrew}, 4, true, {6, 6}},
        {"neither neighbour has a direction", {kSpace, kBang, kHebrew}, 4, true, {4, 4, 6}},
        {"between two breaks", {kBreak, kBang, kBreak}, 6, true, {4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Settle(c.words, c.overall, c.r2l), c.directions);
    }
}

// Whole builds: the space words' directions as the position stage reads them.
TEST_F(VorozeraBidi, Builds) {
    const std::string alef = "\xD7\x90", bet = "\xD7\x91";
    struct Case {
        const char* what;
        std::string text;
        kvl::Value rightToLeft;  // the element's hint, undefined for none
        std::vector<double> directions;
    } cases[] = {
        {"Latin alone", "ab cd", kvl::Value(), {4, 0, 4}},
        {"Latin with a right-to-left hint", "ab cd", true, {4, 0, 4}},
        {"Latin with a right-to-left mark", "ab [r2l]cd", kvl::Value(), {4, 0, 6}},
        {"Hebrew, space, Hebrew", alef + bet + " " + bet + alef, false, {6, 6, 6}},
        {"Hebrew, space, Latin", alef + bet + " ab", false, {6, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kvl::Value e = Element(c.text);
        if (!c.rightToLeft.IsUndefined()) F().CallMember(e, v_right_to_left, c.rightToLeft);
        Build(e);
        // The text's words (the end row may make one more).
        ASSERT_GE(GenReal(v___word_count), double(c.directions.size()));
        std::vector<double> directions;
        for (size_t w = 0; w < c.directions.size(); ++w) directions.push_back(Word(double(w), WORD_DIRECTION));
        EXPECT_EQ(directions, c.directions);
    }
}

}  // namespace
