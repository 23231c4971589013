// Layout stage 9, the page writer: every visible glyph, surface and in-line
// sprite frame of each page becomes a quad (six vertices, 44 bytes each) in
// the page's vertex buffer for its texture and font; the text's events are
// filed by character and by line, and each region gets one box per line it
// covers on each page it reaches (and the page its region table, the same
// boxes as numbers for the hit test). At the end the pages' buffers are
// finalised with the element's freeze setting.
//
// A vertex: position (x, y, the packed animation value), normal (0, the
// sprite word, the effect flags), colour (red in byte 0), texture
// coordinate, and the offset from the corner to the quad's centre, which
// the shader scales and turns each glyph about.
//
// The buffer is looked up again when the texture or the font changes from
// one glyph to the next (the page keeps one buffer for each texture and font
// draw values), and held in a vertex cursor while it stays the same.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/vorozera/element/regions.h"
#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"
#include "runner/gfx/vertex_buffer.h"

using namespace vorozera;

namespace vorozera {
namespace {
PageWriterRecord g_record;
}  // namespace
const PageWriterRecord& PageWriterRecordForTests() { return g_record; }
void ClearPageWriterRecordForTests() { g_record = PageWriterRecord{}; }
}  // namespace vorozera

namespace {

// The position grid's entries.
constexpr int32_t POS_LEFT = 0;
constexpr int32_t POS_TOP = 1;
constexpr int32_t POS_RIGHT = 2;
constexpr int32_t POS_BOTTOM = 3;

// Sprite frames and speeds an in-line sprite may have.
constexpr int32_t kMaxSpriteFrames = 127;
// Segments of the Bezier length table.
constexpr int32_t kBezierSegments = 19;
// The white every text starts in: the low 32 bits all set.
constexpr int64_t kStartColour = 4294967295;

// A quad's edges, texture coordinates and half sizes.
struct Quad {
    double left, top, right, bottom;
    double u0, v0, u1, v1;
    double hw, hh;
};

class Writer {
public:
    Writer(const kvl::Frame& f, const kvl::Value& gen)
        : f_(f),
          glyphs_(f.Of(gen, v___glyph_grid)),
          controlGrid_(kvl::Value(f.Of(gen, v___control_grid)).AsInt()),
          positions_(f.Of(gen, v___vbuff_pos_grid)),
          glyphGrid_(glyphs_.id()),
          glyphCount_(kvl::Value(f.Of(gen, v___glyph_count)).AsInt()) {
        kvl::Value lengths = f.Of(gen, v___bezier_lengths_array);
        if (f.Call(b_is_array, lengths)) {
            bezier_ = true;
            for (int32_t k = 0; k <= kBezierSegments; ++k) {
                lengths_[k] = 0;
                if (k < kvl::Length(lengths).AsInt()) lengths_[k] = kvl::At(lengths, k).AsReal();
            }
        }
    }

