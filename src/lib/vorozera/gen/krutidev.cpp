// Devanagari for Krutidev fonts: the map from sequences of one to four code
// points to the Krutidev codes that replace them, the vowel signs a reph may
// follow, and the tag that marks a font asset as a Krutidev font.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

struct KrutidevEntry {
    int32_t source[4];  // code points in logical order, 0 after the last
    int32_t codes[3];   // Krutidev codes in visual order, 0 after the last
};
constexpr KrutidevEntry kKrutidev[] = {
    {{0x2018}, {94}},
    {{0x2019}, {42}},
    {{0x201C}, {222}},
    {{0x201D}, {223}},
    {{0x0028}, {188}},
    {{0x0029}, {189}},
    {{0x007B}, {191}},
    {{0x007D}, {192}},
    {{0x003D}, {190}},
    {{0x0964}, {65}},
    {{0x003F}, {92}},
    {{0x002D}, {38}},
    {{0x00B5}, {38}},
    {{0x0970}, {338}},
    {{0x002C}, {93}},
    {{0x002E}, {45}},
    {{0x0966}, {229}},
    {{0x0967}, {402}},
    {{0x0968}, {8222}},
    {{0x0969}, {8230}},
    {{0x096A}, {8224}},
    {{0x096B}, {8225}},
    {{0x096C}, {710}},
    {{0x096D}, {8240}},
    {{0x096E}, {352}},
    {{0x096F}, {8249}},
    {{0x0078}, {219}},
    {{0x092B, 0x093C, 0x094D}, {182}},
    {{0x0915, 0x093C}, {100}},
    {{0x0916, 0x093C}, {91, 107}},
    {{0x0917, 0x093C}, {120}},
    {{0x091C, 0x093C, 0x094D}, {84}},
    {{0x091C, 0x093C}, {116}},
    {{0x0921, 0x093C}, {77, 43}},
    {{0x0922, 0x093C}, {60, 43}},
    {{0x092B, 0x093C}, {81}},
    {{0x092F, 0x093C}, {59}},
    {{0x0931}, {106}},
    {{0x0929}, {117}},
    {{0x0924, 0x094D, 0x0924, 0x094D}, {217}},
    {{0x0924, 0x094D, 0x0924}, {217, 107}},
    {{0x0915, 0x094D, 0x0924}, {68, 114}},
    {{0x0926, 0x0943}, {8211}},
    {{0x0915, 0x0943}, {8212}},
    {{0x0939, 0x094D, 0x0928}, {224}},
    {{0x0939, 0x094D, 0x092F}, {225}},
    {{0x0939, 0x0943}, {226}},
    {{0x0939, 0x094D, 0x092E}, {227}},
    {{0x0939, 0x094D, 0x0930}, {186, 122}},
    {{0x0939, 0x094D}, {186}},
    {{0x0926, 0x094D, 0x0926}, {237}},
    {{0x0915, 0x094D, 0x0937, 0x094D}, {123}},
    {{0x0915, 0x094D, 0x0937}, {123, 107}},
    {{0x0924, 0x094D, 0x0930, 0x094D}, {171}},
    {{0x0924, 0x094D, 0x0930}, {61}},
    {{0x091C, 0x094D, 0x091E}, {75}},
    {{0x091B, 0x094D, 0x092F}, {78, 238}},
    {{0x091F, 0x094D, 0x092F}, {86, 238}},
    {{0x0920, 0x094D, 0x092F}, {66, 238}},
    {{0x0921, 0x094D, 0x092F}, {77, 238}},
    {{0x0922, 0x094D, 0x092F}, {60, 238}},
    {{0x0926, 0x094D, 0x092F}, {124}},
    {{0x0926, 0x094D, 0x0935}, {125}},
    {{0x0936, 0x094D, 0x0930}, {74}},
    {{0x091F, 0x094D, 0x0930}, {86, 170}},
    {{0x0921, 0x094D, 0x0930}, {77, 170}},
    {{0x0922, 0x094D, 0x0930}, {60, 170, 170}},
    {{0x091B, 0x094D, 0x0930}, {78, 170}},
    {{0x0915, 0x094D, 0x0930}, {216}},
    {{0x092B, 0x094D, 0x0930}, {221}},
    {{0x0926, 0x094D, 0x0930}, {230}},
    {{0x092A, 0x094D, 0x0930}, {231}},
    {{0x0917, 0x094D, 0x0930}, {120, 122}},
    {{0x0930, 0x0941}, {35}},
    {{0x0930, 0x0942}, {58}},
    {{0x094D, 0x0930}, {122}},
    {{0x0913}, {118, 107, 115}},
    {{0x0914}, {118, 107, 83}},
    {{0x0906}, {118, 107}},
    {{0x0905}, {118}},
    {{0x0908}, {98, 90}},
    {{0x0907}, {98}},
    {{0x0909}, {109}},
    {{0x090A}, {197}},
    {{0x0910}, {44, 115}},
    {{0x090F}, {44}},
    {{0x090B}, {95}},
    {{0x0915, 0x094D}, {68}},
    {{0x0915}, {100}},
    {{0x0915, 0x094D, 0x0915}, {244}},
    {{0x0916, 0x094D}, {91}},
    {{0x0916}, {91, 107}},
    {{0x0917, 0x094D}, {88}},
    {{0x0917}, {120}},
    {{0x0918, 0x094D}, {63}},
    {{0x0918}, {63, 107}},
    {{0x0919}, {179}},
    {{0x091A, 0x0948}, {112, 107, 83}},
    {{0x091A, 0x094D}, {80}},
    {{0x091A}, {112}},
    {{0x091B}, {78}},
    {{0x091C, 0x094D}, {84}},
    {{0x091C}, {116}},
    {{0x091D, 0x094D}, {247}},
    {{0x091D}, {62}},
    {{0x091E}, {165}},
    {{0x091F, 0x094D, 0x091F}, {234}},
    {{0x091F, 0x094D, 0x0920}, {235}},
    {{0x091F}, {86}},
    {{0x0920}, {66}},
    {{0x0921, 0x094D, 0x0921}, {236}},
    {{0x0921, 0x094D, 0x0922}, {239}},
    {{0x0921}, {77}},
    {{0x0922}, {60}},
    {{0x0923, 0x094D}, {46}},
    {{0x0923}, {46, 107}},
    {{0x0924, 0x094D}, {82}},
    {{0x0924}, {114}},
    {{0x0925, 0x094D}, {70}},
    {{0x0925}, {70, 107}},
    {{0x0926, 0x094D, 0x0927}, {41}},
    {{0x0926}, {110}},
    {{0x0927, 0x094D}, {47}},
    {{0x0927}, {47, 107}},
    {{0x0928, 0x094D}, {85}},
    {{0x0928}, {117}},
    {{0x092E, 0x094D, 0x092E, 0x094D}, {69, 101, 126}},
    {{0x092A, 0x094D}, {73}},
    {{0x092A}, {105}},
    {{0x092B, 0x094D}, {182}},
    {{0x092B}, {81}},
    {{0x092C, 0x094D}, {67}},
    {{0x092C}, {99}},
    {{0x092D, 0x094D}, {72}},
    {{0x092D}, {72, 107}},
    {{0x092E, 0x094D}, {69}},
    {{0x092E}, {101}},
    {{0x092F, 0x094D}, {184}},
    {{0x092F}, {59}},
    {{0x0930}, {106}},
    {{0x0932, 0x094D}, {89}},
    {{0x0932}, {121}},
    {{0x0933}, {71}},
    {{0x0935, 0x094D}, {79}},
    {{0x0935}, {111}},
    {{0x0936, 0x094D}, {39}},
    {{0x0936}, {39, 107}},
    {{0x0937, 0x094D}, {34}},
    {{0x0937}, {34, 107}},
    {{0x0938, 0x094D}, {76}},
    {{0x0938}, {108}},
    {{0x0939}, {103}},
    {{0x0911}, {118, 8218}},
    {{0x0949}, {8218}},
    {{0x094B}, {107, 115}},
    {{0x094C}, {107, 83}},
    {{0x093E}, {107}},
    {{0x0940}, {104}},
    {{0x0941}, {113}},
    {{0x0942}, {119}},
    {{0x0943}, {96}},
    {{0x0947}, {115}},
    {{0x0948}, {83}},
    {{0x0902}, {97}},
    {{0x0901}, {161}},
    {{0x0903}, {37}},
    {{0x0945}, {87}},
    {{0x093D}, {183}},
    {{0x094D}, {126}},
};
static_assert(std::size(kKrutidev) == 169);

