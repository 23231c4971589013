// Layout stage 2, the markup parser: the element's text (after its
// preprocessor) becomes glyph rows and control rows in the generator state's
// grids. The text is decoded natively from its bytes and rows are written
// straight into the grids' cells (a parser calling a builtin per character
// is many times slower); tags go through the built-in commands, then the
// registries in a fixed order, and call out to script code only where a
// script decides (macros, colour names, assets, events, errors).
//
// Grids grow on demand: no row is ever dropped for want of a column. Macro
// expansion is bounded (kMaxMacroDepth nested expansions), and a tag that
// lacks the parameter it needs ends the game with the library's message
// rather than a raw array error.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"
#include "runner/core/variables.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"

using namespace vorozera;

namespace {


// How deep macros may expand into macros before the parse stops: a macro
// whose text names itself would otherwise never end.
constexpr int32_t kMaxMacroDepth = 64;

// The built-in commands by tag name.
const std::unordered_map<std::string_view, int32_t>& Commands() {
    static const std::unordered_map<std::string_view, int32_t> map = {
        {"", 0},
        {"/", 0},
        {"/font", 1},
        {"/f", 1},
        {"/colour", 2},
        {"/color", 2},
        {"/c", 2},
        {"/alpha", 3},
        {"/a", 3},
        {"/scale", 4},
        {"/s", 4},
        {"/page", 6},
        {"scale", 7},
        {"scaleStack", 8},
        {"alpha", 10},
        {"fa_left", 11},
        {"fa_center", 12},
        {"fa_centre", 12},
        {"fa_right", 13},
        {"fa_top", 14},
        {"fa_middle", 15},
        {"fa_bottom", 16},
        {"pin_left", 17},
        {"pin_center", 18},
        {"pin_centre", 18},
        {"pin_right", 19},
        {"fa_justify", 20},
        {"nbsp", 21},
        {"&nbsp", 21},
        {"nbsp;", 21},
        {"&nbsp;", 21},
        {"cycle", 22},
        {"/cycle", 23},
        {"r", 24},
        {"/b", 24},
        {"/i", 24},
        {"/bi", 24},
        {"b", 25},
        {"i", 26},
        {"bi", 27},
        {"surface", 28},
        {"region", 29},
        {"/region", 30},
        {"zwsp", 31},
        {"typistSound", 32},
        {"typistSoundPerChar", 33},
        {"r2l", 34},
        {"l2r", 35},
        {"indent", 36},
        {"/indent", 37},
        {"offset", 38},
        {"offsetPop", 39},
    };
    return map;
}

// A real as a map key or a cell.
RValue Real(double v) {
    RValue r;
    r.real = v;
    r.flags = 0;
    r.kind = KIND_REAL;
    return r;
}
RValue Int64Bits(int64_t v) {
    RValue r;
    r.i64 = v;
    r.flags = 0;
    r.kind = KIND_INT64;
    return r;
}
RValue Int32Bits(int32_t v) {
    RValue r;
    r.i64 = 0;
    r.i32 = v;
    r.flags = 0;
    r.kind = KIND_INT32;
    return r;
}
RValue UndefinedBits() {
    RValue r;
    r.i64 = 0;
    r.flags = 0;
    r.kind = KIND_UNDEFINED;
    return r;
}
RValue Text(std::string_view s) {
    RValue r;
    r.i64 = 0;
    r.flags = 0;
    r.kind = KIND_UNDEFINED;
    RValue_SetStringCopy(&r, std::string(s).c_str());
    return r;
}

// A string key the parser owns for one lookup.
struct TextKey {
    explicit TextKey(const kvl::Value& v) : bits(Text(v.Text() ? v.Text() : "")) {}
    explicit TextKey(const char* text) : bits(Text(text)) {}
    ~TextKey() { RValue_Release(&bits); }
    TextKey(const TextKey&) = delete;
    TextKey& operator=(const TextKey&) = delete;
    RValue bits;
};

// Undefined, never set, or a null pointer: what a missing function reads as.
bool Absent(const kvl::Value& v) {
    const uint32_t kind = v.Kind();
    return kind == KIND_UNDEFINED || kind == KIND_UNSET || (kind == KIND_PTR && v.AsInt64() == 0);
}

CDS_Map* MapOf(const kvl::Value& id) { return Absent(id) ? nullptr : DsMap_Get(id.AsInt()); }
// A map's value for a key, or null.
const RValue* Lookup(CDS_Map* map, const RValue& key) {
    if (!map) return nullptr;
    DsMapEntry* e = map->Find(&key);
    return e ? &e->value : nullptr;
}

class Parser {
public:
    Parser(const kvl::Frame& f, ZZObjectBase* model) : f_(f), model_(model) {}
    void Run();

private:
    // ---- set-up, the text and the loop
    void ReadElement();
    void Preprocess();
    void BidiPrePass();
    int64_t Decode(size_t& at) const;
    void Loop();
    void EndOfText();

    // ---- rows
    RValue* Cell(CDS_Grid* grid, int32_t gridId, int32_t x, int32_t y);
    CDS_Grid* Grid(int32_t id) const { return DsGrid_Find(id); }
    void Grow(int32_t gridId, int32_t x);
    void SetGlyph(int32_t entry, const RValue& v);
    // The glyph grid with a column for the row being written (widened if
    // need be), or null; and one entry of that column stored.
    CDS_Grid* RowGrid();
    void SetGlyphIn(CDS_Grid* g, int32_t entry, const RValue& v);
    void SetGlyphReal(int32_t entry, double v) { SetGlyph(entry, Real(v)); }
    void Control(int32_t type, const kvl::Value& value);
    void GlyphStep(int64_t c);
    void WhiteRow(int64_t code, int64_t bidi, double width, double advance);
    void Advance(int64_t code);
    void ScaleStep();
    void UnwindOffsets();
    void ApplyOffset(int32_t from, int32_t to, double dx, double dy);

    // ---- the font in force (the one place that reads font records)
    void FontStep();

    // ---- shaping: Arabic forms and ligatures, Thai marks, script flags
    void CharacterStep(int64_t c);
    void ArabicStep(int64_t c);
    void ThaiStep(int64_t c);
    void Flag(bool& seen, const CodeLinkVarRef& field);
    int64_t Peek(size_t at) const { return Decode(at); }

    // ---- tags
    void Tag();
    void Command(int32_t command);
    void Chain();
    void PendingAlignments();
    kvl::Value Parameters() const;
    double RealOf(size_t k) const;
    void Event(const kvl::Value& name, const kvl::Value& data);
    void ImageRow(int64_t code, double width, double height, const kvl::Value& texture, bool sprite,
                  const kvl::Value& spriteId, double index, double speed);
    void Macro(const kvl::Value& fn);
    void Colour(int64_t c) {
        colour_ = (colour_ & 0xFF000000) | (c & 0xFFFFFF);
        Control(CONTROL_COLOUR, kvl::Int64(colour_));
    }
    [[noreturn]] void Fail(const kvl::Value& message);