    void Run() {
        FillPositions();
        TakeRows();
        kvl::Value pages = f_.Self(v___pages_array);
        const int32_t pageCount = kvl::Value(f_.Self(v___pages)).AsInt();
        int32_t i = 0;
        for (int32_t p = 0; p < pageCount; ++p) {
            page_ = kvl::At(pages, p);
            charEvents_ = f_.Of(page_, v___char_events);
            lineEvents_ = f_.Of(page_, v___line_events);
            regions_ = f_.Of(page_, v___region_array);
            pageStart_ = kvl::Value(f_.Of(page_, v___glyph_start)).AsInt();
            const int32_t count = kvl::Value(f_.Of(page_, v___glyph_count)).AsInt();
            cursor_.reset();
            buffer_ = -1;
            lastTexture_ = kvl::Undefined();
            lastTextureReal_ = false;
            lastFont_ = kvl::Undefined();
            lastFontRecord_ = nullptr;
            packed_ = 0;
            pageEnd_ = pageStart_ + count;
            for (i = pageStart_; i < pageStart_ + count; ++i) Glyph(i);
            PageEnd(i);
            WriteRegionTable();
        }
        // Trailing controls: only their events count.
        if (pageCount > 0) {
            const int32_t last = int32_t(glyphs_.Get(i - 1, GLYPH_CONTROL_COUNT));
            for (; controlIndex_ < last; ++controlIndex_) {
                kvl::Value type = kvl::Grid(controlGrid_, controlIndex_, CONTROL_TYPE);
                if (type == CONTROL_EVENT) FileEvent(kvl::Grid(controlGrid_, controlIndex_, CONTROL_VALUE));
            }
        }
        cursor_.reset();
    }

private:
    // Each glyph's box, left, top, right and bottom, for the quads and the
    // regions.
    void FillPositions() {
        if (glyphCount_ <= 0) return;
        positions_.Reserve(f_, glyphCount_ - 1);
        const StageGrid::Row x0 = glyphs_.RowOf(GLYPH_X_OFFSET), y0 = glyphs_.RowOf(GLYPH_Y_OFFSET);
        const StageGrid::Row width = glyphs_.RowOf(GLYPH_WIDTH), height = glyphs_.RowOf(GLYPH_HEIGHT);
        StageGrid::Row left = positions_.RowOf(POS_LEFT), top = positions_.RowOf(POS_TOP);
        StageGrid::Row right = positions_.RowOf(POS_RIGHT), bottom = positions_.RowOf(POS_BOTTOM);
        // The columns all eight rows have are read and written untested.
        int32_t inside = glyphCount_;
        for (const StageGrid::Row* row :
             std::initializer_list<const StageGrid::Row*>{&x0, &y0, &width, &height, &left, &top, &right, &bottom})
            inside = int32_t(std::min(uint32_t(inside), row->width()));
        int32_t x = 0;
        for (; x < inside; ++x) {
            const double gx = x0.GetInside(x), gy = y0.GetInside(x);
            left.SetInside(x, gx);
            top.SetInside(x, gy);
            right.SetInside(x, gx + width.GetInside(x));
            bottom.SetInside(x, gy + height.GetInside(x));
        }
        for (; x < glyphCount_; ++x) {
            const double gx = x0.Get(x), gy = y0.Get(x);
            left.Set(x, gx);
            top.Set(x, gy);
            right.Set(x, gx + width.Get(x));
            bottom.Set(x, gy + height.Get(x));
        }
    }

    // The rows a glyph's quad reads, found once the positions are filled.
    struct Rows {
        StageGrid::Row animation, controls, code, u0, v0, u1, v1, width, height, texture, font;
        StageGrid::Row left, top, right, bottom;
    };
    void TakeRows() {
        rows_ = {glyphs_.RowOf(GLYPH_ANIMATION_INDEX), glyphs_.RowOf(GLYPH_CONTROL_COUNT),
                 glyphs_.RowOf(GLYPH_CODE_POINT),      glyphs_.RowOf(GLYPH_U0),
                 glyphs_.RowOf(GLYPH_V0),              glyphs_.RowOf(GLYPH_U1),
                 glyphs_.RowOf(GLYPH_V1),              glyphs_.RowOf(GLYPH_WIDTH),
                 glyphs_.RowOf(GLYPH_HEIGHT),          glyphs_.RowOf(GLYPH_TEXTURE),
                 glyphs_.RowOf(GLYPH_FONT),            positions_.RowOf(POS_LEFT),
                 positions_.RowOf(POS_TOP),            positions_.RowOf(POS_RIGHT),
                 positions_.RowOf(POS_BOTTOM)};
        // The columns every one of those rows has: a glyph below it reads
        // its cells with no test of the column.
        rowsWidth_ = rows_.animation.width();
        for (const StageGrid::Row* row : {&rows_.controls, &rows_.code, &rows_.u0, &rows_.v0, &rows_.u1, &rows_.v1,
                                          &rows_.width, &rows_.height, &rows_.left, &rows_.top, &rows_.right,
                                          &rows_.bottom})
            rowsWidth_ = std::min(rowsWidth_, row->width());
    }

