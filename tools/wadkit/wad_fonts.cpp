// The FONT chunk: font entries in both layouts with their glyph records and
// kerning pairs.
#include <stdexcept>

#include "wadkit.h"

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("wadkit: " + what); }

constexpr uint32_t kEntryRecord = 22;

}  // namespace

CWadPayload CWadWriter::FontsPayload(const std::vector<WadFont>& fonts, std::optional<uint32_t> pageEntries) {
    const uint32_t entryCount = pageEntries ? PageEntryCount(*pageEntries) : 0;
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(fonts.size());
    p.Count(n);
    std::vector<uint32_t> listAt(n);
    for (uint32_t i = 0; i < n; ++i) {
        listAt[i] = p.Size();
        p.U32(0);
    }
    const auto pointHere = [&p](uint32_t at) {
        p.fixups.push_back({at, EWadField::Offset, true, WadTarget::Self(p.Size()), 0});
    };
    const bool newer = m_version >= 17;
    for (uint32_t i = 0; i < n; ++i) {
        const WadFont& f = fonts[i];
        if (f.empty) continue;
        pointHere(listAt[i]);
        p.String(Str(f.name));
        if (f.displayName) p.String(Str(*f.displayName));
        else p.U32(0);
        if (newer) p.F32(f.size);
        else p.I32(static_cast<int32_t>(f.size));
        p.U32(f.bold ? 1 : 0);
        p.U32(f.italic ? 1 : 0);
        p.U32(f.range);
        p.U32(f.last);
        if (f.sheet) {
            if (!pageEntries) Fail("font \"" + f.name + "\" has a sheet but there is no page-entry chunk");
            if (*f.sheet >= entryCount)
                Fail("font \"" + f.name + "\" names page entry " + std::to_string(*f.sheet) + " of " +
                     std::to_string(entryCount));
            p.Offset(WadTarget::Chunk(*pageEntries, 4 + 4 * entryCount + kEntryRecord * *f.sheet));
        } else {
            p.U32(0);
        }
        p.F32(f.xscale);
        p.F32(f.yscale);
        if (newer) {
            for (int32_t v : {f.ascenderOffset, f.ascender, f.spread, f.lineHeight}) p.I32(v);
        }
        const uint32_t glyphs = static_cast<uint32_t>(f.glyphs.size());
        p.Count(glyphs);
        std::vector<uint32_t> glyphAt(glyphs);
        for (uint32_t g = 0; g < glyphs; ++g) {
            glyphAt[g] = p.Size();
            p.U32(0);
        }
        for (uint32_t g = 0; g < glyphs; ++g) {
            const WadGlyph& gl = f.glyphs[g];
            pointHere(glyphAt[g]);
            p.U16(gl.ch);
            for (int16_t v : {gl.x, gl.y, gl.w, gl.h, gl.shift, gl.offset, gl.yoffset}) p.U16(static_cast<uint16_t>(v));
            p.U16(static_cast<uint16_t>(gl.kerning.size()));
            for (const auto& [previous, amount] : gl.kerning) {
                p.U16(previous);
                p.U16(static_cast<uint16_t>(amount));
            }
        }
        p.Align(4);
    }
    return p;
}

uint32_t CWadWriter::AddFonts(const std::vector<WadFont>& fonts, std::optional<uint32_t> pageEntries) {
    return AddChunk("FONT", FontsPayload(fonts, pageEntries));
}

void CWadWriter::SetFonts(uint32_t slot, const std::vector<WadFont>& fonts, std::optional<uint32_t> pageEntries) {
    SetChunk(slot, "FONT", FontsPayload(fonts, pageEntries));
}