    const kvl::Frame& f_;
    ZZObjectBase* model_;
    kvl::Value system_, gen_, element_;
    int32_t glyphGrid_ = -1, controlGrid_ = -1;
    CDS_Map* effects_ = nullptr;
    CDS_Map* effectsSlash_ = nullptr;
    CDS_Map* events_ = nullptr;
    CDS_Map* macros_ = nullptr;
    CDS_Map* fonts_ = nullptr;
    CDS_Map* sounds_ = nullptr;
    CDS_Map* bidi_ = nullptr;
    // The shaping tables: Arabic forms by position and joining, Thai classes.
    CDS_Map* arabicIsolated_ = nullptr;
    CDS_Map* arabicInitial_ = nullptr;
    CDS_Map* arabicMedial_ = nullptr;
    CDS_Map* arabicFinal_ = nullptr;
    CDS_Map* arabicJoinPrev_ = nullptr;
    CDS_Map* arabicJoinNext_ = nullptr;
    CDS_Map* thaiBase_ = nullptr;
    CDS_Map* thaiAscender_ = nullptr;
    CDS_Map* thaiDescender_ = nullptr;
    CDS_Map* thaiTop_ = nullptr;
    CDS_Map* thaiLower_ = nullptr;
    CDS_Map* thaiUpper_ = nullptr;
    kvl::Value colours_;
    bool useHandleParse_ = false;

    // The element's settings.
    kvl::Value startFont_;
    int64_t startColour_ = 0;
    int32_t startHalign_ = 0;
    kvl::Value startValign_;
    bool ignoreTags_ = false;
    double preScale_ = 1;

    // The text: its bytes, then nine zero bytes; `end_` is where the text
    // ends. Reads never go past it.
    std::string text_;
    size_t end_ = 0;
    size_t at_ = 0;
    // Macro outputs being read: how many bytes followed each one's output.
    std::vector<size_t> macroTails_;

    // Row state.
    int32_t glyphCount_ = 0, controlCount_ = 0;
    int64_t previous_ = 0, beforePrevious_ = 0;
    bool bracketEscape_ = false;
    // Whether the last Arabic letter joins the one after it; white space, a
    // line break and any character outside the Arabic block end the joining.
    bool joinsNext_ = false;
    // The script flags already raised on the model.
    bool arabic_ = false, thai_ = false, hebrew_ = false, devanagari_ = false;

    // Formatting state.
    kvl::Value fontName_;
    int32_t fontGridId_ = -1;
    CDS_Map* fontGlyphs_ = nullptr;
    CDS_Map* fontKerning_ = nullptr;
    kvl::Value halignOffsets_, valignOffsets_;
    double halignOffset_ = 0, valignOffset_ = 0;
    double spaceAdvance_ = 0, spaceHeight_ = 0;
    int64_t colour_ = 0;
    int64_t effects_bits_ = 0;
    int32_t halign_ = 0;
    double scale_ = 1;
    int32_t scaleStart_ = 0;
    std::vector<double> offsets_;
    int32_t pendingHalign_ = -1, pendingValign_ = -1;

    // Recent characters of the font in force and their columns; emptied
    // whenever the font changes or script code ran (a macro may change a
    // font's map).
    struct GlyphCacheEntry {
        int64_t code = -1;
        int32_t column = 0;
    };
    static constexpr size_t kGlyphCacheSize = 256;
    std::array<GlyphCacheEntry, kGlyphCacheSize> glyphCache_{};
    void ClearGlyphCache() { glyphCache_.fill(GlyphCacheEntry{}); }

    // The tag being handled: its parts as written (copies: a macro replaces
    // the text they were cut from).
    std::vector<std::string> parts_;
};

[[noreturn]] void Parser::Fail(const kvl::Value& message) {
    f_.Call(kvl_Script___vorozera_error, message);
    // The error raises; should a handler let it return, the parse still stops.
    kvl::Throw(message);
}

// ---- set-up ------------------------------------------------------------------------------------------

void Parser::ReadElement() {
    system_ = f_.Call(kvl_Script___vorozera_initialize);
    ZZObjectBase* system = system_.AsObject();
    gen_ = kvl::Field(system, v___generator_state);
    ZZObjectBase* gen = gen_.AsObject();
    element_ = kvl::Field(gen, v___element);
    ZZObjectBase* element = element_.AsObject();
    glyphGrid_ = kvl::Value(kvl::Field(gen, v___glyph_grid)).AsInt();
    controlGrid_ = kvl::Value(kvl::Field(gen, v___control_grid)).AsInt();
    useHandleParse_ = kvl::Value(kvl::Field(system, v___useHandleParse)).AsBool();
    effects_ = MapOf(kvl::Field(system, v___effects_map));
    effectsSlash_ = MapOf(kvl::Field(system, v___effects_slash_map));
    events_ = MapOf(kvl::Field(system, v___typewriter_events_map));
    macros_ = MapOf(kvl::Field(system, v___macros_map));
    fonts_ = MapOf(kvl::Field(system, v___font_data_map));
    sounds_ = MapOf(kvl::Field(system, v___external_sound_map));
    kvl::Value glyphData = kvl::Field(system, v___glyph_data);
    ZZObjectBase* tables = glyphData.AsObject();
    bidi_ = MapOf(kvl::Field(tables, v___bidi_map));
    arabicIsolated_ = MapOf(kvl::Field(tables, v___arabic_isolated_map));
    arabicInitial_ = MapOf(kvl::Field(tables, v___arabic_initial_map));
    arabicMedial_ = MapOf(kvl::Field(tables, v___arabic_medial_map));
    arabicFinal_ = MapOf(kvl::Field(tables, v___arabic_final_map));
    arabicJoinPrev_ = MapOf(kvl::Field(tables, v___arabic_join_prev_map));
    arabicJoinNext_ = MapOf(kvl::Field(tables, v___arabic_join_next_map));
    thaiBase_ = MapOf(kvl::Field(tables, v___thai_base_map));
    thaiAscender_ = MapOf(kvl::Field(tables, v___thai_base_ascender_map));
    thaiDescender_ = MapOf(kvl::Field(tables, v___thai_base_descender_map));
    thaiTop_ = MapOf(kvl::Field(tables, v___thai_top_map));
    thaiLower_ = MapOf(kvl::Field(tables, v___thai_lower_map));
    thaiUpper_ = MapOf(kvl::Field(tables, v___thai_upper_map));
    colours_ = f_.Call(kvl_Script___vorozera_config_colours);

    startFont_ = kvl::Field(element, v___starting_font);
    if (Absent(startFont_))
        Fail(
            "The default font has not been set\nCheck that you've added fonts to Vorozera "
            "(vorozera_font_add() / vorozera_font_add_from_sprite() etc.)"_k);
    startColour_ = kvl::Value(kvl::Field(element, v___starting_colour)).AsInt64();
    startHalign_ = kvl::Value(kvl::Field(element, v___starting_halign)).AsInt();
    startValign_ = kvl::Field(element, v___starting_valign);
    ignoreTags_ = kvl::Value(kvl::Field(element, v___ignore_command_tags)).AsBool();
    preScale_ = kvl::Value(kvl::Field(element, v___pre_scale)).AsReal();
}

void Parser::Preprocess() {
    ZZObjectBase* element = element_.AsObject();
    kvl::Value text = kvl::Field(element, v___text);
    kvl::Value fn = kvl::Field(element, v___preprocessorFunc);
    if (Absent(fn)) fn = kvl::Field(system_.AsObject(), v___defaultPreprocessorFunc);
    kvl::Value out = f_.CallMethod(fn, text);
    if (!Absent(out)) text = out;
    kvl::Value s = f_.Call(b_string, text);
    text_.assign(s.Text() ? s.Text() : "");
    end_ = text_.size();
    text_.append(9, '\0');
}

// Decodes the character at `at` and moves past it. A lead byte counts the
// bytes that follow as its continuation whatever they are, but never those
// past the end of the text: missing ones count as 0.
int64_t Parser::Decode(size_t& at) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text_.data());
    const int64_t b = p[at];
    if (b == 0) return 0;
    ++at;
    int32_t extra;
    int64_t code;
    if ((b >> 5) == 6) extra = 1, code = b & 0x1F;
    else if ((b >> 4) == 14) extra = 2, code = b & 0x0F;
    else if ((b >> 3) == 30) extra = 3, code = b & 0x07;
    else return b;
    for (int32_t k = 0; k < extra; ++k) {
        int64_t next = 0;
        if (at < end_) next = p[at++];
        code = (code << 6) | (next & 0x3F);
    }
    return code;
}