    void Glyph(int32_t i) {
        if (uint32_t(i) < rowsWidth_) GlyphAt<true>(i);
        else GlyphAt<false>(i);
    }
    template <bool Inside>
    void GlyphAt(int32_t i) {
        const auto get = [i](const StageGrid::Row& row) {
            if constexpr (Inside) return row.GetInside(i);
            else return row.Get(i);
        };
        packed_ = get(rows_.animation);
        const int32_t controls = int32_t(get(rows_.controls));
        for (; controlIndex_ < controls; ++controlIndex_) Control(i);
        const double code = get(rows_.code);
        if (code == -1) {
            Sprite(i);
        } else if (code == -2 || (code > 32 && code != 160 && code != 8203)) {
            Quad q{get(rows_.left), get(rows_.top), get(rows_.right), get(rows_.bottom),
                   get(rows_.u0),   get(rows_.v0),  get(rows_.u1),    get(rows_.v1),
                   0.5 * get(rows_.width), 0.5 * get(rows_.height)};
            // A run of glyphs on one texture: the value taken once (a real
            // cell with the bits of the last one is the same texture).
            const RValue* cell = rows_.texture.Cell(i);
            if (cell && DsGrid_IsPlainReal(cell) && lastTextureReal_ && cell->i64 == lastTextureBits_) {
                Write(i, lastTexture_, q);
            } else {
                kvl::Value texture = kvl::Grid(glyphGrid_, i, GLYPH_TEXTURE);
                Write(i, texture, q);
            }
        } else if (code == 0 || code == 10) {
            LineBreak(code == 10 ? i : i - 1);
        }
    }

    void Control(int32_t i) {
        kvl::Value type = kvl::Grid(controlGrid_, controlIndex_, CONTROL_TYPE);
        kvl::Value data = kvl::Grid(controlGrid_, controlIndex_, CONTROL_VALUE);
        if (type == CONTROL_EVENT) {
            FileEvent(data);
        } else if (type == CONTROL_COLOUR) {
            stateColour_ = data.AsInt64();
            writeColour_ = stateColour_;
        } else if (type == CONTROL_EFFECTS) {
            effects_ = data.AsInt64();
        } else if (type == CONTROL_CYCLE) {
            cycleColour_ = data.IsUndefined() ? 0 : data.AsInt64();
            writeColour_ = data.IsUndefined() ? stateColour_ : cycleColour_;
        } else if (type == CONTROL_REGION) {
            RegionControl(i, data);
        }
    }

    // ---- events

    void FileEvent(const kvl::Value& event) {
        const int64_t packed = int64_t(packed_);
        const int64_t position = packed / 1000;
        const int64_t line = packed % 1000 + (position > 0 ? 1 : 0);
        f_.Of(event, v_position) = double(position);
        f_.Of(event, v_character_index) = double(position);
        f_.Of(event, v_line_index) = double(line);
        File(charEvents_, position, event);
        File(lineEvents_, line, event);
    }
    void File(const kvl::Value& dict, int64_t key, const kvl::Value& event) {
        kvl::Value name = kvl::String(std::to_string(key).c_str());
        kvl::Value list = f_.Call(b_variable_struct_get, dict, name);
        if (!f_.Call(b_is_array, list)) {
            list = f_.Array();
            f_.Call(b_variable_struct_set, dict, name, list);
        }
        f_.Call(b_array_push, list, event);
    }

    // ---- regions

