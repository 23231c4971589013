// The rows the layout stages hand on through the generator state's grids:
// the entries of a glyph, a control, a word, a line; the control types and
// the alignment codes. A grid's x is the item (glyph, word, line), its y the
// entry. And the native access the stages work through: cells read as
// numbers and written as reals, grids widened before a write could land
// past their last column.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "kvl/kvl.h"
#include "lib/vorozera/vorozera.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"

namespace vorozera {

// A glyph row: entries 0 to 15 come from the font's glyph data, the rest
// from the parser; stages 4 to 8 move the offsets and the animation index.
constexpr int32_t GLYPH_CODE_POINT = 0;
constexpr int32_t GLYPH_BIDI = 1;
constexpr int32_t GLYPH_X_OFFSET = 2;
constexpr int32_t GLYPH_Y_OFFSET = 3;
constexpr int32_t GLYPH_WIDTH = 4;
constexpr int32_t GLYPH_HEIGHT = 5;
constexpr int32_t GLYPH_FONT_HEIGHT = 6;
constexpr int32_t GLYPH_ADVANCE = 7;
constexpr int32_t GLYPH_LEFT_OFFSET = 8;
constexpr int32_t GLYPH_SCALE = 9;
constexpr int32_t GLYPH_TEXTURE = 10;
constexpr int32_t GLYPH_U0 = 11;
constexpr int32_t GLYPH_U1 = 12;
constexpr int32_t GLYPH_V0 = 13;
constexpr int32_t GLYPH_V1 = 14;
constexpr int32_t GLYPH_FONT = 15;
constexpr int32_t GLYPH_CONTROL_COUNT = 16;
constexpr int32_t GLYPH_ANIMATION_INDEX = 17;
constexpr int32_t GLYPH_SPRITE = 18;
constexpr int32_t GLYPH_IMAGE_INDEX = 19;
constexpr int32_t GLYPH_IMAGE_SPEED = 20;
constexpr int32_t kGlyphEntries = 21;

// A control row: its type and value.
constexpr int32_t CONTROL_TYPE = 0;
constexpr int32_t CONTROL_VALUE = 1;
// Control types.
constexpr int32_t CONTROL_EVENT = 0;
constexpr int32_t CONTROL_HALIGN = 1;
constexpr int32_t CONTROL_COLOUR = 2;
constexpr int32_t CONTROL_EFFECTS = 3;
constexpr int32_t CONTROL_CYCLE = 4;
constexpr int32_t CONTROL_REGION = 5;
constexpr int32_t CONTROL_FONT = 6;
constexpr int32_t CONTROL_INDENT_START = 7;
constexpr int32_t CONTROL_INDENT_STOP = 8;

// A word (stage 4).
constexpr int32_t WORD_CLASS = 0;
constexpr int32_t WORD_DIRECTION = 1;
constexpr int32_t WORD_FIRST_GLYPH = 2;
constexpr int32_t WORD_LAST_GLYPH = 3;
constexpr int32_t WORD_WIDTH = 4;
constexpr int32_t WORD_HEIGHT = 5;
constexpr int32_t kWordEntries = 6;

// A line (stage 6; LINE_Y from stage 7).
constexpr int32_t LINE_X = 0;
constexpr int32_t LINE_Y = 1;
constexpr int32_t LINE_WORD_START = 2;
constexpr int32_t LINE_WORD_END = 3;
constexpr int32_t LINE_WIDTH = 4;
constexpr int32_t LINE_HEIGHT = 5;
constexpr int32_t LINE_HALIGN = 6;
constexpr int32_t LINE_PARAGRAPH_END = 7;
constexpr int32_t LINE_PAGE_BREAK_BEFORE = 8;
constexpr int32_t kLineEntries = 9;

// Horizontal alignments of lines and vertical ones of the whole text.
constexpr int32_t HALIGN_LEFT = 0;
constexpr int32_t HALIGN_CENTRE = 1;
constexpr int32_t HALIGN_RIGHT = 2;
constexpr int32_t HALIGN_PIN_LEFT = 3;
constexpr int32_t HALIGN_PIN_CENTRE = 4;
constexpr int32_t HALIGN_PIN_RIGHT = 5;
constexpr int32_t HALIGN_JUSTIFY = 6;
constexpr int32_t VALIGN_TOP = 0;
constexpr int32_t VALIGN_MIDDLE = 1;
constexpr int32_t VALIGN_BOTTOM = 2;

// The generator state, which every stage keeps in its static
// `_generator_state`, taken from the system struct on the stage's first run.
template <const CodeLinkVarRef& Stage>
kvl::Value StageGeneratorState(kvl::Frame& f) {
    ZZObjectBase* statics =
        f.EnterStatics<Stage>([](ZZObjectBase* s) { kvl::Field(s, v__generator_state) = kvl::Undefined(); });
    if (kvl::Value(kvl::Field(statics, v__generator_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__generator_state) = f.Of(system, v___generator_state);
    }
    return kvl::Field(statics, v__generator_state);
}

// a div 2 as the layout means it: a truncated toward zero, then the quotient.
inline double Div2(double a) { return std::trunc(std::trunc(a) / 2); }

// A grid of the generator state as the stages use it natively: cells read as
// numbers (0 outside the grid) and written as reals. The grid's cells and
// size are taken once and again after a widening; nothing else a stage calls
// resizes the generator's grids.
class StageGrid {
public:
    explicit StageGrid(const kvl::Value& id) : id_(id.AsInt()) { Refresh(); }
    void Refresh() {
        CDS_Grid* g = DsGrid_Find(id_);
        cells_ = g && g->width > 0 && g->height > 0 ? g->cells : nullptr;
        width_ = cells_ ? g->width : 0;
        height_ = cells_ ? g->height : 0;
    }
    int32_t id() const { return id_; }
    int32_t width() const { return width_; }

    double Get(int32_t x, int32_t y) const {
        const RValue* cell = Cell(x, y);
        return cell ? Number(cell) : 0;
    }
    void Set(int32_t x, int32_t y, double v) {
        if (RValue* cell = Cell(x, y)) Store(cell, v);
    }
    void Add(int32_t x, int32_t y, double d) {
        if (RValue* cell = Cell(x, y)) Store(cell, Number(cell) + d);
    }
    // Over the columns from..to (either order, clipped), one entry.
    void AddRange(int32_t from, int32_t to, int32_t y, double d) {
        Clip(from, to);
        for (RValue* cell = Cell(from, y); from <= to && cell; ++from, ++cell)
            Store(cell, Number(cell) + d);
    }
    void SetRange(int32_t from, int32_t to, int32_t y, double v) {
        Clip(from, to);
        for (RValue* cell = Cell(from, y); from <= to && cell; ++from, ++cell) Store(cell, v);
    }
    // The largest and the least value of one entry over the columns (either
    // order, clipped); 0 when no column is left.
    // (The clipped columns are inside the grid: only the entry is tested,
    // once; an entry past the last reads 0 in every column.)
    double Max(int32_t from, int32_t to, int32_t y) const {
        Clip(from, to);
        if (from > to || uint32_t(y) >= uint32_t(height_)) return 0;
        const RValue* row = cells_ + size_t(uint32_t(y)) * uint32_t(width_);
        double m = Number(row + from);
        for (int32_t x = from + 1; x <= to; ++x) m = std::max(m, Number(row + x));
        return m;
    }
    double Min(int32_t from, int32_t to, int32_t y) const {
        Clip(from, to);
        if (from > to || uint32_t(y) >= uint32_t(height_)) return 0;
        const RValue* row = cells_ + size_t(uint32_t(y)) * uint32_t(width_);
        double m = Number(row + from);
        for (int32_t x = from + 1; x <= to; ++x) m = std::min(m, Number(row + x));
        return m;
    }
    // The string a cell holds, as its record, so that two cells holding the
    // same string are known equal without comparing texts; null for a cell
    // of any other kind.
    const void* StringRecord(int32_t x, int32_t y) const {
        const RValue* cell = Cell(x, y);
        return cell && RValue_GetKind(cell) == KIND_STRING ? static_cast<const void*>(cell->str) : nullptr;
    }
    // Makes room for column x: the width doubles (at least to x + 1), the
    // height stays. Text is never dropped for want of a column.
    void Reserve(const kvl::Frame& f, int32_t x);

    // One entry over the columns, for a loop that reads or writes it column
    // by column: the same answers as Get and Set, with the row found once.
    // It stays valid while the grid is not widened.
    class Row {
    public:
        Row() = default;
        double Get(int32_t x) const {
            const RValue* cell = Cell(x);
            return cell ? Number(cell) : 0;
        }
        void Set(int32_t x, double v) {
            if (RValue* cell = Cell(x)) Store(cell, v);
        }
        void Add(int32_t x, double d) {
            if (RValue* cell = Cell(x)) Store(cell, Number(cell) + d);
        }
        // Get and Set for a column the caller knows is below width().
        double GetInside(int32_t x) const { return Number(cells_ + uint32_t(x)); }
        void SetInside(int32_t x, double v) { Store(cells_ + uint32_t(x), v); }
        // The columns the row has (0 for a row past the grid's last).
        uint32_t width() const { return width_; }
        // The cell itself (null outside the grid).
        RValue* Cell(int32_t x) const { return uint32_t(x) < width_ ? cells_ + uint32_t(x) : nullptr; }

    private:
        friend class StageGrid;
        RValue* cells_ = nullptr;
        uint32_t width_ = 0;
    };
    Row RowOf(int32_t y) const {
        Row row;
        if (uint32_t(y) < uint32_t(height_)) {
            row.cells_ = cells_ + size_t(uint32_t(y)) * uint32_t(width_);
            row.width_ = uint32_t(width_);
        }
        return row;
    }

private:
    RValue* Cell(int32_t x, int32_t y) const {
        if (uint32_t(x) >= uint32_t(width_) || uint32_t(y) >= uint32_t(height_)) return nullptr;
        return cells_ + (size_t(uint32_t(y)) * uint32_t(width_) + uint32_t(x));
    }
    // A cell as a number: reals and the parser's 64-bit integers (bidi
    // classes) inline, anything else through the runtime's conversion.
    static double Number(const RValue* cell) {
        if (DsGrid_IsPlainReal(cell)) return cell->real;
        if (RValue_GetKind(cell) == KIND_INT64) return double(cell->i64);
        return RValue_ToReal(cell);
    }
    void Clip(int32_t& from, int32_t& to) const {
        if (from > to) std::swap(from, to);
        from = std::max(from, 0);
        to = std::min(to, width_ - 1);
    }
    // A real over a real is its bits; over anything else an assignment
    // (which keeps the grid's note of its plain reals conservative).
    static void Store(RValue* cell, double v) {
        if (DsGrid_IsPlainReal(cell)) {
            cell->real = v;
            return;
        }
        RValue r;
        r.real = v;
        r.flags = 0;
        r.kind = KIND_REAL;
        RValue_Assign(cell, &r);
    }

    int32_t id_;
    RValue* cells_ = nullptr;
    int32_t width_ = 0, height_ = 0;
};

}  // namespace vorozera
