// Layout stage 3: Devanagari in logical order becomes the glyph codes of a
// Krutidev font in visual order. Nukta letters are decomposed, straight
// quotes take their opening and closing forms, the short i sign moves in
// front of its consonant, a reph moves behind its cluster, sequences of up to
// four characters are replaced by their Krutidev codes (longest first), and
// every glyph's data is reloaded from the font in force at it.
//
// The stage works natively on the generator state's glyph grid. Columns move
// with one region copy each; the grid is widened before any write or move
// could land past its last column, so a long text never writes outside it.
// Look-ahead stops at the end of the text whatever the columns behind it
// hold.
#include <string>

#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"
#include "runner/core/value_ops.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"

using namespace vorozera;

namespace {

// The code of a glyph converted for a Krutidev font, and the end marker.
constexpr int64_t kOffset = 65535;
constexpr int64_t kNukta = 0x093C;
constexpr int64_t kVirama = 0x094D;
constexpr int64_t kRa = 0x0930;
constexpr int64_t kSignI = 0x093F;

bool Absent(const kvl::Value& v) {
    const uint32_t kind = v.Kind();
    return kind == KIND_UNDEFINED || kind == KIND_UNSET || (kind == KIND_PTR && v.AsInt64() == 0);
}
CDS_Map* MapOf(const kvl::Value& id) { return Absent(id) ? nullptr : DsMap_Get(id.AsInt()); }
const RValue* Lookup(CDS_Map* map, const RValue& key) {
    if (!map) return nullptr;
    DsMapEntry* e = map->Find(&key);
    return e ? &e->value : nullptr;
}

// The precomposed nukta letters and their base consonants.
int64_t NuktaBase(int64_t c) {
    switch (c) {
        case 0x0929: return 0x0928;
        case 0x0931: return 0x0930;
        case 0x0958: return 0x0915;
        case 0x0959: return 0x0916;
        case 0x095A: return 0x0917;
        case 0x095B: return 0x091C;
        case 0x095C: return 0x0921;
        case 0x095D: return 0x0922;
        case 0x095E: return 0x092B;
        case 0x095F: return 0x092F;
        default: return 0;
    }
}

class Devanagari {
public:
    Devanagari(const kvl::Frame& f, const kvl::Value& gen, CDS_Map* lookup, CDS_Map* matras)
        : f_(f), lookup_(lookup), matras_(matras) {
        glyphId_ = kvl::Value(f.Of(gen, v___glyph_grid)).AsInt();
        controlId_ = kvl::Value(f.Of(gen, v___control_grid)).AsInt();
        n_ = kvl::Value(f.Of(gen, v___glyph_count)).AsInt() - 1;
        if (n_ < 0) n_ = 0;
    }

    int32_t Run() {
        for (int32_t k = 0; k < 4; ++k) SetCode(n_ + k, ValueOps_LiteralInt32(int32_t(kOffset)));
        Quotes();
        ShortI();
        Reph();
        Substitute();
        Reload();
        End();
        return n_ + 1;
    }

private:
    // ---- the grid
    CDS_Grid* Grid() const { return DsGrid_Find(glyphId_); }
    // Room for column x: the width doubles (at least to x + 1).
    CDS_Grid* Room(int32_t x) {
        CDS_Grid* g = Grid();
        if (g && x >= g->width) {
            f_.Call(b_ds_grid_resize, glyphId_, std::max(x + 1, g->width * 2), g->height);
            g = Grid();
        }
        return g;
    }
    double Entry(int32_t x, int32_t y) const {
        CDS_Grid* g = Grid();
        const RValue* cell = g ? g->Cell(x, y) : nullptr;
        if (!cell) return 0;
        if (DsGrid_IsPlainReal(cell)) return cell->real;
        return RValue_AsReal(cell);
    }
    int64_t Code(int32_t x) const { return int64_t(Entry(x, GLYPH_CODE_POINT)); }
    // Look-ahead: past the text's last glyph is its end.
    int64_t Ahead(int32_t x) const { return x >= n_ ? kOffset : Code(x); }
    void Set(int32_t x, int32_t y, const RValue& v) {
        CDS_Grid* g = Room(x);
        RValue* cell = g ? g->Cell(x, y) : nullptr;
        if (!cell) return;
        RValue_Assign(cell, &v);
        g->NoteCell(cell);
    }
    void SetCode(int32_t x, const RValue& v) { Set(x, GLYPH_CODE_POINT, v); }
    void SetKrutidev(int32_t x, int64_t c) { SetCode(x, ValueOps_Literal(double(kOffset + c))); }
    void CopyControlCount(int32_t to, int32_t from) {
        Set(to, GLYPH_CONTROL_COUNT, ValueOps_Literal(from >= 0 ? Entry(from, GLYPH_CONTROL_COUNT) : 0));
    }
    // Columns a..b move by k (later when positive); the columns uncovered
    // keep what they held.
    void Move(int32_t a, int32_t b, int32_t k) {
        if (a > b || k == 0) return;
        CDS_Grid* g = Room(b + k);
        if (!g) return;
        g->ApplyGridRegion(DSGRID_OP_SET, g, a, 0, b, g->height - 1, a + k, 0);
    }