    struct Edges {
        double x1, y1, x2, y2;
    };
    Edges EdgesOf(int32_t a, int32_t b) const {
        return {positions_.Min(a, b, POS_LEFT), positions_.Min(a, b, POS_TOP), positions_.Max(a, b, POS_RIGHT),
                positions_.Max(a, b, POS_BOTTOM)};
    }
    // A box of the open region, as a struct in its record and as numbers for
    // the page's table.
    void AddBox(int32_t a, int32_t b) {
        const Edges e = EdgesOf(a, b);
        kvl::Value box = f_.Struct(v_x1, e.x1, v_y1, e.y1, v_x2, e.x2, v_y2, e.y2);
        f_.Call(b_array_push, boxes_, box);
        openEdges_.push_back(e);
    }
    void OpenBoxes() {
        boxes_ = f_.Array();
        openEdges_.clear();
    }
    // The open region's last segment and its record, up to glyph y.
    void CloseRegion(int32_t y) {
        if (regionStart_ > y) return;
        AddBox(segmentStart_, y);
        kvl::Value record = f_.Struct(v_name, regionName_, v_bbox_array, boxes_, v_start_glyph,
                                      double(regionStart_ - pageStart_), v_end_glyph, double(y - pageStart_));
        f_.Call(b_array_push, regions_, record);
        const double index = kvl::Value(kvl::Length(regions_)).AsReal() - 1;
        pageRecords_.emplace_back(index, std::move(openEdges_));
        openEdges_.clear();
    }
    void RegionControl(int32_t i, const kvl::Value& name) {
        if (!regionName_.IsUndefined()) CloseRegion(i - 1);
        regionName_ = name;
        regionStart_ = segmentStart_ = i;
        OpenBoxes();
    }
    void LineBreak(int32_t y) {
        if (regionName_.IsUndefined()) return;
        if (regionStart_ <= y) AddBox(segmentStart_, y);
        segmentStart_ = y + 1;
    }
    void PageEnd(int32_t i) {
        if (regionName_.IsUndefined()) return;
        CloseRegion(i - 1);
        regionStart_ = segmentStart_ = i;
        OpenBoxes();
    }
    // The page's records are complete: its table, in the hit test's order
    // (the last record first, each record's boxes in their order).
    void WriteRegionTable() {
        std::vector<RegionTableBox> table;
        for (auto r = pageRecords_.rbegin(); r != pageRecords_.rend(); ++r)
            for (const Edges& e : r->second) table.push_back({r->first, e.x1, e.y1, e.x2, e.y2});
        pageRecords_.clear();
        MakeRegionTable(f_, page_, table);
    }

    // ---- in-line sprites