// The key of a sequence: 16 bits a code point, the first in the lowest bits.
constexpr int64_t KeyOf(const int32_t (&source)[4]) {
    uint64_t key = 0;
    for (int32_t i = 3; i >= 0; --i)
        if (source[i]) key = (key << 16) + uint64_t(source[i]);
    return int64_t(key);
}
static_assert(KeyOf({0x0915, 0x094D, 0x0937}) == 0x0915 + 0x094D * 65536LL + 0x0937 * 65536LL * 65536LL);

// The matra set: the ASCII colon (not the visarga) and the vowel signs.
constexpr int32_t kMatras[] = {58,     0x0901, 0x0902, 0x093E, 0x093F, 0x0940, 0x0941,
                               0x0942, 0x0943, 0x0945, 0x0947, 0x0948, 0x094B, 0x094C};

}  // namespace

// function __vorozera_krutidev_lookup_map_initialize()
KVL_SCRIPT(kvl_Script___vorozera_krutidev_lookup_map_initialize) {
    kvl::Frame f(self, other, result);
    kvl::Value map = (f.Line(2), f.Call(b_ds_map_create));
    for (const KrutidevEntry& e : kKrutidev) {
        kvl::Value codes;
        if (!e.codes[1]) codes = (f.Line(3), f.Array(e.codes[0]));
        else if (!e.codes[2]) codes = (f.Line(3), f.Array(e.codes[0], e.codes[1]));
        else codes = (f.Line(3), f.Array(e.codes[0], e.codes[1], e.codes[2]));
        f.Line(4), f.Call(b_ds_map_set, map, kvl::Int64(KeyOf(e.source)), codes);
    }
    return f.Line(5), f.Return(map);
}

