// Animation settings: the 21 shader parameters every text element shares,
// the blink timing and the switch. A change only asks for one upload, which
// the next element draw makes; a call with unchanged values does nothing.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace vorozera {
const double kAnimDefaults[kAnimPropertyCount] = {4, 50,  0.2, 2,   0.4, 0.5, 0.01, 40,  0.15, 0.4, 0.1,
                                                  1, 0.5, 0.2, 0.5, 180, 255, 0.7,  1.2, 0.4,  0.25};
}

namespace {

// The property array and the state struct, kept in the function's statics
// on its first call (which initialises the library if nothing has yet).
template <const CodeLinkVarRef& Function>
ZZObjectBase* AnimStatics(kvl::Frame& f) {
    ZZObjectBase* statics = f.EnterStatics<Function>([](ZZObjectBase* s) {
        kvl::Field(s, v__array) = kvl::Undefined();
        kvl::Field(s, v__vorozera_state) = kvl::Undefined();
    });
    kvl::Value array = kvl::Field(statics, v__array);
    if (array.IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__array) = f.Of(system, v___anim_properties);
        kvl::Field(statics, v__vorozera_state) = f.Of(system, v___state);
    }
    return statics;
}

// One effect setter: `Count` arguments from index `First`.
template <const CodeLinkVarRef& Function, int32_t First, int32_t Count>
kvl::Returned AnimSetter(kvl::Frame& f, const kvl::Args& args) {
    ZZObjectBase* statics = AnimStatics<Function>(f);
    kvl::Value array = kvl::Field(statics, v__array);
    bool same = true;
    for (int32_t i = 0; i < Count && same; ++i)
        if (!(f.Line(2), kvl::At(array, First + i) == args[i])) same = false;
    if (same) return f.Return();
    for (int32_t i = 0; i < Count; ++i) f.Line(3), f.Call(b_array_set, array, First + i, args[i]);
    kvl::Value state = kvl::Field(statics, v__vorozera_state);
    kvl::Value disabled = f.Of(state, v___shader_anim_disabled);
    f.Line(4), f.Of(state, v___shader_anim_desync) = !disabled;
    f.Line(5), f.Of(state, v___shader_anim_desync_to_default) = false;
    return f.Return();
}

}  // namespace

#define VOROZERA_ANIM_SETTER(name, first, count)            \
    KVL_SCRIPT(kvl_Script_##name) {                         \
        kvl::Frame f(self, other, result);                  \
        kvl::Args args(argc, argv, count);                  \
        return AnimSetter<r_##name, first, count>(f, args); \
    }                                                       \
    VOROZERA_BINDER(name)

VOROZERA_ANIM_SETTER(vorozera_anim_wave, 0, 3)
VOROZERA_ANIM_SETTER(vorozera_anim_shake, 3, 2)
VOROZERA_ANIM_SETTER(vorozera_anim_rainbow, 5, 2)
VOROZERA_ANIM_SETTER(vorozera_anim_wobble, 7, 2)
VOROZERA_ANIM_SETTER(vorozera_anim_pulse, 9, 2)
VOROZERA_ANIM_SETTER(vorozera_anim_wheel, 11, 3)
VOROZERA_ANIM_SETTER(vorozera_anim_cycle, 14, 3)
VOROZERA_ANIM_SETTER(vorozera_anim_jitter, 17, 3)

// function vorozera_anim_blink(on, off, offset): no comparison, no upload.
KVL_SCRIPT(kvl_Script_vorozera_anim_blink) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    ZZObjectBase* statics = AnimStatics<r_vorozera_anim_blink>(f);
    kvl::Value state = kvl::Field(statics, v__vorozera_state);
    f.Line(2), f.Of(state, v___blink_on_duration) = args[0];
    f.Line(3), f.Of(state, v___blink_off_duration) = args[1];
    f.Line(4), f.Of(state, v___blink_time_offset) = args[2];
    return f.Return();
}
VOROZERA_BINDER(vorozera_anim_blink)

// function vorozera_anim_reset(): the defaults, unless they were the last
// upload; and an upload of them unless one is pending.
KVL_SCRIPT(kvl_Script_vorozera_anim_reset) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = AnimStatics<r_vorozera_anim_reset>(f);
    kvl::Value array = kvl::Field(statics, v__array);
    kvl::Value state = kvl::Field(statics, v__vorozera_state);
    if (f.Line(2), !f.Of(state, v___shader_anim_default)) {
        for (int32_t i = 0; i < kAnimPropertyCount; ++i) f.Line(3), f.Call(b_array_set, array, i, kAnimDefaults[i]);
        f.Line(4), f.Of(state, v___blink_on_duration) = 50;
        f.Line(5), f.Of(state, v___blink_off_duration) = 50;
        f.Line(6), f.Of(state, v___blink_time_offset) = 0;
    }
    if (f.Line(7), !f.Of(state, v___shader_anim_desync)) {
        kvl::Value disabled = (f.Line(8), f.Of(state, v___shader_anim_disabled));
        f.Of(state, v___shader_anim_desync) = !disabled;
        f.Line(9), f.Of(state, v___shader_anim_desync_to_default) = true;
    }
    return f.Return();
}
VOROZERA_BINDER(vorozera_anim_reset)

// function vorozera_anim_disabled(value): stored as given.
KVL_SCRIPT(kvl_Script_vorozera_anim_disabled) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = AnimStatics<r_vorozera_anim_disabled>(f);
    kvl::Value state = kvl::Field(statics, v__vorozera_state);
    if (f.Line(2), f.Of(state, v___shader_anim_disabled) == args[0]) return f.Return();
    f.Line(3), f.Of(state, v___shader_anim_disabled) = args[0];
    f.Line(4), f.Of(state, v___shader_anim_desync) = true;
    return f.Return();
}
VOROZERA_BINDER(vorozera_anim_disabled)

// function vorozera_anim_get_disabled()
KVL_SCRIPT(kvl_Script_vorozera_anim_get_disabled) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = AnimStatics<r_vorozera_anim_get_disabled>(f);
    kvl::Value state = kvl::Field(statics, v__vorozera_state);
    return f.Line(2), f.Return(f.Of(state, v___shader_anim_disabled));
}
VOROZERA_BINDER(vorozera_anim_get_disabled)