    void Sprite(int32_t i) {
        const double x = glyphs_.Get(i, GLYPH_X_OFFSET), y = glyphs_.Get(i, GLYPH_Y_OFFSET);
        const double width = glyphs_.Get(i, GLYPH_WIDTH), height = glyphs_.Get(i, GLYPH_HEIGHT);
        kvl::Value sprite = kvl::Grid(glyphGrid_, i, GLYPH_SPRITE);
        const double first = glyphs_.Get(i, GLYPH_IMAGE_INDEX);
        double speed = glyphs_.Get(i, GLYPH_IMAGE_SPEED);
        const double xDivisor = f_.Call(b_sprite_get_width, sprite).AsReal() / width;
        const double yDivisor = f_.Call(b_sprite_get_height, sprite).AsReal() / height;
        const int64_t kept = effects_;
        if (speed > 0) effects_ |= 1;
        int32_t frames = f_.Call(b_sprite_get_number, sprite).AsInt();
        if (frames > kMaxSpriteFrames) {
            kvl::Value name = f_.Call(b_sprite_get_name, sprite);
            f_.Call(kvl_Script___vorozera_trace, "In-line sprites cannot have more than 127 frames ("_k, name, ")"_k);
            frames = kMaxSpriteFrames;
        }
        if (speed >= 2) {
            kvl::Value text = f_.Call(b_string, speed);
            f_.Call(kvl_Script___vorozera_trace, "Image speed cannot be more than 2.0 ("_k + text + ")"_k);
            speed = 2;
        }
        if (speed < 0) {
            kvl::Value text = f_.Call(b_string, speed);
            f_.Call(kvl_Script___vorozera_trace, "Image speed cannot be less than 0.0 ("_k + text + ")"_k);
            speed = 0;
        }
        spriteWord_ = 16384 * std::floor(256 * speed) + 128 * double(frames) + first;
        double frame = first;
        const int32_t quads = speed > 0 ? frames : 1;
        for (int32_t k = 0; k < quads; ++k) {
            kvl::Value texture = f_.Call(b_sprite_get_texture, sprite, frame);
            kvl::Value uvs = f_.Call(b_sprite_get_uvs, sprite, frame);
            double uv[8];
            for (int32_t n = 0; n < 8; ++n) uv[n] = kvl::At(uvs, n).AsReal();
            Quad q{};
            q.left = std::floor(x + uv[4] / xDivisor);
            q.top = std::floor(y + uv[5] / yDivisor);
            q.right = q.left + uv[6] * width;
            q.bottom = q.top + uv[7] * height;
            q.u0 = uv[0], q.v0 = uv[1], q.u1 = uv[2], q.v1 = uv[3];
            q.hw = 0.5 * (q.right - q.left);
            q.hh = 0.5 * (q.bottom - q.top);
            Write(i, texture, q);
            frame += 1;
            spriteWord_ += 1;
        }
        effects_ = kept;
        spriteWord_ = 0;
    }

    // ---- quads

    // The texture or the font may differ from the last glyph's: the page's
    // buffer for the two, when they do.
    [[gnu::noinline]] void TakeBuffer(int32_t i, const kvl::Value& texture, const void* fontRecord) {
        kvl::Value font = kvl::Grid(glyphGrid_, i, GLYPH_FONT);
        if (texture != lastTexture_ || font != lastFont_) {
            lastTexture_ = texture;
            lastTextureReal_ = texture.Kind() == KIND_REAL;
            lastTextureBits_ = lastTextureReal_ ? std::bit_cast<int64_t>(texture.AsReal()) : 0;
            lastFont_ = font;
            cursor_.reset();
            buffer_ = f_.CallMember(page_, v___get_vertex_buffer, texture, font, double(pageEnd_ - i)).AsInt();
            cursor_.emplace(buffer_);
        }
        // The grid holds the record for the whole page writer's run.
        lastFontRecord_ = fontRecord;
    }

    void Write(int32_t i, const kvl::Value& texture, Quad q) {
        // The glyphs of a run share their font's name string: the same record
        // is the same font without a comparison of the names.
        const RValue* fontCell = rows_.font.Cell(i);
        const void* fontRecord =
            fontCell && RValue_GetKind(fontCell) == KIND_STRING ? static_cast<const void*>(fontCell->str) : nullptr;
        if (texture != lastTexture_ || !fontRecord || fontRecord != lastFontRecord_) TakeBuffer(i, texture, fontRecord);
        if (bezier_) {
            const double cx = q.left + q.hw, cy = q.top + q.hh;
            if (cy > lastCentreY_) {
                segment_ = 0;
                previous_ = 0;
                next_ = lengths_[1];
            }
            lastCentreY_ = cy;
            double t;
            for (;;) {
                if (cx <= next_) {
                    t = kStep * (segment_ + (cx - previous_) / (next_ - previous_));
                    break;
                }
                if (++segment_ >= kBezierSegments) {
                    t = 1;
                    break;
                }
                previous_ = next_;
                next_ = lengths_[segment_ + 1];
            }
            q.left = q.right = t;
            q.top = q.bottom = cy;
        }
        const float z = float(packed_), word = float(spriteWord_), effects = float(effects_);
        const uint32_t colour = uint32_t(uint64_t(writeColour_));
        const float hw = float(q.hw), hh = float(q.hh);
        VertexCursor& c = *cursor_;
        const auto vertex = [&](double x, double y, double u, double v, float ox, float oy) __attribute__((always_inline)) {
            vertex_write_direct(c, VertexPart_Position3D(float(x), float(y), z), VertexPart_Normal(0, word, effects),
                                VertexPart_Argb(colour), VertexPart_Texcoord(float(u), float(v)),
                                VertexPart_Float2(ox, oy));
        };
        vertex(q.left, q.top, q.u0, q.v0, hw, hh);
        vertex(q.right, q.bottom, q.u1, q.v1, -hw, -hh);
        vertex(q.left, q.bottom, q.u0, q.v1, hw, -hh);
        vertex(q.right, q.bottom, q.u1, q.v1, -hw, -hh);
        vertex(q.left, q.top, q.u0, q.v0, hw, hh);
        vertex(q.right, q.top, q.u1, q.v0, -hw, hh);
    }