// function __vorozera_krutidev_matra_lookup_map_initialize()
KVL_SCRIPT(kvl_Script___vorozera_krutidev_matra_lookup_map_initialize) {
    kvl::Frame f(self, other, result);
    kvl::Value map = (f.Line(2), f.Call(b_ds_map_create));
    for (int32_t matra : kMatras) f.Line(3), f.Call(b_ds_map_set, map, matra, true);
    return f.Line(4), f.Return(map);
}

// function __vorozera_asset_is_krutidev(asset, asset_type): one of three
// spellings of the tag, exactly as written.
KVL_SCRIPT(kvl_Script___vorozera_asset_is_krutidev) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value tags = (f.Line(2), f.Call(b_asset_get_tags, args[0], args[1]));
    kvl::Value n = (f.Line(3), f.Call(b_array_length, tags));
    for (kvl::Value i = 0; f.Line(3), i < n; ++i) {
        kvl::Value tag = kvl::At(tags, i);
        if (f.Line(4), tag == "vorozera krutidev"_k || tag == "Vorozera krutidev"_k || tag == "Vorozera Krutidev"_k)
            return f.Return(true);
    }
    return f.Line(6), f.Return(false);
}

VOROZERA_BINDER(__vorozera_krutidev_lookup_map_initialize)
VOROZERA_BINDER(__vorozera_krutidev_matra_lookup_map_initialize)
