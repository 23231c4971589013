// Layout stage 5: directions for the words that have none of their own
// (spaces, punctuation, in-line images) in texts with right-to-left script.
// Such a word takes the direction of the word before it when the words on
// both sides run against the text's own direction, and the text's direction
// otherwise; the stage rewrites nothing but those words' directions.
#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function __vorozera_gen_5_finalize_bidi(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_5_finalize_bidi) {
    kvl::Frame f(self, other, result);
    kvl::Value gen = (f.Line(1), StageGeneratorState<r___vorozera_gen_5_finalize_bidi>(f));
    if (f.Line(2), !kvl::Value(f.Self(v___has_r2l)).AsBool()) return f.Return();
    const double overall = (f.Line(3), kvl::Value(f.Of(gen, v___overall_bidi)).AsReal());
    const int32_t n = kvl::Value(f.Of(gen, v___word_count)).AsInt();
    StageGrid words(f.Of(gen, v___word_grid));
    for (int32_t i = 0; i < n; ++i) {
        if (words.Get(i, WORD_CLASS) > kBidiNeutral) continue;
        // The words before are settled already; the one after is as stage 4
        // left it. The text's ends count as having no direction.
        double prev = i > 0 ? words.Get(i - 1, WORD_DIRECTION) : kBidiNeutral;
        double next = i < n - 1 ? words.Get(i + 1, WORD_DIRECTION) : kBidiNeutral;
        if (prev <= kBidiNeutral) prev = next;
        if (next <= kBidiNeutral) next = prev;
        double d = prev != overall && next != overall ? prev : overall;
        if (d <= kBidiNeutral) d = kBidiLtr;
        words.Set(i, WORD_DIRECTION, d);
    }
    return f.Line(4), f.Return();
}

VOROZERA_BINDER(__vorozera_gen_5_finalize_bidi)
