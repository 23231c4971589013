// Layout stage 10: on which side of the bounding box each of the element's
// paddings widens it, from the text's vertical alignment and the horizontal
// alignments its words were laid out under.
#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function __vorozera_gen_10_set_padding_flags(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_10_set_padding_flags) {
    kvl::Frame f(self, other, result);
    kvl::Value gen = (f.Line(1), StageGeneratorState<r___vorozera_gen_10_set_padding_flags>(f));
    const bool left = kvl::Value(f.Of(gen, v___uses_halign_left)).AsBool();
    const bool centre = kvl::Value(f.Of(gen, v___uses_halign_center)).AsBool();
    const bool right = kvl::Value(f.Of(gen, v___uses_halign_right)).AsBool();
    kvl::Value valign = (f.Line(8), f.Self(v___valign));
    if (f.Line(9), valign == 0) {
        f.Self(v___pad_bbox_t) = false;
        f.Self(v___pad_bbox_b) = true;
    } else if (f.Line(12), valign == 1) {
        f.Self(v___pad_bbox_t) = true;
        f.Self(v___pad_bbox_b) = true;
    } else if (f.Line(15), valign == 2) {
        f.Self(v___pad_bbox_t) = true;
        f.Self(v___pad_bbox_b) = false;
    }
    f.Line(19), f.Self(v___pad_bbox_l) = centre || right;
    f.Line(20), f.Self(v___pad_bbox_r) = centre || left || !right;
    return f.Return();
}

VOROZERA_BINDER(__vorozera_gen_10_set_padding_flags)
