// Runs the data-file fuzz target over mutated copies of well-formed files,
// for a fixed number of iterations from a fixed seed, so that it runs
// everywhere as an ordinary test (the libFuzzer build needs a compiler that
// has libFuzzer). Mutations aim at what the loader trusts least: counts,
// offsets, string references, chain links and chunk lengths, with the form
// size mostly kept right so the walk goes past the container check.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "fuzz/quiet_stdout.h"
#include "gfx/image_fixtures.h"
#include "runner/code/link_table.h"
#include "runner/core/value.h"
#include "support/words.h"
#include "wadkit.h"

int WadFuzz_OneInput(const uint8_t* data, size_t size);
int WadPass2Fuzz_OneInput(const uint8_t* data, size_t size);

namespace {

WadImage Seed(uint8_t version) {
    CWadWriter w;
    WadHeader h;
    h.version = version;
    h.project = "fuzz";
    h.display = "Fuzz";
    h.rooms = {0, 1};
    w.AddHeader(h);
    WadOptions o;
    o.constants = {{"@@SleepMargin", "3"}, {"k", "v"}};
    w.AddOptions(o);
    WadLanguages l;
    l.entries = {"a", "b"};
    l.languages = {{"English", "en", {"A", std::nullopt}}};
    w.AddLanguages(l);
    w.AddScripts({{false, "kvl_Script_s", 0, false}, {true, "", 0, false}, {false, "t", 1, true}});
    w.AddGlobalScripts({0, 1});
    const uint32_t blob = w.AddBlob(Words({0xC005FFFF, 0xA0000000, 0x4555FFFF, 0xB0000000, 0xD9020000, 0x00000000,
                                          0xD902FFF5, 0x00000000, 0x9C000000}));
    const uint32_t other = w.AddBlob(Words({0x11000000, 0x40020000, 0x1, 0x9C000000}));
    w.AddCode({{"kvl_Script_s", blob, 2, 1, 1, 0}, {"t", version >= 15 ? blob : other}});
    WadVariables vars;
    vars.vars = {{"x", -1, 0, {{blob, 0}, {blob, 8}}}, {"y", -1, 0, {}}, {"z", -5, 0, {}}};
    w.AddVariables(vars);
    w.AddFunctions({{"f", {{blob, 16}, {blob, 24}}}});
    CWadPayload list;
    list.Count(1);
    list.String(w.Str("feature"));
    w.AddChunk("FEAT", list);
    CWadPayload raw;
    raw.Count(2);
    raw.U32(0);
    raw.U32(1);
    w.AddChunk("KVEN", raw);
    WadSprite sprite;
    sprite.name = "spr";
    sprite.bboxRight = 9, sprite.bboxBottom = 2;
    sprite.masks = {std::vector<uint8_t>(6, 0x55)};
    sprite.nineSlice = std::vector<int32_t>{1, 1, 1, 1, 1, 0, 1, 2, 3, 4};
    WadSprite emptySlot;
    emptySlot.empty = true;
    w.AddSprites({emptySlot, sprite}, std::nullopt);
    w.AddChunk("NINE", {});
    WadRoom room;
    room.name = "rm";
    room.creationCode = 1;
    room.views = {WadRoomView{}, std::nullopt};
    WadRoomInstance instance;
    instance.creationCode = 0;
    room.instances = {instance, instance};
    room.creationOrder = {100001};
    WadRoom empty;
    empty.empty = true;
    w.AddRooms({room, empty});
    w.AddStrings();
    return w.Build();
}

// The assets a game draws with: a texture page (an embedded PNG) and its
// page entries, a sprite with frames and a mask on them, a tileset, a font
// sheet with glyphs and kerning, and a room with a layer of every type.
WadImage AssetSeed(uint8_t version) {
    CWadWriter w;
    WadHeader h;
    h.version = version;
    h.project = "fuzz";
    h.display = "Fuzz";
    h.rooms = {0};
    w.AddHeader(h);
    Bytes rgba(16 * 16 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
    WadTexturePage page;
    page.width = page.height = 16;
    page.data = Fixture_PngRgba(16, 16, rgba);
    WadTexturePage external;
    external.width = external.height = 32;
    external.dataLength = 100;
    w.AddTexturePages({page, external});
    WadPageEntry whole{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
    WadPageEntry half{8, 0, 8, 8, 1, 1, 8, 8, 10, 10, 0};
    WadPageEntry outside{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, 1};
    const uint32_t tpag = w.AddPageEntries({whole, half, outside});
    WadSprite sprite;
    sprite.name = "spr";
    sprite.width = sprite.height = 16;
    sprite.bboxRight = sprite.bboxBottom = 15;
    sprite.collisionKind = 0;
    sprite.frames = {0u, 1u, std::nullopt};
    sprite.masks = {Bytes(2 * 16, 0xF0), Bytes(2 * 16, 0x0F)};
    sprite.nineSlice = std::vector<int32_t>{2, 2, 2, 2, 1, 0, 1, 2, 3, 4};
    w.AddSprites({sprite}, tpag);
    WadTileset tiles;
    tiles.name = "tiles";
    tiles.pageEntry = 0;
    tiles.tileWidth = tiles.tileHeight = 8;
    tiles.columns = 2;
    tiles.tileCount = 4;
    tiles.frameCount = 2;
    tiles.frameLength = 100000;
    tiles.frames = {0, 1, 2, 3, 3, 2, 1, 0};
    w.AddTilesets({tiles}, tpag);
    WadFont font;
    font.name = "fnt";
    font.sheet = 0;
    font.lineHeight = 8;
    font.glyphs = {{32, 0, 0, 4, 8, 4, 0, 0, {}}, {65, 4, 0, 6, 8, 6, 0, 0, {{86, -1}}}, {86, 10, 0, 6, 8, 6, 0, 0, {{65, -2}}}};
    w.AddFonts({font}, tpag);
    WadRoom room;
    room.name = "rm";
    room.version = 4;
    WadRoomInstance instance;
    instance.id = 100001;
    room.instances = {instance};
    WadLayer back;
    back.name = "back";
    back.type = 1;
    back.background.sprite = 0;
    back.background.htiled = back.background.vtiled = 1;
    WadLayer inst;
    inst.name = "inst";
    inst.type = 2;
    inst.instances = {100001, 100009};
    WadLayer assets;
    assets.name = "assets";
    assets.type = 3;
    assets.tiles.resize(1);
    assets.sprites.resize(1);
    assets.sprites[0].name = "s";
    assets.texts.resize(1);
    assets.texts[0].text = "AV";
    WadLayer map;
    map.name = "map";
    map.type = 4;
    map.tileset = 0;
    map.tilemapWidth = 3;
    map.tilemapHeight = 2;
    map.packedCells = WadTilemap_Pack({1, 2, 3, 0x10000001, 0x20000002, 0x40000003});
    WadLayer fx;
    fx.name = "fx";
    fx.type = 6;
    fx.effectType = "fx_tint";
    fx.params = {{0, "a", "1.5"}, {1, "c", "#80FF0000"}};
    room.layers = {back, inst, assets, map, fx};
    w.AddRooms({room});
    w.AddStrings();
    return w.Build();
}

class CMutator {
public:
    explicit CMutator(uint32_t seed) : m_rng(seed) {}

    std::vector<uint8_t> Mutate(const WadImage& seed) {
        std::vector<uint8_t> b = seed.bytes;
        const int rounds = 1 + Pick(3);
        for (int r = 0; r < rounds; ++r) {
            switch (Pick(6)) {
                case 0:  // a field the writer put an offset, count or string in
                    if (!seed.fields.empty()) Put32(b, seed.fields[Pick(seed.fields.size())].at, Value(b, Get32(b, 0)));
                    break;
                case 1: {  // a chunk length
                    const WadChunkInfo& c = seed.chunks[Pick(seed.chunks.size())];
                    Put32(b, c.header + 4, Value(b, c.length));
                    break;
                }
                case 2:  // a chain link or first occurrence
                    if (!seed.chains.empty()) {
                        const WadChainInfo& c = seed.chains[Pick(seed.chains.size())];
                        if (!c.occurrences.empty() && Pick(2))
                            Put32(b, c.occurrences[Pick(c.occurrences.size())] + c.wordOffset, Value(b, 8));
                        else
                            Put32(b, Pick(2) ? c.firstAt : c.countAt, Value(b, Get32(b, c.firstAt)));
                    }
                    break;
                case 3:  // any aligned word
                    Put32(b, 8 + 4 * Pick((b.size() - 8) / 4), Value(b, 0));
                    break;
                case 4:  // bytes
                    for (int i = 0, n = 1 + Pick(4); i < n; ++i) b[Pick(b.size())] ^= static_cast<uint8_t>(1 + Pick(255));
                    break;
                case 5:  // length
                    if (Pick(2)) b.resize(8 + Pick(b.size() - 8));
                    else b.insert(b.begin() + static_cast<long>(8 + Pick(b.size() - 8)), 1 + Pick(8), uint8_t(Pick(256)));
                    break;
            }
            if (b.size() < 12) b.resize(12);
        }
        if (Pick(4)) Put32(b, 4, static_cast<uint32_t>(b.size() - 8));
        return b;
    }

private:
    size_t Pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(m_rng) : 0; }

    uint32_t Value(const std::vector<uint8_t>& b, uint32_t near) {
        const uint32_t size = static_cast<uint32_t>(b.size());
        switch (Pick(12)) {
            case 0: return 0;
            case 1: return 1;
            case 2: return 0xFFFFFFFFu;
            case 3: return 0x7FFFFFFFu;
            case 4: return 0x80000000u;
            case 5: return 0x40000000u;
            case 6: return size;
            case 7: return size - 1 - static_cast<uint32_t>(Pick(8));
            case 8: return near + static_cast<uint32_t>(Pick(17)) - 8;
            case 9: return static_cast<uint32_t>(Pick(size));
            case 10: return 0xFFFFFFFFu - static_cast<uint32_t>(Pick(size));
            default: return static_cast<uint32_t>(m_rng());
        }
    }

    std::mt19937 m_rng;
};

// A small program table, so that half the runs bind compiled code.
RValue* Script(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) { return result; }
CodeLinkVarRef g_ref{"kvl_Script_s", 100000};
CodeLinkEntry g_entries[] = {{"kvl_Script_s", reinterpret_cast<void*>(&Script), &g_ref},
                             {"t", reinterpret_cast<void*>(&Script), nullptr}};
CodeLinkVarRef g_vars[] = {{"x", -1}, {"late", -1}};
CodeLinkVarRef* g_varPtrs[] = {&g_vars[0], &g_vars[1], nullptr};
CodeLinkBuiltinRef g_builtin{"f", 0};
CodeLinkBuiltinRef* g_builtinPtrs[] = {&g_builtin, nullptr};
const CodeLinkTable g_table = {nullptr, 0, 1, 1, 2, g_varPtrs, g_builtinPtrs, g_entries, nullptr};

TEST(WadFuzz, MutatedFilesNeverBreakTheLoader) {
    constexpr int kIterations = 25000;
    const WadImage seeds[] = {Seed(14), Seed(17), AssetSeed(17)};
    CMutator mutator(20240607);
    CQuietStdout quiet;
    for (const WadImage& s : seeds) WadFuzz_OneInput(s.bytes.data(), s.bytes.size());
    for (int i = 0; i < kIterations; ++i) {
        const std::vector<uint8_t> b = mutator.Mutate(seeds[i % 3]);
        CodeLink_SetProgramTable(i & 2 ? &g_table : nullptr);
        WadFuzz_OneInput(b.data(), b.size());
    }
    CodeLink_SetProgramTable(nullptr);
}

// The second pass as the program runs it: its failures throw and must come
// back as a failed load, with nothing left behind.
TEST(WadFuzz, SecondPassFailuresWithErrorsThrowingAreFailedLoads) {
    constexpr int kIterations = 8000;
    const WadImage seeds[] = {Seed(14), Seed(17), AssetSeed(17)};
    CMutator mutator(20261214);
    CQuietStdout quiet;
    int32_t loaded = 0;
    for (const WadImage& s : seeds) loaded += WadPass2Fuzz_OneInput(s.bytes.data(), s.bytes.size());
    EXPECT_EQ(loaded, 3) << "the seeds load";
    for (int i = 0; i < kIterations; ++i) {
        const std::vector<uint8_t> b = mutator.Mutate(seeds[i % 3]);
        CodeLink_SetProgramTable(i & 2 ? &g_table : nullptr);
        WadPass2Fuzz_OneInput(b.data(), b.size());
    }
    CodeLink_SetProgramTable(nullptr);
}

// The files of corpus/wad: the seeds of the libFuzzer runs (the files above,
// written out) and what they found.
TEST(WadFuzz, SeedsAndFoundInputsNeverBreakTheLoader) {
    CQuietStdout quiet;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR "/wad")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        WadFuzz_OneInput(bytes.data(), bytes.size());
        WadPass2Fuzz_OneInput(bytes.data(), bytes.size());
    }
}

}  // namespace