void Parser::BidiPrePass() {
    const kvl::Value hint = kvl::Field(gen_.AsObject(), v___overall_bidi);
    if (!Absent(hint) && hint.Kind() != KIND_STRING && (hint.AsReal() == kBidiLtr || hint.AsReal() == kBidiRtl)) return;
    int64_t decided = kBidiLtr;
    bool inTag = false, escape = false;
    for (size_t at = 0; at < end_;) {
        const int64_t c = Decode(at);
        if (c == 0) break;
        if (inTag) {
            if (c == ']') inTag = false;
            continue;
        }
        if (c == '[' && !ignoreTags_) {
            size_t peek = at;
            if (Decode(peek) == '[') {
                escape = true;
            } else if (!escape) {
                inTag = true;
                continue;
            } else {
                escape = false;
            }
        }
        const RValue* cls = Lookup(bidi_, Real(double(c)));
        const int64_t bidi = cls ? RValue_ToInt64(cls) : kBidiLtr;
        if (bidi == kBidiLtr) {
            decided = kBidiLtr;
            break;
        }
        if (bidi >= kBidiRtl) {
            decided = kBidiRtl;
            break;
        }
    }
    kvl::Field(gen_.AsObject(), v___overall_bidi) = kvl::Int64(decided);
}

void Parser::Run() {
    ReadElement();
    fontName_ = startFont_;
    Preprocess();
    BidiPrePass();

    // Wide enough for one column a character; rows past that grow the grid.
    int64_t characters = 0;
    for (size_t i = 0; i < end_; ++i) characters += (uint8_t(text_[i]) & 0xC0) != 0x80;
    const int32_t n = int32_t(characters + 2);
    for (const CodeLinkVarRef* ref : {&v___glyph_grid, &v___word_grid, &v___vbuff_pos_grid}) {
        kvl::Value id = kvl::Field(gen_.AsObject(), *ref);
        CDS_Grid* g = Grid(id.AsInt());
        if (g && g->width < n) f_.Call(b_ds_grid_resize, id, n, kGlyphEntries);
    }

    colour_ = startColour_ | 0xFF000000;
    halign_ = startHalign_;
    scale_ = preScale_;
    Control(CONTROL_HALIGN, kvl::Int64(halign_));
    Control(CONTROL_COLOUR, kvl::Int64(colour_));
    FontStep();
    Loop();
    EndOfText();
}

void Parser::Loop() {
    for (;;) {
        // Leaving the output of a macro.
        while (!macroTails_.empty() && end_ - at_ <= macroTails_.back()) macroTails_.pop_back();
        const int64_t c = Decode(at_);
        if (c == 0) return;
        if (c == '[' && !ignoreTags_) {
            size_t peek = at_;
            if (!bracketEscape_ && Decode(peek) == '[') {
                // A plain '[' (below); the next one is dropped.
            } else if (bracketEscape_) {
                bracketEscape_ = false;
                continue;
            } else {
                // A tag: up to its closing bracket at depth 0; commas at
                // depth 1 split it. Unfinished at the end of the text: dropped.
                int32_t depth = 1;
                parts_.clear();
                size_t partStart = at_;
                while (true) {
                    const int64_t t = Decode(at_);
                    if (t == 0) return;
                    if (t == ']') {
                        if (--depth == 0) break;
                    } else if (t == ',' && depth == 1) {
                        parts_.emplace_back(text_.data() + partStart, at_ - 1 - partStart);
                        partStart = at_;
                    } else if (t == '[') {
                        ++depth;
                    }
                }
                parts_.emplace_back(text_.data() + partStart, at_ - 1 - partStart);
                Tag();
                continue;
            }
        }
        switch (c) {
            case 10: WhiteRow(10, kBidiLineBreak, 0, 0); break;
            case 9: WhiteRow(9, kBidiWhitespace, 4 * spaceAdvance_, 4 * spaceAdvance_); break;
            case 32: WhiteRow(32, kBidiWhitespace, spaceAdvance_, spaceAdvance_); break;
            case 160: WhiteRow(160, kBidiNeutral, spaceAdvance_, spaceAdvance_); break;
            case 8203: WhiteRow(8203, kBidiWhitespace, 0, 0); break;
            default:
                if (c > 32) {
                    CharacterStep(c);
                    if (c == '[') bracketEscape_ = true;
                }
                break;  // other control characters leave no row
        }
    }
}

void Parser::EndOfText() {
    ScaleStep();
    if (glyphCount_ > 0) UnwindOffsets();
    if (kvl::Value(kvl::Field(model_, v___has_arabic)).AsBool() ||
        kvl::Value(kvl::Field(model_, v___has_hebrew)).AsBool())
        kvl::Field(model_, v___has_r2l) = true;
    if (Absent(kvl::Field(model_, v___valign))) kvl::Field(model_, v___valign) = startValign_;
    const int64_t bidi = kvl::Value(kvl::Field(gen_.AsObject(), v___overall_bidi)).AsInt64();
    SetGlyphReal(GLYPH_CODE_POINT, 0);
    SetGlyph(GLYPH_BIDI, Int64Bits(bidi));
    for (int32_t e = GLYPH_X_OFFSET; e <= GLYPH_LEFT_OFFSET; ++e) SetGlyphReal(e, 0);
    SetGlyphReal(GLYPH_CONTROL_COUNT, controlCount_);
    kvl::Field(gen_.AsObject(), v___glyph_count) = glyphCount_ + 1;
    kvl::Field(gen_.AsObject(), v___control_count) = controlCount_;
}

// ---- rows --------------------------------------------------------------------------------------------

// The grid widens (doubling) when a row lands past its last column.
void Parser::Grow(int32_t gridId, int32_t x) {
    CDS_Grid* g = Grid(gridId);
    if (!g || x < g->width) return;
    const int32_t width = std::max(x + 1, g->width * 2);
    f_.Call(b_ds_grid_resize, gridId, width, g->height);
}

RValue* Parser::Cell(CDS_Grid* grid, int32_t gridId, int32_t x, int32_t y) {
    if (!grid || x >= grid->width) {
        Grow(gridId, x);
        grid = Grid(gridId);
    }
    return grid ? grid->Cell(x, y) : nullptr;
}