    // ---- the passes
    void Quotes() {
        bool single = false, dbl = false;
        const int32_t turns = n_;
        int32_t i = 0;
        for (int32_t t = 0; t < turns; ++t, ++i) {
            const int64_t c = Code(i);
            if (c == 39) {
                single = !single;
                SetKrutidev(i, single ? 94 : 42);
            } else if (c == 34) {
                dbl = !dbl;
                SetKrutidev(i, dbl ? 222 : 223);
            } else if (const int64_t base = NuktaBase(c)) {
                SetCode(i, ValueOps_Literal(double(base)));
                Move(i + 1, n_ + 3, 1);
                ++i;
                ++n_;
                SetCode(i, ValueOps_Literal(double(kNukta)));
                CopyControlCount(i, i - 1);
            }
        }
    }

    void ShortI() {
        for (int32_t i = 1; i < n_; ++i) {
            if (Code(i) != kSignI) continue;
            int32_t j = i - 1;
            while (j >= 0) {
                const int64_t c = Code(j);
                if (c == kVirama) j -= 2;
                else if (c == kNukta) j -= 1;
                else break;
            }
            // A text that starts with a virama: the sign goes first.
            if (j < 0) j = 0;
            Move(j, i - 1, 1);
            SetKrutidev(j, 102);
            CopyControlCount(j, j + 1);
        }
    }

    void Reph() {
        for (int32_t i = 0; i < n_; ++i) {
            if (Code(i) != kRa || Code(i + 1) != kVirama) continue;
            int32_t j = i + 2;
            while (Lookup(matras_, ValueOps_Literal(double(Code(j + 1))))) ++j;
            const int32_t c = j - i - 1;
            Move(i + 2, j, -2);
            SetKrutidev(i + c, 90);
            CopyControlCount(i + c, i + c - 1);
            Move(j + 1, n_ + 3, -1);
            --n_;
        }
    }

    void Substitute() {
        for (int32_t i = 0; i < n_; ++i) {
            int64_t codes[4];
            for (int32_t k = 0; k < 4; ++k) codes[k] = Ahead(i + k) & 0xFFFF;
            const RValue* found = nullptr;
            int32_t count = 0;
            for (int32_t len = 4; len >= 1 && !found; --len) {
                uint64_t key = 0;
                for (int32_t k = len - 1; k >= 0; --k) key = (key << 16) | uint64_t(codes[k]);
                found = Lookup(lookup_, ValueOps_LiteralInt64(int64_t(key)));
                if (found) count = len;
            }
            if (!found) continue;
            const kvl::Value array(*found);
            const int32_t m = kvl::Value(kvl::Length(array)).AsInt();
            if (m < 1) continue;
            auto r = [&](int32_t k) { return kvl::At(array, k).AsInt64(); };
            if (count == 1 && m == 1) {
                SetKrutidev(i, r(0));
                continue;
            }
            for (int32_t k = 0; k < std::min(count, m); ++k) SetKrutidev(i + k, r(k));
            if (count > m) {
                Move(i + count, n_, m - count);
            } else if (count < m) {
                const int32_t e = m - count;
                if (e > 2) {
                    f_.Call(kvl_Script___vorozera_error,
                            "Devanagari substring insertion length > 2. Please report this error"_k);
                    kvl::Throw("Devanagari substring insertion length > 2. Please report this error"_k);
                }
                Move(i + count, n_, e);
                for (int32_t k = 0; k < e; ++k) {
                    SetKrutidev(i + count + k, r(m - e + k));
                    CopyControlCount(i + count + k, i + count - 1);
                }
            }
            i += m - 1;
            n_ += m - count;
        }
    }

