// The generator state: the scratch grids and counters every model build runs
// on. One is made at start-up; each build resets it, and the grids keep their
// widths and cells from build to build.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// static __Reset = function() { ... }: the counters and flags a build starts
// from; the grids are left as they are.
KVL_SCRIPT(kvl_Script___vorozera_class_generator_state___Reset) {
    kvl::Frame f(self, other, result);
    f.Line(12), f.Self(v___element) = kvl::Undefined();
    f.Line(13), f.Self(v___glyph_count) = 0;
    f.Line(14), f.Self(v___control_count) = 0;
    f.Line(15), f.Self(v___word_count) = 0;
    f.Line(16), f.Self(v___line_count) = 0;
    f.Line(17), f.Self(v___line_height_min) = 0;
    f.Line(18), f.Self(v___line_height_max) = 0;
    f.Line(19), f.Self(v___model_max_width) = 0;
    f.Line(20), f.Self(v___model_max_height) = 0;
    f.Line(21), f.Self(v___overall_bidi) = kvl::Int64(kBidiLtr);
    f.Line(22), f.Self(v___uses_halign_left) = false;
    f.Line(23), f.Self(v___uses_halign_center) = false;
    f.Line(24), f.Self(v___uses_halign_right) = false;
    f.Line(25), f.Self(v___bezier_lengths_array) = kvl::Undefined();
    f.Line(26), f.Self(v___line_spacing_add) = 0;
    f.Line(27), f.Self(v___line_spacing_multiply) = 0;
    return f.Return();
}

// function __vorozera_class_generator_state() constructor
KVL_SCRIPT(kvl_Script___vorozera_class_generator_state) {
    kvl::Constructor<r___vorozera_class_generator_state> f(self, other, result, [](ZZObjectBase* statics) {
        kvl::Field(statics, v___Reset) = kvl::Method(kvl_Script___vorozera_class_generator_state___Reset);
    });
    f.Line(2), f.Self(v___glyph_grid) = f.Call(b_ds_grid_create, 1000, 21);
    f.Line(3), f.Self(v___control_grid) = f.Call(b_ds_grid_create, 1000, 2);
    f.Line(4), f.Self(v___word_grid) = f.Call(b_ds_grid_create, 1000, 6);
    f.Line(5), f.Self(v___line_grid) = f.Call(b_ds_grid_create, 1000, 9);
    f.Line(6), f.Self(v___stretch_grid) = f.Call(b_ds_grid_create, 1000, 3);
    f.Line(7), f.Self(v___temp_grid) = f.Call(b_ds_grid_create, 1000, 6);
    f.Line(8), f.Self(v___temp2_grid) = f.Call(b_ds_grid_create, 1000, 21);
    f.Line(9), f.Self(v___vbuff_pos_grid) = f.Call(b_ds_grid_create, 1000, 4);
    f.Line(10), f.Call(kvl_Script___vorozera_class_generator_state___Reset);
    return f.Return();
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_generator_state)