CDS_Grid* Parser::RowGrid() {
    CDS_Grid* g = Grid(glyphGrid_);
    if (!g || glyphCount_ >= g->width) {
        Grow(glyphGrid_, glyphCount_);
        g = Grid(glyphGrid_);
    }
    return g && glyphCount_ < g->width ? g : nullptr;
}

void Parser::SetGlyph(int32_t entry, const RValue& v) {
    if (CDS_Grid* g = RowGrid()) SetGlyphIn(g, entry, v);
}

// Inline: a white row stores ten entries, most of them a real over a real.
inline void Parser::SetGlyphIn(CDS_Grid* g, int32_t entry, const RValue& v) {
    if (entry >= g->height) return;
    RValue* cell = g->cells + int64_t(entry) * g->width + glyphCount_;
    if ((cell->kind | cell->flags | v.kind | v.flags) == 0) [[likely]] {
        *cell = v;  // a real over a real
        return;
    }
    RValue_Assign(cell, &v);
    g->NoteCell(cell);
}

void Parser::Control(int32_t type, const kvl::Value& value) {
    CDS_Grid* g = Grid(controlGrid_);
    if (RValue* cell = Cell(g, controlGrid_, controlCount_, 0)) {
        RValue t = Real(type);
        RValue_Assign(cell, &t);
    }
    g = Grid(controlGrid_);
    if (g && g->Cell(controlCount_, 1)) kvl::Grid(controlGrid_, controlCount_, int32_t(1)) = value;
    ++controlCount_;
}

void Parser::Advance(int64_t code) {
    ++glyphCount_;
    beforePrevious_ = previous_;
    previous_ = code;
}

void Parser::WhiteRow(int64_t code, int64_t bidi, double width, double advance) {
    joinsNext_ = false;
    // The row's cells are only stored to: the grid is found (and widened) once.
    if (CDS_Grid* g = RowGrid()) {
        SetGlyphIn(g, GLYPH_CODE_POINT, Real(double(code)));
        SetGlyphIn(g, GLYPH_BIDI, Int64Bits(bidi));
        SetGlyphIn(g, GLYPH_X_OFFSET, Real(0));
        SetGlyphIn(g, GLYPH_Y_OFFSET, Real(0));
        SetGlyphIn(g, GLYPH_WIDTH, Real(width));
        SetGlyphIn(g, GLYPH_HEIGHT, Real(spaceHeight_));
        SetGlyphIn(g, GLYPH_FONT_HEIGHT, Real(spaceHeight_));
        SetGlyphIn(g, GLYPH_ADVANCE, Real(advance));
        SetGlyphIn(g, GLYPH_LEFT_OFFSET, Real(0));
        SetGlyphIn(g, GLYPH_CONTROL_COUNT, Real(controlCount_));
    }
    Advance(code);
}

void Parser::GlyphStep(int64_t c) {
    // The font's column: a small cache of this font's recent characters
    // first (the text's characters repeat), then the font's map.
    GlyphCacheEntry& cached = glyphCache_[size_t(c) & (kGlyphCacheSize - 1)];
    int32_t column;
    if (cached.code == c) {
        column = cached.column;
    } else if (const RValue* index = Lookup(fontGlyphs_, Real(std::floor(double(c))))) {
        column = RValue_ToInt32(index);
        cached = {c, column};
    } else {
        kvl::Value ch = f_.Call(b_chr, double(c));
        f_.Call(kvl_Script___vorozera_trace, "Couldn't find glyph data for character code "_k,
                kvl::String(std::to_string(c).c_str()), " ("_k, ch, ") in font \""_k, fontName_, "\""_k);
        const RValue* fallback = Lookup(fontGlyphs_, Real(63));
        if (!fallback) {
            f_.Call(kvl_Script___vorozera_trace,
                    "Couldn't find \"missing character\" glyph data, character code 63 (?) in font \""_k, fontName_,
                    "\""_k);
            return;
        }
        column = RValue_ToInt32(fallback);
    }
    // Rows 1 to 16 of the font's column: entries 0 to 15.
    Grow(glyphGrid_, glyphCount_);
    CDS_Grid* g = Grid(glyphGrid_);
    CDS_Grid* font = Grid(fontGridId_);
    if (!g) return;
    if (font && column >= 0 && column < font->width && font->height >= kGlyphRows && glyphCount_ < g->width &&
        g->height >= kGlyphEntries) {
        // Down one column of each grid: a row apart. The strides are taken
        // once (a store to a cell could otherwise be the grid's width).
        const int64_t fromStride = font->width, toStride = g->width;
        const RValue* from = font->cells + fromStride * kGlyphCodePoint + column;
        RValue* to = g->cells + glyphCount_;
        bool plain = true;
        static_assert(offsetof(RValue, kind) == offsetof(RValue, flags) + sizeof(uint32_t));
        for (int32_t y = 0; y < 16; ++y, from += fromStride, to += toStride) {
            // A real over a real (most entries): the bits alone, the two
            // cells' flags and kinds tested as one word each.
            uint64_t toTag, fromTag;
            std::memcpy(&toTag, &to->flags, sizeof toTag);
            std::memcpy(&fromTag, &from->flags, sizeof fromTag);
            if ((toTag | fromTag) == 0) {
                *to = *from;
                continue;
            }
            // The font's name over the same name left by the last build: the
            // cell already holds that string (an assignment would only count
            // it up and down again).
            if (to->kind == KIND_STRING && from->kind == KIND_STRING && to->str == from->str &&
                to->flags == from->flags) {
                plain = false;
                continue;
            }
            RValue_Assign(to, from);
            plain = plain && DsGrid_IsPlainReal(to);
        }
        if (!plain) g->EndPlainReals();
    }
    if (RValue* count = g->Cell(glyphCount_, GLYPH_CONTROL_COUNT)) {
        const RValue v = Real(controlCount_);
        if (DsGrid_IsPlainReal(count)) *count = v;  // a real over a real
        else RValue_Assign(count, &v);
    }
    if (glyphCount_ > 0 && fontKerning_ && fontKerning_->count > 0) {
        const int64_t key = ((c & 0xFFFF) << 16) | (previous_ & 0xFFFF);
        if (const RValue* kern = Lookup(fontKerning_, Real(double(key)))) {
            RValue* prev = g->Cell(glyphCount_ - 1, GLYPH_ADVANCE);
            const RValue sum = Real(RValue_AsReal(prev) + RValue_AsReal(kern));
            RValue_Assign(prev, &sum);
        }
    }
    if (RValue* x = halignOffset_ != 0 ? g->Cell(glyphCount_, GLYPH_X_OFFSET) : nullptr) {
        const RValue v = Real(RValue_AsReal(x) + halignOffset_);
        RValue_Assign(x, &v);
    }
    if (RValue* y = valignOffset_ != 0 ? g->Cell(glyphCount_, GLYPH_Y_OFFSET) : nullptr) {
        const RValue v = Real(RValue_AsReal(y) + valignOffset_);
        RValue_Assign(y, &v);
    }
    Advance(c);
}