    void Reload() {
        CDS_Grid* controls = DsGrid_Find(controlId_);
        int32_t control = 0;
        kvl::Value fontName;
        CDS_Map* glyphs = nullptr;
        int32_t fontGrid = -1;
        for (int32_t i = 0; i < n_; ++i) {
            const int32_t upTo = int32_t(Entry(i, GLYPH_CONTROL_COUNT));
            for (; control < upTo; ++control) {
                controls = DsGrid_Find(controlId_);
                const RValue* type = controls ? controls->Cell(control, CONTROL_TYPE) : nullptr;
                if (!type || RValue_AsReal(type) != CONTROL_FONT) continue;
                fontName = kvl::Value(*controls->Cell(control, CONTROL_VALUE));
                kvl::Value font = f_.Call(kvl_Script___vorozera_get_font_data, fontName);
                glyphs = MapOf(f_.Of(font, v___glyphs_map));
                fontGrid = kvl::Value(f_.Of(font, v___glyph_data_grid)).AsInt();
            }
            const int64_t code = Code(i);
            if (code == kOffset) {
                f_.Call(kvl_Script___vorozera_trace,
                        "Warning! Devanagari parser extended beyond the end of the available characters"_k);
                continue;
            }
            if (code < 32) continue;
            const RValue* index = Lookup(glyphs, ValueOps_Literal(double(code)));
            if (!index) {
                Missing(code, fontName);
                index = Lookup(glyphs, ValueOps_Literal(63));
                if (!index) {
                    Missing(63, fontName);
                    continue;
                }
            }
            CDS_Grid* font = DsGrid_Find(fontGrid);
            const int32_t column = RValue_ToInt32(index);
            const RValue* bidi = font ? font->Cell(column, kGlyphBidiClass) : nullptr;
            if (!bidi || RValue_AsReal(bidi) == kBidiWhitespace) continue;
            CDS_Grid* g = Room(i);
            g->ApplyGridRegion(DSGRID_OP_SET, font, column, kGlyphCodePoint, column, kGlyphFontName, i, 0);
        }
    }
    void Missing(int64_t code, const kvl::Value& fontName) {
        kvl::Value ch = f_.Call(b_chr, double(code));
        f_.Call(kvl_Script___vorozera_trace, "Couldn't find glyph data for character code "_k,
                kvl::String(std::to_string(code).c_str()), " ("_k, ch, ") in font \""_k, fontName, "\""_k);
    }

    void End() {
        SetCode(n_, ValueOps_LiteralInt32(0));
        Set(n_, GLYPH_BIDI, ValueOps_LiteralInt64(kBidiLineBreak));
        for (int32_t e = GLYPH_X_OFFSET; e <= GLYPH_ADVANCE; ++e) Set(n_, e, ValueOps_Literal(0));
        CopyControlCount(n_, n_ - 1);
    }

    const kvl::Frame& f_;
    CDS_Map* lookup_;
    CDS_Map* matras_;
    int32_t glyphId_ = -1, controlId_ = -1;
    int32_t n_ = 0;
};

}  // namespace

// function __vorozera_gen_3_devanagari(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_3_devanagari) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_gen_3_devanagari>([](ZZObjectBase* s) {
        kvl::Field(s, v__krutidev_lookup_map) = kvl::Undefined();
        kvl::Field(s, v__krutidev_matra_lookup_map) = kvl::Undefined();
        kvl::Field(s, v__generator_state) = kvl::Undefined();
    });
    if (f.Line(1), !kvl::Value(f.Self(v___has_devanagari)).AsBool()) return f.Return();
    if (kvl::Value(kvl::Field(statics, v__generator_state)).IsUndefined()) {
        kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
        kvl::Field(statics, v__krutidev_lookup_map) = f.Of(system, v___krutidev_lookup_map);
        kvl::Field(statics, v__krutidev_matra_lookup_map) = f.Of(system, v___krutidev_matra_lookup_map);
        kvl::Field(statics, v__generator_state) = f.Of(system, v___generator_state);
    }
    kvl::Value gen = kvl::Field(statics, v__generator_state);
    Devanagari stage(f, gen, MapOf(kvl::Field(statics, v__krutidev_lookup_map)),
                     MapOf(kvl::Field(statics, v__krutidev_matra_lookup_map)));
    const int32_t count = (f.Line(3), stage.Run());
    f.Line(4), f.Of(gen, v___glyph_count) = count;
    return f.Return();
}

// function __vorozera_debug_krutidev(grid): the grid's glyph codes read back
// as text, Krutidev codes as their characters, up to the first code that is
// no character (the end, a page break, an image).
KVL_SCRIPT(kvl_Script___vorozera_debug_krutidev) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    CDS_Grid* g = (f.Line(1), DsGrid_Find(args[0].AsInt()));
    std::string out;
    for (int32_t x = 0; g && x < g->width; ++x) {
        const RValue* cell = g->Cell(x, GLYPH_CODE_POINT);
        int64_t code = int64_t(RValue_AsReal(cell));
        if (code >= kOffset) code -= kOffset;
        if (code <= 0) break;
        kvl::Value ch = f.Call(b_chr, double(code));
        if (ch.Text()) out += ch.Text();
    }
    return f.Line(2), f.Return(kvl::String(out.c_str()));
}

// The stage's asset binds both scripts.
KVL_SCRIPT(kvl_GlobalScript___vorozera_gen_3_devanagari) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v___vorozera_gen_3_devanagari) = f.Method(kvl_Script___vorozera_gen_3_devanagari);
    kvl::Global(v___vorozera_debug_krutidev) = f.Method(kvl_Script___vorozera_debug_krutidev);
    return f.Return();
}
