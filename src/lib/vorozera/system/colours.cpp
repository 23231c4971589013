// The colour dictionary: the runtime's named colours and four examples made
// from red-green-blue values, one struct for the whole run that markup,
// colour arguments and the colour registry share.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

struct NamedColour {
    const char* name;
    double value;
};
constexpr NamedColour kStandardColours[] = {
    {"c_aqua", 16776960},  {"c_black", 0},          {"c_blue", 16711680},   {"c_dkgray", 4210752},
    {"c_dkgrey", 4210752}, {"c_fuchsia", 16711935}, {"c_gray", 8421504},    {"c_green", 32768},
    {"c_grey", 8421504},   {"c_lime", 65280},       {"c_ltgray", 12632256}, {"c_ltgrey", 12632256},
    {"c_maroon", 128},     {"c_navy", 8388608},     {"c_olive", 32896},     {"c_orange", 4235519},
    {"c_purple", 8388736}, {"c_red", 255},          {"c_silver", 12632256}, {"c_teal", 8421376},
    {"c_white", 16777215}, {"c_yellow", 65535},
};
// Written in red-green-blue order, as a designer picks them.
constexpr NamedColour kExampleColours[] = {
    {"c_coquelicot", 0xFF3800},
    {"c_smaragdine", 0x50C875},
    {"c_xanadu", 0x738678},
    {"c_amaranth", 0xE52B50},
};

}  // namespace

// function __vorozera_config_colours() { static _colours = undefined; if first: build; return _colours; }
KVL_SCRIPT(kvl_Script___vorozera_config_colours) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_config_colours>(
        [](ZZObjectBase* s) { kvl::Field(s, v__colours) = kvl::Undefined(); });
    kvl::Value colours = (f.Line(2), kvl::Field(statics, v__colours));
    if (colours.IsUndefined()) {
        kvl::Value examples[std::size(kExampleColours)];
        for (size_t i = 0; i < std::size(kExampleColours); ++i)
            examples[i] = (f.Line(3), f.Call(kvl_Script_vorozera_rgb_to_bgr, kExampleColours[i].value));
        colours = (f.Line(4), kvl::NewStruct());
        for (const NamedColour& c : kStandardColours)
            f.Call(b_variable_struct_set, colours, kvl::String(c.name), c.value);
        for (size_t i = 0; i < std::size(kExampleColours); ++i)
            f.Call(b_variable_struct_set, colours, kvl::String(kExampleColours[i].name), examples[i]);
        f.Line(5), kvl::Field(statics, v__colours) = colours;
    }
    return f.Line(6), f.Return(colours);
}

VOROZERA_BINDER(__vorozera_config_colours)