void Parser::ScaleStep() {
    if (scale_ != 1) {
        Grow(glyphGrid_, glyphCount_);
        CDS_Grid* g = Grid(glyphGrid_);
        for (int32_t y = GLYPH_X_OFFSET; y <= GLYPH_SCALE; ++y)
            for (int32_t x = scaleStart_; x <= glyphCount_; ++x) {
                RValue* cell = g->Cell(x, y);
                if (cell && RValue_GetKind(cell) != KIND_STRING) {
                    RValue v = Real(RValue_AsReal(cell) * scale_);
                    RValue_Assign(cell, &v);
                    g->NoteCell(cell);
                }
            }
    }
    scaleStart_ = glyphCount_;
}

void Parser::ApplyOffset(int32_t from, int32_t to, double dx, double dy) {
    if (from > to) std::swap(from, to);
    CDS_Grid* g = Grid(glyphGrid_);
    if (!g) return;
    from = std::max(from, 0);
    to = std::min(to, g->width - 1);
    for (int32_t x = from; x <= to; ++x)
        for (auto [y, d] : {std::pair{GLYPH_X_OFFSET, dx}, std::pair{GLYPH_Y_OFFSET, dy}}) {
            RValue* cell = g->Cell(x, y);
            RValue v = Real(RValue_AsReal(cell) + d);
            RValue_Assign(cell, &v);
        }
}

void Parser::UnwindOffsets() {
    while (offsets_.size() >= 3) {
        const double dy = offsets_.back();
        offsets_.pop_back();
        const double dx = offsets_.back();
        offsets_.pop_back();
        const int32_t start = int32_t(offsets_.back());
        offsets_.pop_back();
        ApplyOffset(start, glyphCount_ - 1, dx, dy);
    }
}

// ---- the font in force -------------------------------------------------------------------------------

void Parser::FontStep() {
    // A name the font data map lacks ends the game there.
    kvl::Value font = f_.Call(kvl_Script___vorozera_get_font_data, fontName_);
    ZZObjectBase* r = font.AsObject();
    if (kvl::Value(kvl::Field(r, v___is_krutidev)).AsBool()) kvl::Field(model_, v___has_devanagari) = true;
    fontGridId_ = kvl::Value(kvl::Field(r, v___glyph_data_grid)).AsInt();
    fontGlyphs_ = MapOf(kvl::Field(r, v___glyphs_map));
    ClearGlyphCache();
    fontKerning_ = MapOf(kvl::Field(r, v___kerning_map));
    halignOffsets_ = kvl::Field(r, v___halign_offset_array);
    valignOffsets_ = kvl::Field(r, v___valign_offset_array);
    halignOffset_ = kvl::At(halignOffsets_, halign_).AsReal();
    kvl::Value v = kvl::Field(model_, v___valign);
    if (Absent(v)) v = startValign_;
    valignOffset_ = kvl::At(valignOffsets_, v).AsReal();
    const RValue* space = Lookup(fontGlyphs_, Real(32));
    if (!space) Fail("The space character is missing from font definition for \""_k + fontName_ + "\""_k);
    CDS_Grid* grid = Grid(fontGridId_);
    const int32_t column = RValue_ToInt32(space);
    const RValue* advance = grid ? grid->Cell(column, kGlyphSeparation) : nullptr;
    const RValue* height = grid ? grid->Cell(column, kGlyphFontHeight) : nullptr;
    spaceAdvance_ = advance ? RValue_AsReal(advance) : 0;
    spaceHeight_ = height ? RValue_AsReal(height) : 0;
    Control(CONTROL_FONT, fontName_);
}


// ---- shaping -----------------------------------------------------------------------------------------

// Whether a shaping table holds a true value for the code.
bool In(CDS_Map* map, int64_t code) {
    const RValue* v = Lookup(map, Real(double(code)));
    return v && RValue_AsReal(v) != 0;
}
// The table's form of the code, or the code itself when it has none.
int64_t FormOf(CDS_Map* map, int64_t code) {
    const RValue* v = Lookup(map, Real(double(code)));
    if (!v) return code;
    const int64_t form = RValue_ToInt64(v);
    return form ? form : code;
}
bool ArabicMark(int64_t c) { return c >= 0x064B && c <= 0x0652; }

void Parser::Flag(bool& seen, const CodeLinkVarRef& field) {
    if (seen) return;
    seen = true;
    kvl::Field(model_, field) = true;
}

// Every visible character but the no-break and zero-width spaces.
void Parser::CharacterStep(int64_t c) {
    if (c >= 0x0600 && c <= 0x06FF) return ArabicStep(c);
    joinsNext_ = false;
    if (c >= 0x0900 && c <= 0x097F) {
        // A bare row: the Devanagari stage reorders the text and fills the
        // rows from the font once the whole text is known.
        Flag(devanagari_, v___has_devanagari);
        SetGlyphReal(GLYPH_CODE_POINT, double(c));
        SetGlyphReal(GLYPH_CONTROL_COUNT, controlCount_);
        Advance(c);
        return;
    }
    if (c >= 0x0E00 && c <= 0x0E7F) return ThaiStep(c);
    if (c >= 0x0590 && c <= 0x05FF) Flag(hebrew_, v___has_hebrew);
    GlyphStep(c);
}

// The letter's presentation form from its neighbours: it joins the letter
// before when that one joins forward, and the letter after when the next
// letter (past any vowel marks) joins backward. Lam and alef make one
// ligature glyph.
void Parser::ArabicStep(int64_t c) {
    Flag(arabic_, v___has_arabic);
    int64_t glyph = c, join = c;
    size_t p = at_;
    int64_t next = Peek(p);
    if (c == 0x0644) {
        int64_t ligature = 0;
        switch (next) {
            case 0x0622: ligature = 0xFEF5; break;
            case 0x0623: ligature = 0xFEF7; break;
            case 0x0625: ligature = 0xFEF9; break;
            case 0x0627: ligature = 0xFEFB; break;
            default: break;
        }
        if (ligature) {
            glyph = join = ligature;
            // The alef is part of the ligature; the look-ahead still sees it,
            // so the ligature takes the form of a letter joining backward.
            size_t past = at_;
            Decode(past);
            at_ = past;
        }
    }
    while (ArabicMark(next)) {
        Decode(p);
        next = Peek(p);
    }
    const bool nextJoins = In(arabicJoinPrev_, next);
    CDS_Map* forms = joinsNext_ ? (nextJoins ? arabicMedial_ : arabicFinal_)
                                : (nextJoins ? arabicInitial_ : arabicIsolated_);
    glyph = FormOf(forms, glyph);
    // A vowel mark leaves the joining of the letters around it alone.
    if (!ArabicMark(c)) joinsNext_ = In(arabicJoinNext_, join);
    const int32_t before = glyphCount_;
    GlyphStep(glyph);
    // A shadda over a lam sits higher than over other letters.
    if (glyphCount_ > before && previous_ == 0x0651 &&
        (beforePrevious_ == 0x0644 || (beforePrevious_ >= 0xFEDD && beforePrevious_ <= 0xFEE0))) {
        CDS_Grid* g = Grid(glyphGrid_);
        RValue* y = g ? g->Cell(glyphCount_ - 1, GLYPH_Y_OFFSET) : nullptr;
        const RValue* h = g ? g->Cell(glyphCount_ - 1, GLYPH_FONT_HEIGHT) : nullptr;
        if (y && h) {
            const RValue v = Real(RValue_AsReal(y) - 0.17 * RValue_AsReal(h));
            RValue_Assign(y, &v);
        }
    }
}