    static constexpr double kStep = 1.0 / kBezierSegments;

    const kvl::Frame& f_;
    StageGrid glyphs_;
    const int32_t controlGrid_;
    StageGrid positions_;
    const int32_t glyphGrid_;
    const int32_t glyphCount_;
    // The page being written.
    kvl::Value page_, charEvents_, lineEvents_, regions_;
    int32_t pageStart_ = 0;
    int32_t pageEnd_ = 0;  // past the page's last glyph
    std::optional<VertexCursor> cursor_;
    int32_t buffer_ = -1;
    kvl::Value lastTexture_, lastFont_;
    // lastTexture_ as a real's bits, when it is one.
    bool lastTextureReal_ = false;
    int64_t lastTextureBits_ = 0;
    Rows rows_;
    uint32_t rowsWidth_ = 0;
    const void* lastFontRecord_ = nullptr;
    double packed_ = 0;
    // The writer's state over the whole text.
    int64_t stateColour_ = kStartColour, writeColour_ = kStartColour, cycleColour_ = 0;
    int64_t effects_ = 0;
    double spriteWord_ = 0;
    int32_t controlIndex_ = 0;
    kvl::Value regionName_, boxes_;
    int32_t regionStart_ = 0, segmentStart_ = 0;
    // The open region's boxes, and each record the page holds with its boxes.
    std::vector<Edges> openEdges_;
    std::vector<std::pair<double, std::vector<Edges>>> pageRecords_;
    // The Bezier walk.
    bool bezier_ = false;
    double lengths_[kBezierSegments + 1] = {};
    int32_t segment_ = 0;
    double previous_ = 0, next_ = 0;
    double lastCentreY_ = -std::numeric_limits<double>::infinity();
};

}  // namespace

// function __vorozera_gen_9_write_vbuffs(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_9_write_vbuffs) {
    kvl::Frame f(self, other, result);
    kvl::Value gen = (f.Line(1), StageGeneratorState<r___vorozera_gen_9_write_vbuffs>(f));
    kvl::Value element = f.Of(gen, v___element);
    ++g_record.calls;
    g_record.pages = kvl::Value(f.Self(v___pages)).AsInt64();
    g_record.glyphs = kvl::Value(f.Of(gen, v___glyph_count)).AsInt64();
    g_record.width = kvl::Value(f.Self(v___width)).AsReal();
    g_record.padRight = kvl::Value(f.Self(v___pad_bbox_r)).AsBool();
    {
        Writer writer(f, gen);
        f.Line(3), writer.Run();
    }
    kvl::Value freeze = (f.Line(6), f.Of(element, v___freeze));
    g_record.freeze = freeze.AsBool();
    kvl::Value model = f.SelfValue();
    f.Line(7), f.CallMember(model, v___finalize_vertex_buffers, freeze);
    return f.Return();
}

VOROZERA_BINDER(__vorozera_gen_9_write_vbuffs)