// Thai marks move to the positioned glyphs Thai fonts keep in the private
// use area: tone marks clear of tall consonants and of the vowels above,
// vowels below clear of the tails of descending consonants.
void Parser::ThaiStep(int64_t c) {
    Flag(thai_, v___has_thai);
    int64_t glyph = c;
    if (In(thaiTop_, c) && glyphCount_ >= 1) {
        int64_t base = previous_;
        if (In(thaiLower_, previous_) && glyphCount_ >= 2) base = beforePrevious_;
        if (In(thaiBase_, base)) {
            size_t p = at_;
            const int64_t next = Peek(p);
            const bool absorbing = next == 0x0E33 || next == 0x0E4D;
            const bool tall = In(thaiAscender_, base);
            if (tall && absorbing) {
                GlyphStep(c + 0xE8CB);
                if (next == 0x0E33) {
                    GlyphStep(0xF711);
                    glyph = 0x0E32;
                } else {
                    glyph = 0xF711;
                }
                Decode(at_);
            } else if (tall) {
                glyph = c + 0xE8BD;
            } else if (!absorbing) {
                glyph = c + 0xE8C2;
            }
        }
    } else if (In(thaiUpper_, c) && glyphCount_ >= 1 && In(thaiAscender_, previous_)) {
        switch (c) {
            case 0x0E31: glyph = 0xF710; break;
            case 0x0E34: glyph = 0xF701; break;
            case 0x0E35: glyph = 0xF702; break;
            case 0x0E36: glyph = 0xF703; break;
            case 0x0E37: glyph = 0xF704; break;
            case 0x0E4D: glyph = 0xF711; break;
            case 0x0E47: glyph = 0xF712; break;
            default: break;
        }
    } else if (In(thaiLower_, c) && glyphCount_ >= 1 && In(thaiDescender_, previous_)) {
        glyph = c + 0xE8E0;
    } else if (c == 0x0E0D || c == 0x0E10) {
        // Yo ying and tho than lose their tails over a vowel below.
        size_t p = at_;
        if (In(thaiLower_, Peek(p))) glyph = c == 0x0E0D ? 0xF70F : 0xF700;
    }
    GlyphStep(glyph);
}

// ---- tags --------------------------------------------------------------------------------------------

kvl::Value Parser::Parameters() const {
    kvl::Value array = f_.Array();
    for (size_t k = 0; k < parts_.size(); ++k) {
        kvl::Value part = kvl::String(parts_[k].c_str());
        f_.Call(b_array_set, array, double(k), part);
    }
    return array;
}

double Parser::RealOf(size_t k) const {
    kvl::Value part = kvl::String(parts_[k].c_str());
    return f_.Call(b_real, part).AsReal();
}

void Parser::Event(const kvl::Value& name, const kvl::Value& data) {
    kvl::Value event = f_.New(r___vorozera_class_event, name, data);
    Control(CONTROL_EVENT, event);
}

void Parser::Tag() {
    pendingHalign_ = pendingValign_ = -1;
    const auto& commands = Commands();
    const auto found = commands.find(parts_[0]);
    if (found != commands.end()) Command(found->second);
    else Chain();
    PendingAlignments();
}

void Parser::PendingAlignments() {
    if (pendingHalign_ >= 0 && pendingHalign_ != halign_) {
        halign_ = pendingHalign_;
        halignOffset_ = kvl::At(halignOffsets_, halign_).AsReal();
        Control(CONTROL_HALIGN, kvl::Int64(halign_));
        if (glyphCount_ > 0) {
            if (previous_ != 0 && previous_ != 10) {
                WhiteRow(10, kBidiLineBreak, 0, 0);
            } else if (RValue* cell = Grid(glyphGrid_)->Cell(glyphCount_ - 1, GLYPH_CONTROL_COUNT)) {
                RValue v = Real(RValue_AsReal(cell) + 1);
                RValue_Assign(cell, &v);
            }
        }
    }
    pendingHalign_ = -1;
    if (pendingValign_ >= 0) {
        kvl::Value current = kvl::Field(model_, v___valign);
        if (Absent(current)) kvl::Field(model_, v___valign) = pendingValign_;
        else if (current.AsInt() != pendingValign_) Fail("In-line vertical alignment cannot be set more than once"_k);
        pendingValign_ = -1;
        kvl::Value v = kvl::Field(model_, v___valign);
        valignOffset_ = kvl::At(valignOffsets_, v).AsReal();
    }
}

void Parser::Command(int32_t command) {
    const size_t count = parts_.size();
    switch (command) {
        case 0:
            ScaleStep();
            if (fontName_ != startFont_) {
                fontName_ = startFont_;
                FontStep();
            }
            effects_bits_ = 0;
            scale_ = preScale_;
            colour_ = startColour_ | 0xFF000000;
            Control(CONTROL_EFFECTS, 0);
            Control(CONTROL_COLOUR, kvl::Int64(colour_));
            break;
        case 1:
            if (fontName_ != startFont_) {
                fontName_ = startFont_;
                FontStep();
            }
            break;
        case 2:
            colour_ = (colour_ & 0xFF000000) | startColour_;
            Control(CONTROL_COLOUR, kvl::Int64(colour_));
            break;
        case 3:
            colour_ |= 0xFF000000;
            Control(CONTROL_COLOUR, kvl::Int64(colour_));
            break;
        case 4:
            ScaleStep();
            scale_ = preScale_;
            break;
        case 6:
            joinsNext_ = false;
            SetGlyph(GLYPH_CODE_POINT, Int32Bits(0));
            SetGlyph(GLYPH_BIDI, Int64Bits(kBidiLineBreak));
            for (int32_t e : {GLYPH_X_OFFSET, GLYPH_Y_OFFSET, GLYPH_WIDTH, GLYPH_ADVANCE, GLYPH_LEFT_OFFSET}) SetGlyphReal(e, 0);
            SetGlyphReal(GLYPH_HEIGHT, spaceHeight_);
            SetGlyphReal(GLYPH_FONT_HEIGHT, spaceHeight_);
            SetGlyphReal(GLYPH_CONTROL_COUNT, controlCount_);
            Advance(0);
            break;
        case 7:
        case 8:
            if (count <= 1) {
                f_.Call(kvl_Script___vorozera_trace, command == 7 ? "Not enough parameters for [scale] tag!"_k
                                                                  : "Not enough parameters for [scaleStack] tag!"_k);
                break;
            }
            ScaleStep();
            scale_ = (command == 7 ? preScale_ : scale_) * RealOf(1);
            break;
        case 10: {
            if (count < 2) Fail("[alpha] tags must contain a value e.g. [alpha,0.5]"_k);
            const double a = std::clamp(RealOf(1), 0.0, 1.0);
            colour_ = (int64_t(std::floor(a * 255)) << 24) | (colour_ & 0xFFFFFF);
            Control(CONTROL_COLOUR, kvl::Int64(colour_));
            break;
        }
        case 11: pendingHalign_ = 0; break;
        case 12: pendingHalign_ = 1; break;
        case 13: pendingHalign_ = 2; break;
        case 17: pendingHalign_ = 3; break;
        case 18: pendingHalign_ = 4; break;
        case 19: pendingHalign_ = 5; break;
        case 20: pendingHalign_ = 6; break;
        case 14: pendingValign_ = 0; break;
        case 15: pendingValign_ = 1; break;
        case 16: pendingValign_ = 2; break;
        case 21: {
            const double n = count == 2 ? std::trunc(RealOf(1)) : 1;
            for (double i = 0; i < n; ++i) WhiteRow(160, kBidiNeutral, spaceAdvance_, spaceAdvance_);
            break;
        }
        case 31: WhiteRow(8203, kBidiWhitespace, 0, 0); break;
        case 34:
        case 35: {
            const int64_t code = command == 34 ? 8207 : 8206;
            SetGlyph(GLYPH_CODE_POINT, Int32Bits(int32_t(code)));
            SetGlyph(GLYPH_BIDI, Int64Bits(command == 34 ? kBidiRtl : kBidiLtr));
            for (int32_t e : {GLYPH_X_OFFSET, GLYPH_Y_OFFSET, GLYPH_WIDTH, GLYPH_ADVANCE, GLYPH_LEFT_OFFSET}) SetGlyphReal(e, 0);
            SetGlyphReal(GLYPH_HEIGHT, spaceHeight_);
            SetGlyphReal(GLYPH_FONT_HEIGHT, spaceHeight_);
            SetGlyphReal(GLYPH_CONTROL_COUNT, controlCount_);
            Advance(code);
            break;
        }
        case 22: {
            int64_t v[5] = {};
            for (size_t k = 1; k <= 4; ++k) v[k] = count > k ? int64_t(std::max(1.0, RealOf(k))) : 0;
            const TextKey cycle("cycle");
            const RValue* e = Lookup(effects_, cycle.bits);
            const int64_t bit = e ? RValue_ToInt64(e) % 64 : 0;
            effects_bits_ |= int64_t(1) << bit;
            Control(CONTROL_EFFECTS, kvl::Int64(effects_bits_));
            Control(CONTROL_CYCLE, kvl::Int64(((v[4] * 256 | v[3]) * 256 | v[2]) * 256 | v[1]));
            kvl::Field(model_, v___has_animation) = true;
            break;
        }
        case 23: {
            const TextKey cycle("/cycle");
            const RValue* e = Lookup(effectsSlash_, cycle.bits);
            const int64_t bit = e ? RValue_ToInt64(e) % 64 : 0;
            effects_bits_ &= ~(int64_t(1) << bit);
            Control(CONTROL_EFFECTS, kvl::Int64(effects_bits_));
            Control(CONTROL_CYCLE, kvl::Undefined());
            break;
        }
        case 24:
        case 25:
        case 26:
        case 27: {
            static const CodeLinkVarRef* fields[] = {&v___style_regular, &v___style_bold, &v___style_italic,
                                                     &v___style_bold_italic};
            static const char* unset[] = {"Regular style not set for font \"", "Bold style not set for font \"",
                                          "Italic style not set for font \"", "Bold-Italic style not set for font \""};
            static const char* missing[] = {"\" not found (regular style for \"", "\" not found (bold style for \"",
                                            "\" not found (italic style for \"",
                                            "\" not found (bold-italic style for \""};
            const int32_t s = command - 24;
            const TextKey key(fontName_);
            const RValue* record = Lookup(fonts_, key.bits);
            kvl::Value style;
            if (record) {
                kvl::Value font(*record);
                style = kvl::Field(font.AsObject(), *fields[s]);
            }
            if (Absent(style)) {
                f_.Call(kvl_Script___vorozera_trace, kvl::String(unset[s]), fontName_, "\""_k);
            } else if (const TextKey styleKey(style); !Lookup(fonts_, styleKey.bits)) {
                f_.Call(kvl_Script___vorozera_trace, "Font \""_k, style, kvl::String(missing[s]), fontName_, "\")"_k);
            } else {
                fontName_ = style;
                FontStep();
            }
            break;
        }
        case 28: {
            if (count < 2) Fail("[surface] tags must contain a surface e.g. [surface,surf]"_k);
            kvl::Value part = kvl::String(parts_[1].c_str());
            kvl::Value s = useHandleParse_ ? f_.Call(b_handle_parse, part) : f_.Call(b_real, part);
            kvl::Value w = f_.Call(b_surface_get_width, s);
            kvl::Value h = f_.Call(b_surface_get_height, s);
            kvl::Value t = f_.Call(b_surface_get_texture, s);
            ImageRow(-2, w.AsReal(), h.AsReal(), t, false, kvl::Undefined(), 0, 0);
            break;
        }
        case 29:
            if (count != 2) Fail("[region] tags must contain a name e.g. [region,This is a region]"_k);
            Control(CONTROL_REGION, kvl::String(parts_[1].c_str()));
            break;
        case 30: Control(CONTROL_REGION, kvl::Undefined()); break;
        case 32:
            if (count != 5) Fail("[typistSound] tags must use the same number of arguments as .sound()"_k);
            Event("__vorozera_typist_sound__"_k, Parameters());
            break;
        case 33:
            if (count != 4 && count != 5)
                Fail("[typistSoundPerChar] tags must use the same number of arguments as .sound_per_char()"_k);
            Event("__vorozera_typist_sound_per_char__"_k, Parameters());
            break;
        case 36: Control(CONTROL_INDENT_START, kvl::Undefined()); break;
        case 37: Control(CONTROL_INDENT_STOP, kvl::Undefined()); break;
        case 38:
            offsets_.push_back(glyphCount_);
            offsets_.push_back(count > 1 ? RealOf(1) : 0);
            offsets_.push_back(count > 2 ? RealOf(2) : 0);
            break;
        case 39:
            if (glyphCount_ > 0 && offsets_.size() >= 3) {
                const double dy = offsets_.back();
                offsets_.pop_back();
                const double dx = offsets_.back();
                offsets_.pop_back();
                const int32_t start = int32_t(offsets_.back());
                offsets_.pop_back();
                ApplyOffset(start, glyphCount_ - 1, dx, dy);
            }
            break;
        default: break;
    }
}

void Parser::ImageRow(int64_t code, double width, double height, const kvl::Value& texture, bool sprite,
                      const kvl::Value& spriteId, double index, double speed) {
    SetGlyphReal(GLYPH_CODE_POINT, double(code));
    SetGlyph(GLYPH_BIDI, Int64Bits(kBidiNeutral));
    SetGlyphReal(GLYPH_X_OFFSET, halignOffset_);
    SetGlyphReal(GLYPH_Y_OFFSET, valignOffset_);
    SetGlyphReal(GLYPH_WIDTH, width);
    SetGlyphReal(GLYPH_ADVANCE, width);
    SetGlyphReal(GLYPH_HEIGHT, height);
    SetGlyphReal(GLYPH_FONT_HEIGHT, height);
    SetGlyphReal(GLYPH_LEFT_OFFSET, 0);
    SetGlyphReal(GLYPH_SCALE, 1);
    SetGlyph(GLYPH_FONT, UndefinedBits());
    SetGlyphReal(GLYPH_CONTROL_COUNT, controlCount_);
    if (sprite) {
        Grow(glyphGrid_, glyphCount_);
        kvl::Grid(glyphGrid_, glyphCount_, int32_t(GLYPH_SPRITE)) = spriteId;
        SetGlyphReal(GLYPH_IMAGE_INDEX, index);
        SetGlyphReal(GLYPH_IMAGE_SPEED, speed);
    } else {
        Grow(glyphGrid_, glyphCount_);
        kvl::Grid(glyphGrid_, glyphCount_, int32_t(GLYPH_TEXTURE)) = texture;
        SetGlyphReal(GLYPH_U0, 0);
        SetGlyphReal(GLYPH_U1, 1);
        SetGlyphReal(GLYPH_V0, 0);
        SetGlyphReal(GLYPH_V1, 1);
    }
    Advance(code);
}

void Parser::Macro(const kvl::Value& fn) {
    const size_t count = parts_.size();
    if (count >= 10) Fail("Macro argument count "_k + kvl::String(std::to_string(count).c_str()) + " unsupported"_k);
    if (macroTails_.size() >= size_t(kMaxMacroDepth))
        Fail("Macro ["_k + kvl::String(parts_[0].c_str()) + "] expands into macros more than 64 levels deep"_k);
    kvl::Value a[8];
    for (size_t k = 1; k < count; ++k) a[k - 1] = kvl::String(parts_[k].c_str());
    kvl::Value out;
    switch (count - 1) {
        case 0: out = f_.CallMethod(fn); break;
        case 1: out = f_.CallMethod(fn, a[0]); break;
        case 2: out = f_.CallMethod(fn, a[0], a[1]); break;
        case 3: out = f_.CallMethod(fn, a[0], a[1], a[2]); break;
        case 4: out = f_.CallMethod(fn, a[0], a[1], a[2], a[3]); break;
        case 5: out = f_.CallMethod(fn, a[0], a[1], a[2], a[3], a[4]); break;
        case 6: out = f_.CallMethod(fn, a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case 7: out = f_.CallMethod(fn, a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        default: out = f_.CallMethod(fn, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
    }
    ClearGlyphCache();
    kvl::Value s = f_.Call(b_string, out);
    // The output, then the rest of the text; reading goes on at the output.
    const size_t rest = end_ - at_;
    std::string spliced(s.Text() ? s.Text() : "");
    spliced.append(text_, at_, rest);
    spliced.append(9, '\0');
    text_ = std::move(spliced);
    end_ = text_.size() - 9;
    at_ = 0;
    macroTails_.push_back(rest);
}

void Parser::Chain() {
    const std::string name(parts_[0]);
    const RValue key = Text(name);
    struct Release {
        RValue v;
        ~Release() { RValue_Release(&v); }
    } keep{key};
    if (const RValue* e = Lookup(effects_, key)) {
        effects_bits_ |= int64_t(1) << (RValue_ToInt64(e) % 64);
        Control(CONTROL_EFFECTS, kvl::Int64(effects_bits_));
        kvl::Field(model_, v___has_animation) = true;
        return;
    }
    if (const RValue* e = Lookup(effectsSlash_, key)) {
        effects_bits_ &= ~(int64_t(1) << (RValue_ToInt64(e) % 64));
        Control(CONTROL_EFFECTS, kvl::Int64(effects_bits_));
        return;
    }
    // A colour name: the member of the colour dictionary, found by its
    // variable id (a name no script ever used has none).
    if (const int32_t id = Variable_FindId(name.c_str()); id >= 0) {
        const RValue* slot = colours_.AsObject()->FindSlot(id);
        if (slot && RValue_GetKind(slot) != KIND_UNSET) {
            Colour(RValue_ToInt64(slot));
            return;
        }
    }
    // The name as a value, for the kinds past effects and colours.
    kvl::Value nameValue = kvl::String(name.c_str());
    if (Lookup(events_, key)) {
        kvl::Value data = Parameters();
        f_.Call(b_array_delete, data, 0, 1);
        Event(nameValue, data);
        return;
    }
    if (const RValue* m = Lookup(macros_, key)) {
        Macro(kvl::Value(*m));
        return;
    }
    if (Lookup(fonts_, key)) {
        fontName_ = nameValue;
        FontStep();
        return;
    }
    const double type = f_.Call(b_asset_get_type, nameValue).AsReal();
    const size_t count = parts_.size();
    if (type == 1) {
        kvl::Value sprite = f_.Call(b_asset_get_index, nameValue);
        kvl::Value w = f_.Call(b_sprite_get_width, sprite);
        kvl::Value h = f_.Call(b_sprite_get_height, sprite);
        double index = 0, speed = 1;
        if (count == 2) index = RealOf(1), speed = 0;
        else if (count >= 3) index = RealOf(1), speed = RealOf(2);
        speed *= f_.Call(kvl_Script___vorozera_image_speed_get, sprite).AsReal();
        if (speed != 0 && f_.Call(b_sprite_get_number, sprite).AsReal() > 1)
            kvl::Field(model_, v___has_animation) = true;
        ImageRow(-1, w.AsReal(), h.AsReal(), kvl::Undefined(), true, sprite, index, speed);
        return;
    }
    if (type == 2) {
        Event("__vorozera_audio_playback__"_k, Parameters());
        return;
    }
    if (const RValue* s = Lookup(sounds_, key)) {
        kvl::Value sound(*s);
        Event("__vorozera_audio_playback__"_k, f_.Array(sound));
        return;
    }
    const char first = name.empty() ? 0 : name[0];
    if (name.size() <= 7 && (first == '$' || first == '#')) {
        kvl::Value digits = kvl::String(name.substr(1).c_str());
        int64_t c;
        try {
            kvl::TryBlock block;
            std::string hex = "0x";
            hex.append(name, 1, std::string::npos);
            kvl::Value v = f_.Call(b_real, kvl::String(hex.c_str()));
            c = f_.Call(kvl_Script_vorozera_rgb_to_bgr, v).AsInt64();
        } catch (const kvl::Exception& e) {
            kvl::Value error = e.value;
            f_.Call(kvl_Script___vorozera_trace, error);
            f_.Call(kvl_Script___vorozera_trace, "Error! \""_k, digits, "\" could not be converted into a hexcode"_k);
            c = startColour_;
        }
        Colour(c);
        return;
    }
    const char second = name.size() > 1 ? name[1] : 0;
    if ((first == 'd' || first == 'D') && (second == '$' || second == '#')) {
        kvl::Value digits = kvl::String(name.substr(2).c_str());
        int64_t c;
        try {
            kvl::TryBlock block;
            c = f_.Call(b_real, digits).AsInt64();
        } catch (const kvl::Exception& e) {
            kvl::Value error = e.value;
            f_.Call(kvl_Script___vorozera_trace, error);
            f_.Call(kvl_Script___vorozera_trace, "Error! \""_k, digits, "\" could not be converted into a decimal"_k);
            c = startColour_;
        }
        Colour(c);
        return;
    }
    std::string text = "Warning! Unrecognised command tag [";
    text.append(parts_[0]);
    for (size_t k = 1; k < count; ++k) text.append(",").append(parts_[k]);
    text.append("]");
    f_.Call(kvl_Script___vorozera_trace, kvl::String(text.c_str()));
}

}  // namespace

// function __vorozera_gen_2_parser(): layout stage 2; self is the model.
KVL_SCRIPT(kvl_Script___vorozera_gen_2_parser) {
    kvl::Frame f(self, other, result);
    f.Line(1);
    Parser(f, self).Run();
    return f.Return();
}

VOROZERA_BINDER(__vorozera_gen_2_parser)
